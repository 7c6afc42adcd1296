#pragma once

// How whole a recorded sine tone is, judged window by window: each 10-ms window (overlapping,
// every 2.5 ms) is fitted by a sine of the tone's frequency with its own amplitude, phase and
// offset. What a window's fit leaves (the RMS of the residual against the window's amplitude)
// shows samples cut, repeated or replaced, and any sound that is not the tone; the amplitude
// against the recording's typical one shows the tone swelling or fading; the phase against its
// course on either side shows a slip (a step that stays) and a wobble (a shift that comes
// back). Plain C++ on 16-bit samples, so that a bench program can judge with the same measure.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace ToneWindows {

struct Limits {
    // A break of one sample in a 440 Hz tone at 16 kHz steps its phase by ten degrees; an
    // encoder's error on a clean tone leaves a few percent at most.
    double residual = 0.08;       // RMS residual / the window's amplitude
    // An encoder may set a loud steady tone a decibel off for a frame; a swell is more.
    double amplitudeRatio = 1.20; // the window's amplitude / the typical one, either way
    // An encoder moves a clean tone's phase by a few degrees (tens of microseconds) for a frame,
    // and a resampler's change of rate bends its course a little.
    double phaseStepDegrees = 6.5; // the phase after a window against its course before it
    double phaseDeviationUs = 40;  // the phase against its course on both sides, in time
};

struct Fault {
    double seconds = 0; // where the faulty stretch begins, from the first sample
    double residual = 0; // the largest of the stretch
    double amplitudeRatio = 1; // the farthest from 1 of the stretch
    double phaseDeviationUs = 0;
    double phaseStepDegrees = 0;
};

struct Report {
    size_t windowsJudged = 0;
    size_t windowsOverResidual = 0;
    std::vector<Fault> faults; // one per stretch of neighbouring faulty windows
    double medianResidual = 0;
    double largestResidual = 0;
    double largestAmplitudeRatio = 0; // the largest of amplitude / typical and typical / amplitude
    double largestPhaseDeviationUs = 0;
    double largestPhaseStepDegrees = 0;
    double silentLeadSeconds = 0; // before the first window with the tone (not judged)
};

struct Window {
    size_t at = 0;
    double amplitude = 0;
    double residual = 0; // RMS, absolute
    double phase = 0;    // radians, unwrapped along the recording
};

// Least squares for x = a sin(wt) + b cos(wt) + c over `length` samples from `at`.
inline Window fitWindow(const int16_t *samples, size_t at, size_t length, double w)
{
    double m[3][4] = {};
    for (size_t i = 0; i < length; ++i) {
        const double basis[3] = {std::sin(w * double(at + i)), std::cos(w * double(at + i)), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                m[r][k] += basis[r] * basis[k];
            m[r][3] += basis[r] * double(samples[at + i]);
        }
    }
    for (int p = 0; p < 3; ++p) { // Gauss-Jordan with partial pivoting
        int best = p;
        for (int r = p + 1; r < 3; ++r)
            if (std::abs(m[r][p]) > std::abs(m[best][p]))
                best = r;
        std::swap(m[p], m[best]);
        if (std::abs(m[p][p]) < 1e-12)
            continue;
        for (int r = 0; r < 3; ++r) {
            if (r == p)
                continue;
            const double f = m[r][p] / m[p][p];
            for (int k = p; k < 4; ++k)
                m[r][k] -= f * m[p][k];
        }
    }
    double coef[3];
    for (int r = 0; r < 3; ++r)
        coef[r] = std::abs(m[r][r]) < 1e-12 ? 0 : m[r][3] / m[r][r];
    double squares = 0;
    for (size_t i = 0; i < length; ++i) {
        const double fit = coef[0] * std::sin(w * double(at + i)) + coef[1] * std::cos(w * double(at + i)) + coef[2];
        const double d = double(samples[at + i]) - fit;
        squares += d * d;
    }
    Window result;
    result.at = at;
    result.amplitude = std::hypot(coef[0], coef[1]);
    result.residual = std::sqrt(squares / double(length));
    result.phase = std::atan2(coef[1], coef[0]);
    return result;
}

inline std::vector<Window> fitWindows(const std::vector<int16_t> &samples, int rate, double frequency)
{
    std::vector<Window> windows;
    const size_t length = size_t(rate / 100);
    const size_t hop = length / 4;
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    for (size_t at = 0; at + length <= samples.size(); at += hop)
        windows.push_back(fitWindow(samples.data(), at, length, w));
    for (size_t i = 1; i < windows.size(); ++i) {
        while (windows[i].phase - windows[i - 1].phase > std::numbers::pi)
            windows[i].phase -= 2 * std::numbers::pi;
        while (windows[i].phase - windows[i - 1].phase < -std::numbers::pi)
            windows[i].phase += 2 * std::numbers::pi;
    }
    return windows;
}

