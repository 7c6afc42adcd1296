#include "Media/QtAudioInput.h"

#include "Media/PcmConverter.h"
#include "Media/PublishLog.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QPointer>
#include <QThread>

#include <algorithm>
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

qint64 msSince(AudioInput::Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(AudioInput::Clock::now() - at).count();
}

} // namespace

// The device side, created, used and deleted on the capture thread.
class QtAudioInput::Capture : public QObject
{
public:
    bool open(const QAudioDevice &device, int sampleRate, Sink sink)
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
        if (!converter->isValid())
            return false;
        m_source = std::make_unique<QAudioSource>(device, format);
        // The server holds no more than this for us, so sound is never handed over late in
        // large pieces because of our side.
        m_source->setBufferSize(format.bytesForDuration(qint64(bufferMs) * 1000));
        m_startedAt = Clock::now();
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            qCWarning(lcMediaCapture).noquote() << QStringLiteral("the microphone did not start, error %1").arg(int(m_source->error()));
            m_source.reset();
            m_io.clear();
            return false;
        }
        qCInfo(lcMediaCapture).noquote() << QStringLiteral("the microphone started (%1 ms)").arg(msSince(m_startedAt));
        m_converter = std::move(converter);
        m_sink = std::move(sink);
        m_inputRate = format.sampleRate();
        m_framesIn = 0;
        m_anchorNs = 0;
        m_heard = false;
        connect(m_io, &QIODevice::readyRead, this, &Capture::readAvailable);
        return true;
    }

    void close()
    {
        if (m_io)
            disconnect(m_io, nullptr, this, nullptr);
        if (m_source)
            m_source->stop();
        m_source.reset();
        m_io.clear();
        m_converter.reset();
        m_sink = nullptr;
        m_pending.clear();
    }

private:
    void readAvailable()
    {
        if (!m_io || !m_converter || !m_sink)
            return;
        m_pending += m_io->readAll();
        const int frameBytes = m_converter->bytesPerFrame();
        int frames = frameBytes > 0 ? int(m_pending.size() / frameBytes) : 0;
        if (frames == 0)
            return;
        const auto now = Clock::now();
        const auto sinceStart = now - m_startedAt;
        if (!m_heard) {
            m_heard = true;
            qCInfo(lcMediaCapture).noquote() << QStringLiteral("first sound from the microphone after %1 ms").arg(msSince(m_startedAt));
        }
        {
            // No device hands over sound before it was captured, so whatever goes beyond the
            // time since the start is sound from before it: a source that was not read while
            // nobody recorded may hand over seconds of it, and over many reads. It is not this
            // capture's, and would only make the stream late and overflow the encoder's queue.
            const qint64 possible =
                (std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count() + qint64(bufferMs) * 1000000)
                * m_inputRate / 1000000000LL;
            const qint64 stale = m_framesIn + frames - possible;
            if (stale > 0) {
                const int skipped = int(std::min<qint64>(stale, frames));
                m_pending.remove(0, qsizetype(skipped) * frameBytes);
                frames -= skipped;
                if (frames == 0)
                    return;
            }
        }
        // When the sound was captured: the n-th frame at anchor + n / rate, the anchor being
        // the earliest that the arrivals allow (a piece arrives once its last frame was
        // captured, late by however long the server held it). It rises slowly so that a
        // device clock slower than ours is followed, and it does not jump with servers that
        // hand over large blocks late or early.
        const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        const qint64 candidate = nowNs - (m_framesIn + frames) * 1000000000LL / m_inputRate;
        if (m_anchorNs == 0) {
            m_anchorNs = candidate;
        } else {
            m_anchorNs += (nowNs - m_lastReadNs) / 1000; // 1 ms a second
            m_anchorNs = std::min(m_anchorNs, candidate);
        }
        m_lastReadNs = nowNs;
        const Clock::time_point capturedAt{
            std::chrono::nanoseconds(m_anchorNs + m_framesIn * 1000000000LL / m_inputRate)};
        m_framesIn += frames;
        m_converter->convert(m_pending.constData(), frames, m_buffer);
        m_pending.remove(0, qsizetype(frames) * frameBytes);
        if (!m_buffer.empty())
            m_sink(m_buffer.data(), int(m_buffer.size()), capturedAt);
        m_buffer.clear();
    }

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    std::unique_ptr<PcmConverter> m_converter;
    Sink m_sink;
    std::vector<float> m_buffer;
    QByteArray m_pending; // bytes of an incomplete frame
    Clock::time_point m_startedAt;
    qint64 m_framesIn = 0;
    qint64 m_anchorNs = 0; // steady clock: when frame 0 was captured; 0 = not known yet
    qint64 m_lastReadNs = 0;
    bool m_heard = false; // the first sound since the start arrived
    int m_inputRate = 1;
};

QtAudioInput::QtAudioInput(const QAudioDevice &device) : m_device(device) {}

QtAudioInput::~QtAudioInput()
{
    stop();
}

bool QtAudioInput::start(int sampleRate, Sink sink)
{
    stop();
    if (sampleRate <= 0)
        return false;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("microphone"));
    m_capture = new Capture;
    m_capture->moveToThread(m_thread.get());
    m_thread->start();
    bool ok = false;
    QMetaObject::invokeMethod(
        m_capture, [this, &ok, sampleRate, &sink] { ok = m_capture->open(m_device, sampleRate, std::move(sink)); },
        Qt::BlockingQueuedConnection);
    if (!ok)
        stop();
    return ok;
}

void QtAudioInput::stop()
{
    if (!m_thread)
        return;
    Capture *capture = std::exchange(m_capture, nullptr);
    // A call handed to the capture thread is only carried out while the application object
    // exists (an input that outlives it, at the process's end, would wait for ever); then
    // the thread is ended first and the device closed from here.
    if (QCoreApplication::instance() && m_thread->isRunning()) {
        QMetaObject::invokeMethod(
            capture,
            [capture] {
                capture->close();
                delete capture;
            },
            Qt::BlockingQueuedConnection);
        capture = nullptr;
    }
    m_thread->quit();
    m_thread->wait();
    if (capture) {
        capture->close();
        delete capture;
    }
    m_thread.reset();
}
