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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QVideoWidget>

#include <dlfcn.h>

namespace {

QWidget *makeVideoOutput(QWidget *parent)
{
    auto *widget = new QVideoWidget(parent);
    widget->setAspectRatioMode(Qt::KeepAspectRatio);
    return widget;
}

// Qt Multimedia loads its back end, the FFmpeg plug-in (which links FFmpeg's libraries and
// the codec, network and graphics libraries behind them), with dlopen when the first media
// object is made, on that object's thread; making the back end then asks Qt's image writers
// which formats they write, which loads every image-format plug-in and its library (TIFF, MNG,
// WebP...). Loaded here first, on a worker, those later loads find every library mapped and
// relocated and only count a reference. Only libraries are loaded: Qt still makes the back end
// and the plug-ins' objects itself, on the interface thread, as they belong to the thread that
// makes them. The handles are kept, as Qt keeps its plug-ins loaded.
void preloadLibrary(const QString &path)
{
    if (!dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
        qCWarning(lcApp) << "could not load ahead" << path << ":" << dlerror();
}

// On a screen, the picture area draws through OpenGL: its first window loads the OpenGL
// driver (on Mesa a 25 MB driver and the 100 MB compiler library behind it), which takes
// longer than the back end. A context made and dropped here loads it, as a render thread's
// context would, where the platform allows contexts on other threads.
void preloadOpenGL()
{
    if (!QOpenGLContext::supportsThreadedOpenGL())
        return;
    QOpenGLContext context;
    if (!context.create())
        qCInfo(lcApp) << "no OpenGL context to load the driver ahead with";
}

void preloadPlayers()
{
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    const QString backend = plugins + QStringLiteral("/multimedia/libffmpegmediaplugin.so");
    if (QFileInfo::exists(backend))
        preloadLibrary(backend);
    else
        qCWarning(lcApp) << "no FFmpeg media plug-in to load ahead at" << backend;
    const QDir imageFormats(plugins + QStringLiteral("/imageformats"));
    for (const QFileInfo &plugin : imageFormats.entryInfoList({QStringLiteral("*.so")}, QDir::Files))
        preloadLibrary(plugin.filePath());
    preloadOpenGL();
}

const MediaModule::Factories factories = {
    [] () -> std::unique_ptr<CameraSource> { return std::make_unique<QtCameraSource>(); },
    [] () -> std::unique_ptr<AudioDeviceProvider> { return std::make_unique<QtAudioDeviceProvider>(); },
    [] (QObject *parent) -> MediaPlayback * { return new QtMediaPlayback(parent); },
    [] (QObject *parent) -> LiveStreamPlayer * { return new QtLiveStreamPlayer(parent); },
    makeVideoOutput,
    [] () -> std::unique_ptr<PdfDocumentPages> { return std::make_unique<QtPdfDocumentPages>(); },
    preloadPlayers,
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
