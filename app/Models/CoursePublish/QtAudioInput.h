#pragma once

#include "AudioInput.h"
#include "PcmConverter.h"

#include <QAudioDevice>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;

// A microphone captured through Qt Multimedia in the device's preferred format, turned
// into mono float samples at the publisher's rate.
class QtAudioInput : public QObject, public AudioInput
{
    Q_OBJECT
public:
    explicit QtAudioInput(const QAudioDevice &device);
    ~QtAudioInput() override;

    bool start(int sampleRate, Sink sink) override;
    void stop() override;

private:
    void readAvailable();

    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    std::unique_ptr<PcmConverter> m_converter;
    Sink m_sink;
    std::vector<float> m_buffer;
    QByteArray m_pending; // bytes of an incomplete frame
};
