#pragma once

#include <QString>

#include <memory>

class AudioDeviceProvider;
class CameraSource;
class LiveStreamPlayer;
class MediaPlayback;
class PdfDocumentPages;
class QObject;
class QWidget;

// Cameras, microphones, players and PDF pages come from the media module, a library of its own
// (orvalis-media.so, next to the program) that the program loads the first time one of them is
// needed. Qt Multimedia and Qt Pdf, and the sound, codec and image libraries behind them, are
// then loaded only by a live window, a player or a material, never at the program's start. Code
// outside the module reaches them only through the interfaces below, which name no type of
// theirs.
//
// When the module cannot be loaded, each factory returns a stand-in that says so where the
// feature shows its errors (no cameras or microphones, a player that fails, a PDF that does not
// open); nothing crashes. Callable from any thread (PDF pages are read on workers).
class MediaModule
{
public:
    // What the module makes. Its entry point, orvalis_media_module(), returns them.
    struct Factories {
        std::unique_ptr<CameraSource> (*cameraSource)();
        std::unique_ptr<AudioDeviceProvider> (*audioDevices)();
        MediaPlayback *(*mediaPlayback)(QObject *parent);
        LiveStreamPlayer *(*liveStreamPlayer)(QObject *parent);
        // Where a player shows its pictures, keeping their proportions.
        QWidget *(*videoOutput)(QWidget *parent);
        std::unique_ptr<PdfDocumentPages> (*pdfDocument)();
        // Loads the libraries the first player or picture area loads (see preloadPlayers()).
        // Callable from any thread; blocks while it loads.
        void (*preloadPlayers)();
    };

    static std::unique_ptr<CameraSource> cameraSource();
    static std::unique_ptr<AudioDeviceProvider> audioDevices();
    static MediaPlayback *mediaPlayback(QObject *parent);
    static LiveStreamPlayer *liveStreamPlayer(QObject *parent);
    static QWidget *videoOutput(QWidget *parent);
    static std::unique_ptr<PdfDocumentPages> pdfDocument();

    // The first player or picture area a process makes loads Qt Multimedia's FFmpeg back end
    // and the hundred codec, network and graphics libraries behind it, on the thread that
    // makes it: a few hundred milliseconds that would freeze the interface. A window that will
    // soon show one (the live window, for its watch view) calls this at its start: a worker
    // loads the module and those libraries, so the interface thread later finds them loaded.
    // Returns at once; only the first call does anything.
    static void preloadPlayers();

    // The module's factories, loaded on the first call; null when it cannot be loaded.
    static const Factories *factories();
    // Why the module could not be loaded; empty while it could.
    static QString errorString();

    // Loads the module file at `path` (kept loaded); null with the reason in `error` when it is
    // missing, is not a library or has no entry point.
    static const Factories *load(const QString &path, QString *error);
    // The file factories() loads: orvalis-media.so in the program's folder.
    static QString defaultPath();

    // For programs that link the media code themselves (tests, benchmarks): factories() returns
    // these and loads no file.
    static void useLinked(const Factories *factories);
    // factories() returns what the module file at `path` gives (null, with errorString(), when
    // it cannot be loaded) instead of loading the default file.
    static void useFile(const QString &path);
};

// The entry point of the media module (and of the media code where a program links it).
extern "C" const MediaModule::Factories *orvalis_media_module();
