#include "Media/QtAudioInput.h"

#include "Media/PcmConverter.h"
#include "Media/PublishLog.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace {

std::optional<PcmConverter::SampleFormat> converterFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return PcmConverter::SampleFormat::uint8;
    case QAudioFormat::Int16:
        return PcmConverter::SampleFormat::int16;
    case QAudioFormat::Int32:
        return PcmConverter::SampleFormat::int32;
    case QAudioFormat::Float:
        return PcmConverter::SampleFormat::float32;
    default:
        return std::nullopt;
    }
}

// The most the resampling's correction changes in one window of the clock comparison.
constexpr double maxCorrectionStep = 0.0003;

qint64 nsOf(AudioInput::Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

qint64 msSince(AudioInput::Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(AudioInput::Clock::now() - at).count();
}

// Seconds by which a source's sound runs ahead of our clock grow by this much a second: the
// slope of a least-squares line through (time, lead) points, and its standard error.
std::pair<double, double> slopeOf(const std::deque<std::pair<double, double>> &points)
{
    if (points.size() < 2)
        return {0, 0};
    const double n = double(points.size());
    double meanT = 0, meanL = 0;
    for (const auto &[t, l] : points) {
        meanT += t;
        meanL += l;
    }
    meanT /= n;
    meanL /= n;
    double covariance = 0, variance = 0;
    for (const auto &[t, l] : points) {
        covariance += (t - meanT) * (l - meanL);
        variance += (t - meanT) * (t - meanT);
    }
    if (variance <= 0)
        return {0, 0};
    const double slope = covariance / variance;
    double squares = 0;
    for (const auto &[t, l] : points) {
        const double residual = l - meanL - slope * (t - meanT);
        squares += residual * residual;
    }
    const double error = points.size() > 2 ? std::sqrt(squares / (n - 2) / variance) : std::abs(slope);
    return {slope, error};
}

} // namespace

// Shared by the input and its capture thread: the callbacks are called under its lock and
// never once the input has stopped.
struct QtAudioInput::Gate {
    const qint64 startedNs = nsOf(Clock::now());
    std::atomic<qint64> openedNs{0};    // 0 = not open (yet)
    std::atomic<qint64> lastSoundNs{0}; // 0 = no sound yet
    std::mutex mutex;
    bool closed = false;
    Sink sink;
    Failure failure;

    void deliver(const float *samples, int count, Clock::time_point capturedAt)
    {
        std::lock_guard lock(mutex);
        if (!closed && sink)
            sink(samples, count, capturedAt);
    }
    void fail(const QString &reason)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        closed = true; // nothing more of this start
        if (failure)
            failure(reason);
    }
    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        sink = nullptr;
        failure = nullptr;
    }
};

// The device side, created, used and deleted on the capture thread.
class QtAudioInput::Capture : public QObject
{
public:
    explicit Capture(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    // The device's timers and notifiers belong to the capture thread: they are stopped there.
    ~Capture() override { close(); }

    void open(const QAudioDevice &device, int sampleRate)
    {
        QAudioFormat format = device.preferredFormat();
        auto sampleFormat = converterFormat(format.sampleFormat());
        if (!sampleFormat || format.sampleRate() <= 0 || format.channelCount() <= 0) {
            format.setSampleFormat(QAudioFormat::Int16);
            format.setSampleRate(48000);
            format.setChannelCount(1);
            sampleFormat = PcmConverter::SampleFormat::int16;
        }
        auto converter =
            std::make_unique<PcmConverter>(*sampleFormat, format.channelCount(), format.sampleRate(), sampleRate);
        if (!converter->isValid()) {
            m_gate->fail(QStringLiteral("the microphone's format cannot be converted"));
            return;
        }
        // The sound server's client library waits for ever for a stream from a source that is
        // gone (the device was listed, then unplugged): such a device is not opened at all.
        const QList<QAudioDevice> present = QMediaDevices::audioInputs();
        if (std::none_of(present.begin(), present.end(), [&](const QAudioDevice &d) { return d.id() == device.id(); })) {
            m_gate->fail(QStringLiteral("the microphone is no longer there"));
            return;
        }
        m_source = std::make_unique<QAudioSource>(device, format);
        // The server holds no more than this for us, so sound is never handed over late in
        // large pieces because of our side.
        m_source->setBufferSize(format.bytesForDuration(qint64(bufferMs) * 1000));
        m_startedAt = Clock::now();
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            const QString reason = QStringLiteral("the microphone did not start, error %1").arg(int(m_source->error()));
            qCWarning(lcMediaCapture).noquote() << reason;
            m_source.reset();
            m_io.clear();
            m_gate->fail(reason);
            return;
        }
        qCInfo(lcMediaCapture).noquote() << QStringLiteral("the microphone started (%1 ms)").arg(msSince(m_startedAt));
        m_gate->openedNs = nsOf(Clock::now());
        m_converter = std::move(converter);
        m_inputRate = format.sampleRate();
        m_outputRate = sampleRate;
        connect(m_io, &QIODevice::readyRead, this, &Capture::readAvailable);
        connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
                const QString reason = QStringLiteral("the microphone stopped, error %1").arg(int(m_source->error()));
                qCWarning(lcMediaCapture).noquote() << reason;
                m_gate->fail(reason);
            }
        });
    }

    void close()
    {
        if (m_source)
            disconnect(m_source.get(), nullptr, this, nullptr);
        if (m_io)
            disconnect(m_io, nullptr, this, nullptr);
        if (m_source)
            m_source->stop();
        m_source.reset();
        m_io.clear();
        m_converter.reset();
        m_pending.clear();
        m_held.clear();
        m_heldFrames = 0;
    }

