// Captures a sound server's source through the publisher's microphone input (the capture, the
// start's trimming and the resampling that follows the device's clock, without the encoder) and
// judges the 440 Hz tone it hands on window by window, as the continuity test judges a published
// recording: so a blemish in a recording can be put on the capture's side or the encoder's.
//
//   bench_microphone_tone [--source NAME] [--seconds N] [--rate R] [--save FILE.s16]
//
// Run it inside tests/kit/pulse-session.sh, whose private sound server has a 440 Hz sine as its
// default microphone, e.g. `tests/kit/pulse-session.sh build/bin/bench_microphone_tone`; NAME is a
// source of the sound server (default: the default microphone), e.g. orvalis_sine_blocks.

#include "Media/QtAudioDeviceProvider.h"
#include "Media/QtAudioInput.h"
#include "../tests/app/Media/ToneWindows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("source"), QStringLiteral("The sound server's source."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long to capture."), QStringLiteral("n"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("rate"), QStringLiteral("The rate asked for."), QStringLiteral("hz"), QStringLiteral("16000")});
    parser.addOption({QStringLiteral("save"), QStringLiteral("Writes the captured sound (16-bit mono)."), QStringLiteral("file")});
    parser.process(app);
    const int rate = parser.value(QStringLiteral("rate")).toInt();
    const double seconds = parser.value(QStringLiteral("seconds")).toDouble();

    QtAudioDeviceProvider devices;
    std::optional<AudioDeviceInfo> device = devices.defaultAudioDevice();
    if (parser.isSet(QStringLiteral("source"))) {
        device.reset();
        for (const AudioDeviceInfo &d : devices.audioDevices()) {
            if (d.uniqueID == parser.value(QStringLiteral("source")))
                device = d;
        }
    }
    std::unique_ptr<AudioInput> input = device ? devices.createInput(*device) : nullptr;
    if (!input) {
        std::fprintf(stderr, "no such source\n");
        return 1;
    }
    std::mutex mutex;
    std::vector<int16_t> sound;
    input->start(
        rate,
        [&](const float *samples, int count, AudioInput::Clock::time_point) {
            std::lock_guard lock(mutex);
            for (int i = 0; i < count; ++i)
                sound.push_back(int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f)));
        },
        [](const QString &reason) { std::fprintf(stderr, "failed: %s\n", qPrintable(reason)); });
    QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    input->stop();
    std::vector<int16_t> copy;
    {
        std::lock_guard lock(mutex);
        copy = sound;
    }
    if (parser.isSet(QStringLiteral("save"))) {
        QFile file(parser.value(QStringLiteral("save")));
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char *>(copy.data()), qint64(copy.size() * sizeof(int16_t)));
    }
    const auto edge = size_t(rate / 10);
    if (copy.size() < 4 * edge) {
        std::fprintf(stderr, "too little sound: %zu samples\n", copy.size());
        return 1;
    }
    const ToneWindows::Report r = ToneWindows::judge(copy, rate, 440.0, 0.1);
    std::printf("%.1f s of sound in %.1f s: %zu windows, %zu over the residual limit, residual median %.4f largest %.4f, "
                "amplitude ratio at most %.3f, phase off its course at most %.1f us, steps at most %.1f degrees, %zu faults\n",
                double(copy.size()) / rate, seconds, r.windowsJudged, r.windowsOverResidual, r.medianResidual,
                r.largestResidual, r.largestAmplitudeRatio, r.largestPhaseDeviationUs, r.largestPhaseStepDegrees,
                r.faults.size());
    for (const ToneWindows::Fault &f : r.faults)
        std::printf("  at %.3f s: residual %.3f, amplitude %.2fx, phase %.1f us, step %.1f degrees\n", f.seconds,
                    f.residual, f.amplitudeRatio, f.phaseDeviationUs, f.phaseStepDegrees);
    return 0;
}
