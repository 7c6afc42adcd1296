/*
 * Offers a changeable list of microphones and makes a tone or WAV input for the one asked for.
 */
#include "Media/ToneAudioDeviceProvider.h"

#include "Media/ToneAudioInput.h"

ToneAudioDeviceProvider::ToneAudioDeviceProvider()
{
    const AudioDeviceInfo tone{QStringLiteral("tone"), QStringLiteral("Tone")};
    m_devices = {tone};
    m_default = tone;
}

void ToneAudioDeviceProvider::setDevices(const QList<AudioDeviceInfo> &devices,
                                         const std::optional<AudioDeviceInfo> &defaultDevice)
{
    m_devices = devices;
    m_default = defaultDevice;
}

std::unique_ptr<AudioInput> ToneAudioDeviceProvider::createInput(const AudioDeviceInfo &device)
{
    // The WAV file takes precedence whatever the device; the result is null when it cannot be
    // loaded.
    if (!m_wavFile.isEmpty())
        return ToneAudioInput::fromWavFile(m_wavFile);
    // Each device a different pitch, so a switch is audible in a recording.
    qsizetype index = 0;
    while (index < m_devices.size() && m_devices[index].uniqueID != device.uniqueID)
        ++index;
    // The third listed device sounds at 660 Hz; an unlisted one gets 440 Hz like the first.
    const double frequency = 440.0 + 110.0 * double(index < m_devices.size() ? index : 0);
    return std::make_unique<ToneAudioInput>(frequency);
}
