#include "Media/QtAudioInput.h"

#include "Media/PcmConverter.h"
#include "Media/PublishLog.h"

#include <QAudioFormat>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// The converter's and the sound server's names of a sample format (in this machine's byte order).
std::optional<std::pair<PcmConverter::SampleFormat, pa_sample_format_t>> formatOf(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return std::pair{PcmConverter::SampleFormat::uint8, PA_SAMPLE_U8};
    case QAudioFormat::Int16:
        return std::pair{PcmConverter::SampleFormat::int16, PA_SAMPLE_S16NE};
    case QAudioFormat::Int32:
        return std::pair{PcmConverter::SampleFormat::int32, PA_SAMPLE_S32NE};
    case QAudioFormat::Float:
        return std::pair{PcmConverter::SampleFormat::float32, PA_SAMPLE_FLOAT32NE};
    default:
        return std::nullopt;
    }
}

// One capture at a time in the process: a capture thread holds its turn from before it connects
// to the sound server until its connection is closed. Never destroyed, so that a capture thread
// that ends as the process ends still finds it.
std::mutex &captureTurn()
{
    static auto *turn = new std::mutex;
    return *turn;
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
    // The capture is to end (stopped, or failed): asked from any thread, its loop is woken to
    // see it.
    std::atomic<bool> ending{false};
    std::mutex loopMutex;
    pa_mainloop *loop = nullptr; // while the capture thread runs one

    void deliver(const float *samples, int count, Clock::time_point capturedAt)
    {
        std::lock_guard lock(mutex);
        if (!closed && sink)
            sink(samples, count, capturedAt);
    }
    // Reports the failure (once per start) and ends the capture: a capture that failed keeps
    // nothing open at the sound server.
    void fail(const QString &reason)
    {
        {
            std::lock_guard lock(mutex);
            if (!closed) {
                closed = true; // nothing more of this start
                if (failure)
                    failure(reason);
            }
        }
        end();
    }
    void close()
    {
        {
            std::lock_guard lock(mutex);
            closed = true;
            sink = nullptr;
            failure = nullptr;
        }
        end();
    }
    void end()
    {
        ending = true;
        std::lock_guard lock(loopMutex);
        if (loop)
            pa_mainloop_wakeup(loop);
    }
    void setLoop(pa_mainloop *running)
    {
        std::lock_guard lock(loopMutex);
        loop = running;
    }
};

// The device side: created, run and deleted on the capture thread, over a connection to the
// sound server of its own whose loop runs on that thread until the capture ends. Nothing in it
// waits for the server: every step goes on when the server answers, and the end (asked through
// the gate) closes the connection at once, whatever is still unanswered.
class QtAudioInput::Capture
{
public:
    Capture(std::shared_ptr<Gate> gate, const QAudioDevice &device, int sampleRate, QByteArray clientName)
        : m_gate(std::move(gate)), m_device(device), m_outputRate(sampleRate), m_clientName(std::move(clientName))
    {
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    void run()
    {
        // The one before has closed its connection once this turn is had.
        std::unique_lock turn(captureTurn());
        if (m_gate->ending || !prepare())
            return;
        m_loop = pa_mainloop_new();
        if (!m_loop) {
            giveUp(QStringLiteral("the microphone did not start: no sound server loop"));
            return;
        }
        m_gate->setLoop(m_loop);
        pa_mainloop_api *api = pa_mainloop_get_api(m_loop);
        m_context = pa_context_new(api, m_clientName.constData());
        if (!m_context) {
            giveUp(QStringLiteral("the microphone did not start: no sound server connection"));
        } else {
            pa_context_set_state_callback(m_context, &Capture::contextChanged, this);
            // The server the system's settings name (PULSE_SERVER, client.conf), as Qt's.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                giveUp(QStringLiteral("the microphone did not start: the sound server cannot be reached (%1)")
                           .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
        }
        while (!m_done && !m_gate->ending) {
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0)
                break;
        }
        // Closing the connection ends its record stream at the server, also one that is still
        // being made, and also when the server reads it only later (stopped for a while).
        if (m_holdTimer)
            api->time_free(std::exchange(m_holdTimer, nullptr));
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
        if (m_stream)
            pa_stream_unref(std::exchange(m_stream, nullptr));
        if (m_context)
            pa_context_unref(std::exchange(m_context, nullptr));
        m_gate->setLoop(nullptr);
        pa_mainloop_free(std::exchange(m_loop, nullptr));
    }

private:
    // The format the device is read in, and the converter from it.
    bool prepare()
    {
        QAudioFormat format = m_device.preferredFormat();
        auto formats = formatOf(format.sampleFormat());
        if (!formats || format.sampleRate() <= 0 || format.channelCount() <= 0 || format.channelCount() > int(PA_CHANNELS_MAX)) {
            format.setSampleFormat(QAudioFormat::Int16);
            format.setSampleRate(48000);
            format.setChannelCount(1);
            formats = formatOf(QAudioFormat::Int16);
        }
        m_spec.format = formats->second;
        m_spec.rate = uint32_t(format.sampleRate());
        m_spec.channels = uint8_t(format.channelCount());
        m_converter = std::make_unique<PcmConverter>(formats->first, format.channelCount(), format.sampleRate(), m_outputRate);
        if (!pa_sample_spec_valid(&m_spec) || !m_converter->isValid()) {
            m_converter.reset();
            giveUp(QStringLiteral("the microphone's format cannot be converted"));
            return false;
        }
        m_inputRate = format.sampleRate();
        return true;
    }

