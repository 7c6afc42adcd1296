/*
 * Turns Qt's audio inputs into id and description records, and such a record back into an input.
 * Qt is asked for the devices anew at each call, so nothing is cached here.
 */
#include "Media/QtAudioDeviceProvider.h"

#include "Media/QtAudioInput.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

AudioDeviceInfo infoOf(const QAudioDevice &device)
{
    return {QString::fromUtf8(device.id()), device.description()};
}

} // namespace

QList<AudioDeviceInfo> QtAudioDeviceProvider::audioDevices() const
{
    QList<AudioDeviceInfo> list;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        list.append(infoOf(device));
    return list;
}

std::optional<AudioDeviceInfo> QtAudioDeviceProvider::defaultAudioDevice() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return std::nullopt;
    return infoOf(device);
}

std::unique_ptr<AudioInput> QtAudioDeviceProvider::createInput(const AudioDeviceInfo &info)
{
    // Only the id is compared, so a changed description still matches; a device gone since it was
    // listed gives null.
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(device.id()) == info.uniqueID)
            return std::make_unique<QtAudioInput>(device);
    }
    return nullptr;
}
