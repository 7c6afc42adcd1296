/*
 * Chooses where players come from: an installed factory wins over the media module, and installing
 * an empty one restores the module.
 */
#include "Live/Watch/LiveStreamPlayer.h"

#include "Media/MediaModule.h"

namespace {

LiveStreamPlayer::Factory &factory()
{
    static LiveStreamPlayer::Factory installed;
    return installed;
}

} // namespace

void LiveStreamPlayer::setFactory(Factory f)
{
    factory() = std::move(f);
}

LiveStreamPlayer *LiveStreamPlayer::create(QObject *parent)
{
    if (factory())
        return factory()(parent);
    return MediaModule::liveStreamPlayer(parent);
}