private:
    void readAvailable()
    {
        if (!m_io || !m_converter)
            return;
        m_pending += m_io->readAll();
        const int frameBytes = m_converter->bytesPerFrame();
        int frames = frameBytes > 0 ? int(m_pending.size() / frameBytes) : 0;
        const auto now = Clock::now();
        const qint64 nowNs = nsOf(now);
        const qint64 slack = qint64(bufferMs) * m_inputRate / 1000;
        if (frames > 0) {
            m_gate->lastSoundNs = nowNs;
            if (!m_heard) {
                m_heard = true;
                m_firstSoundNs = nowNs;
                qCInfo(lcMediaCapture).noquote() << QStringLiteral("first sound from the microphone after %1 ms").arg(msSince(m_startedAt));
            }
            if (m_holding) {
                // Faster than real time: a burst, and the hold goes on. What was held is handed
                // on when the hold ends, also if no sound comes then.
                const qint64 since = nowNs - (m_lastHeldReadNs ? m_lastHeldReadNs : nsOf(m_startedAt));
                if (qint64(frames) > since * m_inputRate / 1000000000LL + slack || m_lastBurstNs == 0) {
                    m_lastBurstNs = nowNs;
                    QTimer::singleShot(startHoldMs + 1, this, &Capture::readAvailable);
                }
                m_lastHeldReadNs = nowNs;
            }
        }
        if (m_holding
            && (!m_heard
                || (nowNs - m_lastBurstNs < qint64(startHoldMs) * 1000000
                    && nowNs - m_firstSoundNs < qint64(startHoldMaxMs) * 1000000))) {
            m_held.append(m_pending.constData(), qsizetype(frames) * frameBytes);
            m_pending.remove(0, qsizetype(frames) * frameBytes);
            m_heldFrames += frames;
            return;
        }
        if (m_holding) {
            m_holding = false;
            // No device hands over sound before it was captured, so whatever goes beyond the
            // time since the start is sound from before it: a source that was not read while
            // nobody recorded hands it over at once. It is not this capture's, and would only
            // make the stream late; as nothing was handed on yet, the oldest of it goes without
            // a seam. A source whose delivery is merely uneven (by up to its buffer) keeps all.
            m_pending.prepend(m_held);
            frames += int(std::exchange(m_heldFrames, 0));
            m_held.clear();
            const qint64 elapsed = (nowNs - nsOf(m_startedAt)) * m_inputRate / 1000000000LL;
            const qint64 ahead = qint64(frames) - elapsed;
            if (ahead > slack) {
                const int skipped = int(std::min<qint64>(ahead - slack, frames));
                m_pending.remove(0, qsizetype(skipped) * frameBytes);
                frames -= skipped;
                qCInfo(lcMediaCapture).noquote()
                    << QStringLiteral("%1 ms of sound from before the start left out").arg(qint64(skipped) * 1000 / m_inputRate);
            }
        }
        if (frames == 0)
            return;
        m_framesIn += frames;
        m_converter->convert(m_pending.constData(), frames, m_buffer);
        m_pending.remove(0, qsizetype(frames) * frameBytes);
        const auto produced = qint64(m_buffer.size());

        // When the sound was captured: the n-th sample at anchor + n / rate, the anchor being
        // the earliest that the arrivals allow (a piece arrives once its last sample was
        // captured, late by however long the server held it). It rises slowly so that what
        // the clock following below leaves is followed too, and it does not jump with
        // servers that hand over large blocks late or early.
        const qint64 candidate = nowNs - (m_framesOut + produced) * 1000000000LL / m_outputRate;
        if (m_anchorNs == 0) {
            m_anchorNs = candidate;
        } else {
            m_anchorNs += (nowNs - m_lastReadNs) / 1000; // 1 ms a second
            m_anchorNs = std::min(m_anchorNs, candidate);
        }
        m_lastReadNs = nowNs;
        const Clock::time_point capturedAt{std::chrono::nanoseconds(m_anchorNs + m_framesOut * 1000000000LL / m_outputRate)};
        m_framesOut += produced;
        followDeviceClock(nowNs);
        if (!m_buffer.empty())
            m_gate->deliver(m_buffer.data(), int(m_buffer.size()), capturedAt);
        m_buffer.clear();
    }

    // Compares the device's clock with ours by how far its sound runs ahead of the time since
    // the clocks were first compared, taken at its highest in each window (right after a
    // piece arrived, so neither the size of the pieces nor a late read counts), and sets the
    // resampling so that the sound handed on keeps our time: the drift found over the whole
    // capture is made up for, and what the handed-on sound gained or lost so far is taken
    // back over the next twenty seconds.
    void followDeviceClock(qint64 nowNs)
    {
        if (m_clockStartNs == 0) {
            if (m_holding || nowNs - m_firstSoundNs < qint64(clockStartMs) * 1000000)
                return;
            m_clockStartNs = nowNs;
            m_windowStartNs = nowNs;
            m_inAtClockStart = m_framesIn;
            m_outAtClockStart = m_framesOut;
        }
        const double t = double(nowNs - m_clockStartNs) / 1e9;
        const double leadIn = double(m_framesIn - m_inAtClockStart) / m_inputRate - t;
        const double leadOut = double(m_framesOut - m_outAtClockStart) / m_outputRate - t;
        m_windowLeadIn = std::max(m_windowLeadIn.value_or(leadIn), leadIn);
        m_windowLeadOut = std::max(m_windowLeadOut.value_or(leadOut), leadOut);
        if (nowNs - m_windowStartNs < qint64(clockWindowMs) * 1000000)
            return;
        m_windowStartNs = nowNs;
        m_leads.emplace_back(t, *m_windowLeadIn);
        while (m_leads.size() > 150) // ten minutes
            m_leads.pop_front();
        if (!m_baselineOut)
            m_baselineOut = *m_windowLeadOut;
        const double offset = *m_windowLeadOut - *m_baselineOut;
        m_windowLeadIn.reset();
        m_windowLeadOut.reset();
        if (m_leads.size() < 2)
            return;
        // The drift is made up for once it stands out from the unevenness of the arrivals
        // (twice its standard error); until then only the gain or loss so far is.
        const auto [slope, error] = slopeOf(m_leads);
        const double drift = m_leads.size() >= 3 && std::abs(slope) > 2 * error ? slope : 0.0;
        // Changed by a little at a time: the pitch never jumps, and an estimate that the first
        // windows get wrong does little before later windows set it right.
        const double target = -drift / (1.0 + drift) - offset / 20.0;
        const double correction = m_correction + std::clamp(target - m_correction, -maxCorrectionStep, maxCorrectionStep);
        m_correction = correction;
        m_converter->setRateCorrection(correction);
        if (std::abs(correction - m_loggedCorrection) >= 0.0005) {
            m_loggedCorrection = correction;
            qCInfo(lcMediaCapture).noquote() << QStringLiteral("the microphone's clock runs %1 ppm from ours; sound resampled by %2 ppm")
                                                    .arg(qRound64(slope * 1e6))
                                                    .arg(qRound64(correction * 1e6));
        }
    }

    const std::shared_ptr<Gate> m_gate;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    std::unique_ptr<PcmConverter> m_converter;
    std::vector<float> m_buffer;
    QByteArray m_pending; // bytes of an incomplete frame
    Clock::time_point m_startedAt;
    qint64 m_framesIn = 0;  // device frames taken
    qint64 m_framesOut = 0; // samples handed on
    bool m_holding = true;  // the start's sound is held back (see startHoldMs)
    QByteArray m_held;      // what was held back, whole frames
    qint64 m_heldFrames = 0;
    qint64 m_lastHeldReadNs = 0;
    qint64 m_lastBurstNs = 0; // the last read during the hold that came faster than real time
    qint64 m_anchorNs = 0; // steady clock: when the first sample handed on was captured; 0 = not known yet
    qint64 m_lastReadNs = 0;
    qint64 m_firstSoundNs = 0;
    bool m_heard = false; // the first sound since the start arrived
    int m_inputRate = 1;
    int m_outputRate = 1;
    // Following the device's clock.
    qint64 m_clockStartNs = 0; // 0 = not compared yet
    qint64 m_windowStartNs = 0;
    qint64 m_inAtClockStart = 0;
    qint64 m_outAtClockStart = 0;
    std::optional<double> m_windowLeadIn;
    std::optional<double> m_windowLeadOut;
    std::optional<double> m_baselineOut;
    std::deque<std::pair<double, double>> m_leads;
    double m_correction = 0;
    double m_loggedCorrection = 0;
};

