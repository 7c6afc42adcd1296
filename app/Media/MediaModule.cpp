/*
 * Finds the media library once, remembers the outcome and makes cameras, microphones, players and
 * PDF readers through the function table it returns. Each maker asks factories(), which loads the
 * default file on first use unless useLinked() or useFile() has already settled the matter. The
 * table pointer, the error text and the flag that a choice was made share one mutex. With no
 * table, most makers build one of the inert classes below, whose messages take their reason from
 * errorString().
 */
#include "Media/MediaModule.h"

#include "Shell/AppLogging.h"
#include "Media/AudioDeviceProvider.h"
#include "Media/CameraSource.h"
#include "Live/Watch/LiveStreamPlayer.h"
#include "Replays/Player/MediaPlayback.h"
#include "Materials/PdfDocumentPages.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>

#include <dlfcn.h>

#include <mutex>

namespace {

std::mutex &moduleMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by moduleMutex().
struct ModuleState {
    // Set by a failed load as well, so a missing module is looked for once and not again at every
    // request.
    bool tried = false;
    // Points into the loaded module, which load() leaves open after a success, so it may be used
    // after the mutex is released.
    const MediaModule::Factories *factories = nullptr;
    QString error;
};

ModuleState &state()
{
    static ModuleState s;
    return s;
}

// Takes moduleMutex() through errorString(). The mutex is not recursive, so this must not be
// called while it is held.
QString unavailableText()
{
    return QStringLiteral("无法加载音视频和PDF组件（%1）").arg(MediaModule::errorString());
}

// Stand-ins for a module that cannot be loaded: each says so where its feature reports errors.

class UnavailableCameraSource final : public CameraSource
{
public:
    QList<CameraDeviceInfo> devices() const override { return {}; }
    std::optional<CameraDeviceInfo> defaultDevice() const override { return std::nullopt; }
    bool open(const CameraDeviceInfo &, const std::optional<CameraFormatInfo> &, FrameSink, QString *error) override
    {
        if (error)
            *error = unavailableText();
        return false;
    }
    void close() override {}
    bool isOpen() const override { return false; }
    QImage toImage(const QVideoFrame &) override { return {}; }
};

class UnavailableAudioInput final : public AudioInput
{
public:
    bool start(int, Sink, Failure) override
    {
        qCWarning(lcApp) << "microphone not opened:" << unavailableText();
        return false;
    }
    void stop() override {}
};

class UnavailableAudioDevices final : public AudioDeviceProvider
{
public:
    QList<AudioDeviceInfo> audioDevices() const override { return {}; }
    std::optional<AudioDeviceInfo> defaultAudioDevice() const override { return std::nullopt; }
    std::unique_ptr<AudioInput> createInput(const AudioDeviceInfo &) override
    {
        // Never null, so the caller meets the problem as a failed start() and not as a missing
        // object.
        return std::make_unique<UnavailableAudioInput>();
    }
};

class UnavailablePlayback final : public MediaPlayback
{
public:
    using MediaPlayback::MediaPlayback;
    void setVideoOutput(QWidget *) override {}
    // The player is the context of the queued call, so an error still waiting when the player is
    // deleted is dropped with it.
    void setSource(const QUrl &) override
    {
        // Reported later, as a real player reports a source it cannot open.
        QMetaObject::invokeMethod(this, [this] { emit errorOccurred(unavailableText()); }, Qt::QueuedConnection);
    }
    void play() override {}
    void pause() override {}
    bool isPlaying() const override { return false; }
    void setPosition(qint64) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    void setVolume(float) override {}
};

class UnavailableLiveStreamPlayer final : public LiveStreamPlayer
{
public:
    using LiveStreamPlayer::LiveStreamPlayer;
    void setVideoOutput(QWidget *) override {}
    void replaceSource(const QUrl &) override { qCWarning(lcApp) << "live stream not played:" << unavailableText(); }
    // Asked to play, it waits for ever: the picture area says why.
    void play() override { setStatus(TimeControlStatus::waitingToPlayAtSpecifiedRate); }
    void pause() override { setStatus(TimeControlStatus::paused); }
    TimeControlStatus timeControlStatus() const override { return m_status; }

private:
    void setStatus(TimeControlStatus status)
    {
        // Signals only real changes: a second play() in a row emits nothing. The new status is
        // stored before the signal, so a slot that asks for it reads the new value.
        if (status == m_status)
            return;
        m_status = status;
        emit timeControlStatusChanged(status);
    }

