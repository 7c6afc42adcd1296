#pragma once

#include "Media/AudioDeviceProvider.h"

// The system's microphones as Qt Multimedia lists them; uniqueID is the device's id.
class QtAudioDeviceProvider : public AudioDeviceProvider
{
public:
    QList<AudioDeviceInfo> audioDevices() const override;
    std::optional<AudioDeviceInfo> defaultAudioDevice() const override;
    std::unique_ptr<AudioInput> createInput(const AudioDeviceInfo &device) override;
};