QtAudioInput::QtAudioInput(const QAudioDevice &device) : m_device(device) {}

QtAudioInput::~QtAudioInput()
{
    stop();
}

bool QtAudioInput::start(int sampleRate, Sink sink, Failure onFailure)
{
    stop();
    if (sampleRate <= 0)
        return false;
    m_gate = std::make_shared<Gate>();
    m_gate->sink = std::move(sink);
    m_gate->failure = std::move(onFailure);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("microphone"));
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_capture = new Capture(m_gate);
    m_capture->moveToThread(m_thread);
    // The capture and its device go on the capture thread as it ends, however it was ended:
    // called there directly, as no event is delivered once the application object is gone.
    Capture *capture = m_capture;
    QObject::connect(m_thread, &QThread::finished, m_thread, [capture] { delete capture; }, Qt::DirectConnection);
    m_thread->start();
    QMetaObject::invokeMethod(
        capture, [capture, device = m_device, sampleRate] { capture->open(device, sampleRate); }, Qt::QueuedConnection);

    m_watch = std::make_unique<QTimer>();
    m_watch->setInterval(500);
    QObject::connect(m_watch.get(), &QTimer::timeout, m_watch.get(), [gate = m_gate, watch = m_watch.get()] {
        const qint64 now = nsOf(Clock::now());
        const qint64 opened = gate->openedNs.load();
        QString reason;
        if (opened == 0 && now - gate->startedNs > qint64(openTimeoutMs) * 1000000)
            reason = QStringLiteral("the microphone did not open within %1 s (the sound server does not answer)").arg(openTimeoutMs / 1000);
        else if (opened != 0 && now - std::max(opened, gate->lastSoundNs.load()) > qint64(silenceTimeoutMs) * 1000000)
            reason = QStringLiteral("no sound from the microphone for %1 s").arg(silenceTimeoutMs / 1000);
        if (reason.isEmpty())
            return;
        watch->stop();
        qCWarning(lcMediaCapture).noquote() << reason;
        gate->fail(reason);
    });
    m_watch->start();
    return true;
}

void QtAudioInput::stop()
{
    m_watch.reset();
    if (!m_thread)
        return;
    m_gate->close();
    m_gate.reset();
    Capture *capture = std::exchange(m_capture, nullptr);
    QThread *thread = std::exchange(m_thread, nullptr);
    // The device is closed on the capture thread, which then ends and goes; a sound server
    // that does not answer holds up that thread alone. A call handed to it is only carried
    // out while the application object exists (an input that outlives it, at the process's
    // end, would never be closed): then the thread is ended from here and waited for, and the
    // device still closed on it, as the capture goes with the thread's end.
    if (QCoreApplication::instance() && thread->isRunning()) {
        QMetaObject::invokeMethod(
            capture,
            [capture, thread] {
                capture->close();
                thread->quit();
            },
            Qt::QueuedConnection);
        return;
    }
    thread->quit();
    thread->wait();
    delete thread;
}