    TimeControlStatus m_status = TimeControlStatus::paused;
};

QWidget *unavailableVideoOutput(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The text contains a loader message or a path, which a label could otherwise take for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(unavailableText());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

const MediaModule::Factories *MediaModule::load(const QString &path, QString *error)
{
    // RTLD_LOCAL: the module's copies of the application's own classes stay its own.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    using Entry = const Factories *(*)();
    // The entry point is declared extern "C", so its symbol is this plain name with no C++
    // mangling.
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "orvalis_media_module"));
    const Factories *factories = entry ? entry() : nullptr;
    if (!factories) {
        if (error)
            *error = QStringLiteral("%1 is not the media module").arg(path);
        // Nothing from this library has been kept, so it can be closed. After a success it must
        // stay open, because the table and its functions live in it.
        dlclose(handle);
        return nullptr;
    }
    return factories;
}

QString MediaModule::defaultPath()
{
    // Needs the QCoreApplication object to exist, since Qt works out the program's folder through
    // it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis-media.so");
}

void MediaModule::useLinked(const Factories *factories)
{
    std::lock_guard lock(moduleMutex());
    // Marks the choice as made, which keeps factories() from loading the default file. The table
    // is kept by pointer, so it must outlive every later use.
    state().tried = true;
    state().factories = factories;
    state().error.clear();
}

void MediaModule::useFile(const QString &path)
{
    QString error;
    // Loaded before the mutex is taken, so other threads wait only for the assignments. A module
    // loaded earlier is replaced here but not unloaded, and objects made from it keep working.
    const Factories *factories = load(path, &error);
    std::lock_guard lock(moduleMutex());
    state().tried = true;
    state().factories = factories;
    state().error = error;
}

const MediaModule::Factories *MediaModule::factories()
{
    // Held during the load as well: threads that ask at the same time wait and then share its
    // result.
    std::lock_guard lock(moduleMutex());
    ModuleState &s = state();
    if (!s.tried) {
        s.tried = true;
        const QString path = defaultPath();
        s.factories = load(path, &s.error);
        if (s.factories)
            qCInfo(lcApp) << "media module loaded from" << path;
        else
            qCWarning(lcApp) << "media module not loaded:" << s.error;
    }
    return s.factories;
}

QString MediaModule::errorString()
{
    std::lock_guard lock(moduleMutex());
    return state().error;
}

std::unique_ptr<CameraSource> MediaModule::cameraSource()
{
    const Factories *f = factories();
    return f ? f->cameraSource() : std::make_unique<UnavailableCameraSource>();
}

std::unique_ptr<AudioDeviceProvider> MediaModule::audioDevices()
{
    const Factories *f = factories();
    return f ? f->audioDevices() : std::make_unique<UnavailableAudioDevices>();
}

MediaPlayback *MediaModule::mediaPlayback(QObject *parent)
{
    const Factories *f = factories();
    return f ? f->mediaPlayback(parent) : new UnavailablePlayback(parent);
}

LiveStreamPlayer *MediaModule::liveStreamPlayer(QObject *parent)
{
    const Factories *f = factories();
    return f ? f->liveStreamPlayer(parent) : new UnavailableLiveStreamPlayer(parent);
}

QWidget *MediaModule::videoOutput(QWidget *parent)
{
    const Factories *f = factories();
    return f ? f->videoOutput(parent) : unavailableVideoOutput(parent);
}

void MediaModule::preloadPlayers()
{
    static std::once_flag once;
    // The flag is used up by the first call even if the load then fails. The slow preloading runs
    // after factories() has released the mutex, so other threads can already make objects
    // meanwhile.
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start([] {
            if (const Factories *f = factories())
                f->preloadPlayers();
        });
    });
}

std::unique_ptr<PdfDocumentPages> MediaModule::pdfDocument()
{
    const Factories *f = factories();
    // There is no inert class for PDF pages: the caller gets null and has to test for it.
    return f ? f->pdfDocument() : nullptr;
}
