/*
 * Generates microphone-like sound, from a sine formula or from a WAV file played round and round.
 * fromWavFile() parses the file and keeps its samples as read; start() converts them to the asked
 * rate into m_loop and starts the timer. On a tick, produce() works out how many samples should
 * exist by now and delivers the difference to the sink. An empty m_loop is what selects the tone.
 */
#include "Media/ToneAudioInput.h"

#include "Media/PcmConverter.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <numbers>

struct ToneAudioInput::Wav {
    PcmConverter::SampleFormat format;
    int channels;
    int rate;
    QByteArray pcm;
};

namespace {

constexpr qint64 maxWavBytes = 256LL * 1024 * 1024;

// No bounds check here: the caller makes sure the bytes exist. The data may lie at an odd address,
// which qFromLittleEndian copes with.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

ToneAudioInput::ToneAudioInput(double frequencyHz, double amplitude) : m_frequency(frequencyHz), m_amplitude(amplitude)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ToneAudioInput::produce);
}

std::unique_ptr<ToneAudioInput> ToneAudioInput::fromWavFile(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<ToneAudioInput>();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open the WAV file: ") + file.errorString());
    if (file.size() > maxWavBytes)
        return fail(QStringLiteral("the WAV file is too large"));
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("not a WAV file"));

    std::optional<quint16> audioFormat;
    int channels = 0, rate = 0, bits = 0;
    QByteArray pcm;
    bool haveData = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        // Held in 64 bits so that a size near 4 GiB cannot wrap in the comparison with the file's
        // length.
        const qint64 size = u32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (body + size > bytes.size())
            return fail(QStringLiteral("the WAV file is cut short"));
        if (id == "fmt " && size >= 16) {
            audioFormat = u16(bytes, body);
            channels = u16(bytes, body + 2);
            rate = int(u32(bytes, body + 4));
            bits = u16(bytes, body + 14);
            // The sub-format starts at byte 24 and its first two bytes hold the format code, so
            // the chunk must have at least 26 bytes.
            if (*audioFormat == 0xFFFE && size >= 26) // extensible: the sub-format says which
                audioFormat = u16(bytes, body + 24);
        } else if (id == "data") {
            pcm = bytes.mid(body, qsizetype(size));
            haveData = true;
        }
        // Chunks are padded to an even length: a 5-byte body is followed by one pad byte, so the
        // next header is 6 bytes after its start.
        at = body + qsizetype(size) + (size & 1);
    }
    if (!audioFormat || !haveData)
        return fail(QStringLiteral("the WAV file lacks its format or its samples"));

    std::optional<PcmConverter::SampleFormat> format;
    if (*audioFormat == 1 && bits == 8)
        format = PcmConverter::SampleFormat::uint8;
    else if (*audioFormat == 1 && bits == 16)
        format = PcmConverter::SampleFormat::int16;
    else if (*audioFormat == 1 && bits == 32)
        format = PcmConverter::SampleFormat::int32;
    else if (*audioFormat == 3 && bits == 32)
        format = PcmConverter::SampleFormat::float32;
    if (!format || channels < 1 || channels > 16 || rate < 1000 || rate > 384000)
        return fail(QStringLiteral("unsupported WAV sample format"));

    auto input = std::make_unique<ToneAudioInput>();
    input->m_wav = std::make_shared<const Wav>(Wav{*format, channels, rate, pcm});
    return input;
}

// The failure callback is ignored; a false result is the sole sign of trouble and leaves the input
// stopped.
bool ToneAudioInput::start(int sampleRate, Sink sink, Failure)
{
    stop();
    if (sampleRate <= 0)
        return false;
    m_loop.clear();
    m_loopPos = 0;
    if (m_wav) {
        PcmConverter converter(m_wav->format, m_wav->channels, m_wav->rate, sampleRate);
        if (!converter.isValid())
            return false;
        // The integer division drops an incomplete frame at the end: 10 bytes at 4 per frame
        // convert as 2 frames.
        converter.convert(m_wav->pcm.constData(), int(m_wav->pcm.size() / converter.bytesPerFrame()), m_loop);
        // With an empty loop produce() would play the tone in place of the file.
        if (m_loop.empty())
            return false;
    }
    m_rate = sampleRate;
    m_sink = std::move(sink);
    m_produced = 0;
    m_startedAt = Clock::now();
    m_clock.start();
    m_timer.start();
    return true;
}

void ToneAudioInput::stop()
{
    m_timer.stop();
    m_sink = nullptr;
}

void ToneAudioInput::produce()
{
    if (!m_sink)
        return;
    // Counted from the start, not from the last tick, so rounding does not add up. At 44100 Hz, 20
    // ms makes 882 samples due; if the next tick comes at 70 ms, 3087 are due and 2205 are
    // delivered at once.
    const qint64 due = m_clock.nsecsElapsed() * m_rate / 1000000000LL;
    const qint64 count = due - m_produced;
    if (count <= 0)
        return;
    m_chunk.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        if (!m_loop.empty()) {
            m_chunk[size_t(i)] = m_loop[m_loopPos];
            m_loopPos = (m_loopPos + 1) % m_loop.size();
        } else {
            // The time follows from the running sample number, so the wave continues smoothly from
            // one chunk to the next.
            const double t = double(m_produced + i) / m_rate;
            m_chunk[size_t(i)] = float(m_amplitude * std::sin(2.0 * std::numbers::pi * m_frequency * t));
        }
    }
    // The time of the chunk's first sample, so it must be taken before m_produced advances: 882
    // samples already delivered at 44100 Hz put it 20 ms after the start.
    const auto capturedAt = m_startedAt + std::chrono::nanoseconds(m_produced * 1000000000LL / m_rate);
    m_produced = due;
    // The next tick overwrites this buffer, so the sink must copy what it wants to keep.
    m_sink(m_chunk.data(), int(count), capturedAt);
}
