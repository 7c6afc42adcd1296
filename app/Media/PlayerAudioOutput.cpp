#include "Media/PlayerAudioOutput.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaPlayer>

namespace {

// Qt Multimedia keeps every QMediaDevices object in one list that it changes, without a lock,
// whenever one is made or destroyed, and walks to tell each of a change. The players make and
// drop their outputs on threads of their own, several at the same moment (at the exit all of
// them), which corrupted that list and the heap with it. So the outputs follow the devices
// through this one object, made once and kept for the life of the process; it lives on the
// application's thread and each output hears of a change on its own thread.
QMediaDevices *sharedDevices()
{
    static QMediaDevices *const devices = [] {
        auto *made = new QMediaDevices;
        if (const QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return devices;
}

} // namespace

PlayerAudioOutput::PlayerAudioOutput(QMediaPlayer *player, QObject *parent)
    : QObject(parent)
    , m_player(player)
{
    connect(sharedDevices(), &QMediaDevices::audioOutputsChanged, this, &PlayerAudioOutput::follow);
    follow();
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
