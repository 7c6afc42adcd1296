#pragma once

#include "Media/AudioDeviceProvider.h"

#include <QString>

// Stand-in microphones whose list can be changed at will, each sounding a tone (or the
// given WAV file), for tests, measurements and machines without sound hardware.
class ToneAudioDeviceProvider : public AudioDeviceProvider
{
public:
    // One device, "tone", which is also the default.
    ToneAudioDeviceProvider();

    void setDevices(const QList<AudioDeviceInfo> &devices, const std::optional<AudioDeviceInfo> &defaultDevice);
    // Inputs made from now on play this WAV file instead of a tone.
    void setWavFile(const QString &path) { m_wavFile = path; }

    QList<AudioDeviceInfo> audioDevices() const override { return m_devices; }
    std::optional<AudioDeviceInfo> defaultAudioDevice() const override { return m_default; }
    std::unique_ptr<AudioInput> createInput(const AudioDeviceInfo &device) override;

private:
    QList<AudioDeviceInfo> m_devices;
    std::optional<AudioDeviceInfo> m_default;
    QString m_wavFile;
};
