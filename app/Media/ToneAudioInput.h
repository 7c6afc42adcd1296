#pragma once

#include "Media/AudioInput.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

// A stand-in microphone for tests, measurements and machines without sound hardware: a
// sine tone, or the samples of a WAV file played in a loop. Samples are produced in real
// time (by elapsed time, so late timer ticks catch up) on the thread that started it, which
// is also where the sink is called.
class ToneAudioInput : public QObject, public AudioInput
{
    Q_OBJECT
public:
    explicit ToneAudioInput(double frequencyHz = 440.0, double amplitude = 0.3);
    // A WAV file (PCM 8/16/32-bit or 32-bit float, any rate and channel count); null with
    // the reason in `error` when the file cannot be read or is not such a file.
    static std::unique_ptr<ToneAudioInput> fromWavFile(const QString &path, QString *error = nullptr);

    bool start(int sampleRate, Sink sink, Failure onFailure = {}) override;
    void stop() override;

    void setTickInterval(int ms) { m_timer.setInterval(ms); }

private:
    void produce();

    double m_frequency;
    double m_amplitude;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Clock::time_point m_startedAt;
    qint64 m_produced = 0;
    int m_rate = 0;
    Sink m_sink;
    std::vector<float> m_chunk;

    // WAV playback: the file's samples as read, and converted at start() to the asked rate.
    struct Wav;
    std::shared_ptr<const Wav> m_wav;
    std::vector<float> m_loop;
    size_t m_loopPos = 0;
};