// Judges `samples` (a recording) against a tone of `frequency`. The tone's first and last
// `edgeSeconds` (from the first window at half its typical amplitude, to the last one) hold
// its start and end and are not judged; every window in between is.
inline Report judge(const std::vector<int16_t> &samples, int rate, double frequency, double edgeSeconds,
                    const Limits &limits = {})
{
    Report report;
    const std::vector<Window> fits = fitWindows(samples, rate, frequency);
    if (fits.size() < 200)
        return report;
    std::vector<double> amplitudes;
    for (const Window &f : fits)
        amplitudes.push_back(f.amplitude);
    std::nth_element(amplitudes.begin(), amplitudes.begin() + std::ptrdiff_t(amplitudes.size() / 2), amplitudes.end());
    const double typical = amplitudes[amplitudes.size() / 2];
    if (typical <= 0)
        return report;
    size_t first = 0, last = fits.size();
    while (first < last && fits[first].amplitude < 0.5 * typical)
        ++first;
    while (last > first && fits[last - 1].amplitude < 0.5 * typical)
        --last;
    report.silentLeadSeconds = double(fits[first < fits.size() ? first : 0].at) / rate;
    const auto edge = size_t(edgeSeconds * rate) / (fits.size() > 1 ? fits[1].at : 1);
    first = std::min(first + edge, last);
    last = last > first + edge ? last - edge : first;

    const auto mean = [&fits](std::ptrdiff_t from, std::ptrdiff_t to) {
        double sum = 0;
        for (std::ptrdiff_t i = from; i < to; ++i)
            sum += fits[size_t(i)].phase;
        return sum / double(to - from);
    };
    // The phase's course on one side of window k, carried to `to` (in hops of 2.5 ms): the line
    // through its means over two spans of `span` hops, the nearer `gap` hops away. An encoder
    // moves the phase of a clean tone to and fro by a degree or two within a frame, which these
    // spans average out; a resampler's change of rate bends the course, which each side's own
    // line follows.
    const auto course = [&](std::ptrdiff_t k, int side, std::ptrdiff_t span, std::ptrdiff_t gap, double to) {
        const double nearCentre = side < 0 ? double(k - gap - span) + double(span - 1) / 2 : double(k + gap + 1) + double(span - 1) / 2;
        const double nearMean = side < 0 ? mean(k - gap - span, k - gap) : mean(k + gap + 1, k + gap + span + 1);
        const double farMean = side < 0 ? mean(k - gap - 2 * span, k - gap - span) : mean(k + gap + span + 1, k + gap + 2 * span + 1);
        const double slope = (nearMean - farMean) / double(-side * span); // per hop, forward in time
        return nearMean + slope * (to - nearCentre);
    };
    // Only the judged windows carry the phase's course: the tone's start and end do not.
    const auto reaches = [&](std::ptrdiff_t k, std::ptrdiff_t span, std::ptrdiff_t gap) {
        return k - gap - 2 * span >= std::ptrdiff_t(first) && k + gap + 2 * span + 1 <= std::ptrdiff_t(last);
    };
    // The phase's step at window k: its course after the window against its course before it,
    // both carried to the window (spans of 100 ms, 10 ms away from it).
    const auto phaseStep = [&](std::ptrdiff_t k) {
        const std::ptrdiff_t span = 40, gap = 4;
        if (!reaches(k, span, gap))
            return 0.0;
        return std::abs(course(k, +1, span, gap, double(k)) - course(k, -1, span, gap, double(k))) * 180.0 / std::numbers::pi;
    };
    // The phase at window k against its courses on both sides, carried to the window from 50 ms
    // away or more: a wobble of a tenth of a second that comes back shows here though it leaves
    // no step.
    const double usPerRadian = 1e6 / (2.0 * std::numbers::pi * frequency);
    const auto phaseDeviation = [&](std::ptrdiff_t k) {
        const std::ptrdiff_t span = 40, gap = 20;
        if (!reaches(k, span, gap))
            return 0.0;
        const double expected = (course(k, -1, span, gap, double(k)) + course(k, +1, span, gap, double(k))) / 2;
        return (fits[size_t(k)].phase - expected) * usPerRadian;
    };

    std::vector<double> shares;
    double lastFaultAt = -1;
    for (size_t k = first; k < last; ++k) {
        const Window &f = fits[k];
        const double residual = f.amplitude > 0 ? f.residual / f.amplitude : 1e9;
        const double ratio = f.amplitude / typical;
        const double swing = ratio > 0 ? std::max(ratio, 1.0 / ratio) : 1e9;
        const double deviation = phaseDeviation(std::ptrdiff_t(k));
        const double step = phaseStep(std::ptrdiff_t(k));
        shares.push_back(residual);
        report.largestResidual = std::max(report.largestResidual, residual);
        report.largestAmplitudeRatio = std::max(report.largestAmplitudeRatio, swing);
        report.largestPhaseDeviationUs = std::max(report.largestPhaseDeviationUs, std::abs(deviation));
        report.largestPhaseStepDegrees = std::max(report.largestPhaseStepDegrees, step);
        if (residual > limits.residual)
            ++report.windowsOverResidual;
        if (residual <= limits.residual && swing <= limits.amplitudeRatio && step <= limits.phaseStepDegrees
            && std::abs(deviation) <= limits.phaseDeviationUs)
            continue;
        const double seconds = double(f.at) / rate;
        // Windows overlap, and the phase's measures reach 200 ms: a fault within a quarter of
        // a second of the last one is the same fault.
        if (lastFaultAt < 0 || seconds - lastFaultAt > 0.25)
            report.faults.push_back({seconds, 0, 1, 0, 0});
        lastFaultAt = seconds;
        Fault &fault = report.faults.back();
        fault.residual = std::max(fault.residual, residual);
        if (std::abs(ratio - 1) > std::abs(fault.amplitudeRatio - 1))
            fault.amplitudeRatio = ratio;
        if (std::abs(deviation) > std::abs(fault.phaseDeviationUs))
            fault.phaseDeviationUs = deviation;
        fault.phaseStepDegrees = std::max(fault.phaseStepDegrees, step);
    }
    report.windowsJudged = shares.size();
    if (!shares.empty()) {
        std::nth_element(shares.begin(), shares.begin() + std::ptrdiff_t(shares.size() / 2), shares.end());
        report.medianResidual = shares[shares.size() / 2];
    }
    return report;
}

} // namespace ToneWindows
