/*
 * Captures from a Qt audio device and delivers float samples at the caller's rate. start() picks a
 * format the converter understands, opens the source and connects its readyRead signal;
 * readAvailable() then converts whole frames and hands them to the sink. stop() undoes all of this
 * and is also the first step of a restart.
 */
#include "QtAudioInput.h"

#include "ZNFileLog.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>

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

} // namespace

QtAudioInput::QtAudioInput(const QAudioDevice &device) : m_device(device) {}

QtAudioInput::~QtAudioInput()
{
    stop();
}

bool QtAudioInput::start(int sampleRate, Sink sink)
{
    stop();
    QAudioFormat format = m_device.preferredFormat();
    auto sampleFormat = converterFormat(format.sampleFormat());
    // A preferred format the converter cannot take is replaced by 16-bit mono at 48 kHz; whether
    // the device accepts that shows when the source starts.
    if (!sampleFormat || format.sampleRate() <= 0 || format.channelCount() <= 0) {
        format.setSampleFormat(QAudioFormat::Int16);
        format.setSampleRate(48000);
        format.setChannelCount(1);
        sampleFormat = PcmConverter::SampleFormat::int16;
    }
    auto converter = std::make_unique<PcmConverter>(*sampleFormat, format.channelCount(), format.sampleRate(), sampleRate);
    // Tested before the source is made, so an impossible conversion does not open the microphone.
    if (!converter->isValid())
        return false;
    m_source = std::make_unique<QAudioSource>(m_device, format);
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        ZN_LOG(QStringLiteral("the microphone did not start, error %1").arg(int(m_source->error())));
        m_source.reset();
        return false;
    }
    m_converter = std::move(converter);
    m_sink = std::move(sink);
    connect(m_io, &QIODevice::readyRead, this, &QtAudioInput::readAvailable);
    return true;
}

void QtAudioInput::stop()
{
    // Disconnected first, so that stopping the source cannot lead back into readAvailable().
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

void QtAudioInput::readAvailable()
{
    if (!m_io || !m_converter || !m_sink)
        return;
    m_pending += m_io->readAll();
    const int frameBytes = m_converter->bytesPerFrame();
    // Only whole frames are converted. With 16-bit stereo a frame is 4 bytes, so 10 pending bytes
    // give 2 frames, and the other 2 bytes wait for the next read.
    const int frames = frameBytes > 0 ? int(m_pending.size() / frameBytes) : 0;
    if (frames == 0)
        return;
    m_converter->convert(m_pending.constData(), frames, m_buffer);
    m_pending.remove(0, qsizetype(frames) * frameBytes);
    // A conversion may yield no samples, and then the sink is not called.
    if (!m_buffer.empty())
        m_sink(m_buffer.data(), int(m_buffer.size()));
    m_buffer.clear();
}
