#include "Media/PlayerAudioOutput.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

PlayerAudioOutput::PlayerAudioOutput(QMediaPlayer *player, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_devices(new QMediaDevices(this))
{
    follow();
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &PlayerAudioOutput::follow);
}

void PlayerAudioOutput::follow()
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    if (outputs.isEmpty()) {
        if (m_output) {
            m_player->setAudioOutput(nullptr);
            delete m_output;
            m_output = nullptr;
        }
        return;
    }
    if (!m_output) {
        m_output = new QAudioOutput(QMediaDevices::defaultAudioOutput(), this);
        m_output->setVolume(m_volume);
        m_player->setAudioOutput(m_output);
    } else if (!outputs.contains(m_output->device())) {
        m_output->setDevice(QMediaDevices::defaultAudioOutput());
    }
}

void PlayerAudioOutput::setVolume(float volume)
{
    m_volume = volume;
    if (m_output)
        m_output->setVolume(volume);
}
