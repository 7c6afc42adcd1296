#pragma once

#include <QString>

#include <optional>

// An audio capture device as the publisher and the microphone picker see it. Devices are
// the same microphone when their uniqueID texts are equal.
struct AudioDeviceInfo {
    QString uniqueID;
    QString localizedName;

    static bool sameDevice(const std::optional<AudioDeviceInfo> &a, const std::optional<AudioDeviceInfo> &b)
    {
        if (!a || !b)
            return !a && !b;
        return a->uniqueID == b->uniqueID;
    }
};
