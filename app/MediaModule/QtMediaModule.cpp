// The entry point of the media module: the factories of everything in it that the rest of the
// application uses (see MediaModule). Built into orvalis-media.so, which links Qt Multimedia and
// Qt Pdf so that the program does not.

#include "Media/MediaModule.h"

#include "Shell/AppLogging.h"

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

// Qt Multimedia picks its back end from QT_MEDIA_BACKEND when the module's first media object
// is made, which is after this entry has run. The module plays, records and shows through the
// FFmpeg back end, the one it is built and tested with: another one named in the environment
// (GStreamer's crashes making a player for the sources the module opens) is refused, and said so.
void chooseBackend()
{
    const QByteArray named = qgetenv("QT_MEDIA_BACKEND");
    if (named == "ffmpeg")
        return;
    if (!named.isEmpty())
        qCWarning(lcApp).noquote() << "the media back end" << QString::fromLocal8Bit(named)
                                   << "named by QT_MEDIA_BACKEND is not supported; using ffmpeg";
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

} // namespace

extern "C" Q_DECL_EXPORT const MediaModule::Factories *orvalis_media_module()
{
    static const bool chosen = (chooseBackend(), true);
    Q_UNUSED(chosen);
    return &factories;
}
