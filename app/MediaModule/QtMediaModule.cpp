// The entry point of the media module: the factories of everything in it that the rest of the
// application uses (see MediaModule). Built into orvalis-media.so, which links Qt Multimedia and
// Qt Pdf so that the program does not.

#include "Media/MediaModule.h"

#include "Media/QtAudioDeviceProvider.h"
#include "Media/QtCameraSource.h"
#include "Live/Watch/QtLiveStreamPlayer.h"
#include "Replays/Player/QtMediaPlayback.h"
#include "MediaModule/QtPdfDocumentPages.h"

#include <QVideoWidget>

namespace {

QWidget *makeVideoOutput(QWidget *parent)
{
    auto *widget = new QVideoWidget(parent);
    widget->setAspectRatioMode(Qt::KeepAspectRatio);
    return widget;
}

const MediaModule::Factories factories = {
    [] () -> std::unique_ptr<CameraSource> { return std::make_unique<QtCameraSource>(); },
    [] () -> std::unique_ptr<AudioDeviceProvider> { return std::make_unique<QtAudioDeviceProvider>(); },
    [] (QObject *parent) -> MediaPlayback * { return new QtMediaPlayback(parent); },
    [] (QObject *parent) -> LiveStreamPlayer * { return new QtLiveStreamPlayer(parent); },
    makeVideoOutput,
    [] () -> std::unique_ptr<PdfDocumentPages> { return std::make_unique<QtPdfDocumentPages>(); },
};

} // namespace

extern "C" Q_DECL_EXPORT const MediaModule::Factories *orvalis_media_module()
{
    return &factories;
}