    void giveUp(const QString &reason)
    {
        qCWarning(lcMediaCapture).noquote() << reason;
        m_done = true;
        m_gate->fail(reason);
    }

    static void contextChanged(pa_context *context, void *self)
    {
        static_cast<Capture *>(self)->onContextState(pa_context_get_state(context));
    }
    void onContextState(pa_context_state_t state)
    {
        if (state == PA_CONTEXT_READY) {
            openStream();
        } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
            giveUp(m_opened ? QStringLiteral("the microphone stopped: the sound server's connection ended (%1)").arg(error)
                            : QStringLiteral("the microphone did not start: the sound server cannot be reached (%1)").arg(error));
        }
    }

    void openStream()
    {
        pa_channel_map map;
        pa_channel_map_init_extend(&map, m_spec.channels, PA_CHANNEL_MAP_DEFAULT);
        m_stream = pa_stream_new(m_context, "microphone", &m_spec, &map);
        if (!m_stream) {
            giveUp(QStringLiteral("the microphone did not start: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
            return;
        }
        pa_stream_set_state_callback(m_stream, &Capture::streamChanged, this);
        pa_stream_set_read_callback(m_stream, &Capture::streamReadable, this);
        pa_stream_set_suspended_callback(m_stream, &Capture::streamSuspended, this);
        // The server holds no more than this for us, so sound is never handed over late in
        // large pieces because of our side.
        pa_buffer_attr buffer;
        buffer.maxlength = uint32_t(-1);
        buffer.tlength = uint32_t(-1);
        buffer.prebuf = uint32_t(-1);
        buffer.minreq = uint32_t(-1);
        buffer.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &m_spec));
        m_startedAt = Clock::now();
        if (pa_stream_connect_record(m_stream, m_device.id().constData(), &buffer, PA_STREAM_ADJUST_LATENCY) < 0)
            giveUp(QStringLiteral("the microphone did not start: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
    }

    static void streamChanged(pa_stream *stream, void *self)
    {
        static_cast<Capture *>(self)->onStreamState(pa_stream_get_state(stream));
    }
    void onStreamState(pa_stream_state_t state)
    {
        if (state == PA_STREAM_READY) {
            // A stream from a suspended source is made, but gives nothing until the source is
            // resumed: until then the microphone has not opened.
            if (pa_stream_is_suspended(m_stream) == 1)
                qCInfo(lcMediaCapture).noquote() << QStringLiteral("the microphone's source is suspended");
            else
                opened();
        } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            const int error = pa_context_errno(m_context);
            const QString text = QString::fromUtf8(pa_strerror(error));
            if (error == PA_ERR_NOENTITY)
                giveUp(QStringLiteral("the microphone is no longer there"));
            else
                giveUp(m_opened ? QStringLiteral("the microphone stopped: %1").arg(text)
                                : QStringLiteral("the microphone did not start: %1").arg(text));
        }
    }

    static void streamSuspended(pa_stream *stream, void *self)
    {
        if (pa_stream_is_suspended(stream) == 0 && !static_cast<Capture *>(self)->m_opened)
            static_cast<Capture *>(self)->opened();
    }
    void opened()
    {
        qCInfo(lcMediaCapture).noquote() << QStringLiteral("the microphone started (%1 ms)").arg(msSince(m_startedAt));
        m_opened = true;
        m_gate->openedNs = nsOf(Clock::now());
    }

    static void streamReadable(pa_stream *, size_t, void *self) { static_cast<Capture *>(self)->takeAvailable(); }
    void takeAvailable()
    {
        while (pa_stream_readable_size(m_stream) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
                giveUp(QStringLiteral("the microphone stopped: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
                return;
            }
            if (bytes == 0)
                break;
            if (data) {
                // Sound comes only from a source that is not suspended (its resume may be told
                // after the sound).
                if (!m_opened)
                    opened();
                m_pending.append(static_cast<const char *>(data), qsizetype(bytes));
            } else { // a hole: the server has no sound for that span
                qCInfo(lcMediaCapture).noquote()
                    << QStringLiteral("the sound server had no sound of the microphone for %1 ms")
                           .arg(qint64(pa_bytes_to_usec(bytes, &m_spec) / 1000));
            }
            pa_stream_drop(m_stream);
        }
        readAvailable();
    }

    // Runs readAvailable() once `ms` from now (one such run at a time: a later call moves it).
    void readAgainIn(int ms)
    {
        const pa_usec_t at = pa_rtclock_now() + pa_usec_t(ms) * 1000;
        if (m_holdTimer)
            pa_context_rttime_restart(m_context, m_holdTimer, at);
        else
            m_holdTimer = pa_context_rttime_new(m_context, at, &Capture::holdTimerFired, this);
    }
    static void holdTimerFired(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *self)
    {
        auto *capture = static_cast<Capture *>(self);
        api->time_free(event);
        capture->m_holdTimer = nullptr;
        capture->readAvailable();
    }

    void readAvailable()
    {
        if (!m_converter || !m_opened)
            return;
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
                    readAgainIn(startHoldMs + 1);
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
    const QAudioDevice m_device;
    const int m_outputRate;
    const QByteArray m_clientName;
    pa_sample_spec m_spec{};
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_holdTimer = nullptr;
    bool m_opened = false; // the record stream is ready
    bool m_done = false;   // the capture failed: its loop ends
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

QtAudioInput::QtAudioInput(const QAudioDevice &device) : QtAudioInput(device, Timeouts{}) {}

QtAudioInput::QtAudioInput(const QAudioDevice &device, Timeouts timeouts) : m_device(device), m_timeouts(timeouts) {}

QtAudioInput::~QtAudioInput()
{
    stop();
}

bool QtAudioInput::start(int sampleRate, Sink sink, Failure onFailure)
{
    stop();
    if (sampleRate <= 0)
        return false;
    auto gate = std::make_shared<Gate>();
    gate->sink = std::move(sink);
    gate->failure = std::move(onFailure);
    m_gate = gate;
    QByteArray clientName = QCoreApplication::applicationName().toUtf8();
    if (clientName.isEmpty())
        clientName = QByteArrayLiteral("Orvalis");
    // The capture and its connection are made, used and gone on the capture thread.
    m_thread = QThread::create([gate, device = m_device, sampleRate, clientName] {
        Capture capture(gate, device, sampleRate, clientName);
        capture.run();
    });
    m_thread->setObjectName(QStringLiteral("microphone"));
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();

    const int openMs = m_timeouts.openMs;
    const int silenceMs = m_timeouts.silenceMs;
    m_watch = std::make_unique<QTimer>();
    m_watch->setInterval(std::clamp(std::min(openMs, silenceMs) / 4, 10, 500));
    QObject::connect(m_watch.get(), &QTimer::timeout, m_watch.get(), [gate, watch = m_watch.get(), openMs, silenceMs] {
        const qint64 now = nsOf(Clock::now());
        const qint64 opened = gate->openedNs.load();
        QString reason;
        if (opened == 0 && now - gate->startedNs > qint64(openMs) * 1000000)
            reason = QStringLiteral("the microphone did not open within %1 s (the sound server does not answer, or holds its source suspended)").arg(openMs / 1000.0);
        else if (opened != 0 && now - std::max(opened, gate->lastSoundNs.load()) > qint64(silenceMs) * 1000000)
            reason = QStringLiteral("no sound from the microphone for %1 s").arg(silenceMs / 1000.0);
        if (reason.isEmpty())
            return;
        watch->stop();
        qCWarning(lcMediaCapture).noquote() << reason;
        // Also ends the capture: its connection, and the stream it may have at the server, go
        // before anything else is tried.
        gate->fail(reason);
    });
    m_watch->start();
    return true;
}

void QtAudioInput::stop()
{
    m_watch.reset();
    // The capture closes its connection and its thread ends at once; nothing there waits for
    // the sound server. (A capture that failed has ended already.)
    if (m_gate)
        std::exchange(m_gate, nullptr)->close();
    if (!m_thread)
        return;
    QThread *thread = m_thread.data();
    m_thread.clear();
    // The thread deletes itself once ended, through this thread's loop, while the application
    // object exists; without it (an input that outlives it, at the process's end) no event is
    // delivered, and the thread is waited for here, which lasts no longer than its close.
    if (QCoreApplication::instance() && thread->isRunning())
        return;
    thread->wait();
    delete thread;
}
