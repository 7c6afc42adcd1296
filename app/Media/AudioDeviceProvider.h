#pragma once

#include "Media/AudioDeviceInfo.h"
#include "Media/AudioInput.h"

#include <QList>

#include <memory>
#include <optional>

// The system's audio capture devices, and inputs that capture from one of them.
class AudioDeviceProvider
{
public:
    virtual ~AudioDeviceProvider() = default;
    // In the system's order.
    virtual QList<AudioDeviceInfo> audioDevices() const = 0;
    virtual std::optional<AudioDeviceInfo> defaultAudioDevice() const = 0;
    virtual std::unique_ptr<AudioInput> createInput(const AudioDeviceInfo &device) = 0;
};
