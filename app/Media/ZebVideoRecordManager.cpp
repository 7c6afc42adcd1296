/*
 * Samples a widget on a timer and takes in microphone buffers, stamps both from one clock, and
 * sends them through a one-thread pool to the MP4 writer and then, by queued calls, to the
 * delegate. Starting makes the writer and the audio catcher if they do not exist yet and reuses
 * them afterwards. Stopping closes the inputs, queues a last image, and queues the writer's finish
 * behind everything already waiting, so the order of calls in the stop decides what the file
 * contains.
 */
#include "Media/ZebVideoRecordManager.h"

#include "Media/FfmpegHandles.h"
#include "Media/PublishLog.h"
#include "Log/ZNPathManager.h"
#include "Media/ZebRecorderUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>

#include <chrono>

namespace {

// avformat_close_input() wants the address of the pointer, so it gets that of the local parameter.
struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

} // namespace

ZebVideoRecordManager::ZebVideoRecordManager(AudioDeviceProvider *provider, MediaAuthorization *authorization,
                                             QObject *parent)
    : QObject(parent), m_provider(provider), m_authorization(authorization)
{
    // One thread makes the pool a first-in, first-out queue, and the negative expiry keeps that
    // thread alive between frames.
    m_opQueue.setMaxThreadCount(1);
    m_opQueue.setExpiryTimeout(-1);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ZebVideoRecordManager::imageRecord);
}

ZebVideoRecordManager::~ZebVideoRecordManager()
{
    m_acceptAudio = false;
    if (m_mp4Creater)
        m_mp4Creater->setDelegate(nullptr);
    m_timer.stop();
    // No buffer is delivered while the rest is torn down; work already queued (a pause of
    // the microphone after a stop) still uses the microphone, so it ends before the
    // microphone goes.
    if (m_audioCatcher)
        m_audioCatcher->setDelegate(nullptr);
    // Tasks that have not started are discarded; the wait is for the one that is running, which
    // may hold a raw pointer to the writer or the catcher.
    m_opQueue.clear();
    m_opQueue.waitForDone();
    m_audioCatcher.reset();
    qCInfo(lcRecording).noquote() << QStringLiteral("-[ZebVideoRecordManager dealloc]");
}

double ZebVideoRecordManager::now()
{
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only differences between stamps mean anything;
    // changes to the system time do not affect them.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ZebVideoRecordManager::setFrameRate(uint64_t fps)
{
    m_frameRate = fps;
    if (m_mp4Creater)
        m_mp4Creater->setFrameRate(fps);
    // The division cuts to whole milliseconds: 15 fps gives 66666666 ns, so 66 ms. A rate of 0
    // leaves a running timer as it is, and the next start is refused.
    if (m_timer.isActive() && fps > 0)
        m_timer.setInterval(std::chrono::milliseconds(tickIntervalNs(fps) / 1000000));
}

QImage ZebVideoRecordManager::lastRecordImage() const
{
    // The worker replaces this image while other threads may read it. Copying a QImage shares its
    // pixels, so the lock is held only briefly.
    std::lock_guard lock(m_imageMutex);
    return m_lastRecordImage;
}

template <typename F>
void ZebVideoRecordManager::toDelegate(F call)
{
    // The delegate lives on the GUI thread; calls reach it there, in order.
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            // The delegate is resolved at delivery, not when the call is queued. One that has been
            // destroyed, or does not implement the interface, gives null and the call is dropped.
            if (auto *delegate = dynamic_cast<ZebVideoRecordManagerDelegate *>(m_delegate.data()))
                call(delegate);
        },
        Qt::QueuedConnection);
}

bool ZebVideoRecordManager::startRecordToPath(const QString &path, QWidget *view, QSizeF outputSize)
{
    if (m_isRecording)
        return false;
    qCInfo(lcRecording).noquote() << QStringLiteral("path %1, view is %2, size is %3 * %4")
        .arg(path, view ? QStringLiteral("valid") : QStringLiteral("invalid"))
        .arg(outputSize.width())
        .arg(outputSize.height());
    // A recording needs a view to draw and a positive size for the video track.
    if (!view || outputSize.width() <= 0 || outputSize.height() <= 0 || m_frameRate == 0)
        return false;
    m_isRecording = true;
    m_audioDelivered = false;
    if (m_createMp4 && !m_mp4Creater) {
        m_mp4Creater = std::make_unique<ZebMp4Creater>();
        m_mp4Creater->setIFrameInterval(m_iFrameInterval);
    }
    if (m_enableAudio && !m_audioCatcher) {
        m_audioCatcher = std::make_unique<ZebAudioCatcher>(m_sampleRate, m_audioFormat, m_channels, m_provider,
                                                           m_authorization);
        m_audioCatcher->createCatcher();
    }
    m_recordView = view;
    m_recordSize = outputSize;
    if (m_createMp4) {
        // The writer is set up and started before the first image is queued, because the worker
        // may hand it that image at once.
        m_mp4Creater->setFrameRate(m_frameRate);
        m_mp4Creater->setDelegate(this);
        m_mp4Creater->startRecordWithSize(m_recordSize, m_sampleRate, m_audioFormat, m_channels, path);
    }
    // The first frame is taken now rather than one timer interval later.
    imageRecord();
    m_timer.start(std::chrono::milliseconds(tickIntervalNs(m_frameRate) / 1000000));
    if (m_enableAudio) {
        // Raised before the catcher starts, so that its first buffer is not turned away.
        m_acceptAudio = true;
        m_audioCatcher->setDelegate(this);
        m_audioCatcher->startCatcher();
    }
    return true;
}

void ZebVideoRecordManager::imageRecord()
{
    auto *control = dynamic_cast<ZebVideoRecordManagerControlDelegate *>(m_controlDelegate.data());
    // Without a control delegate every tick draws the view and no image is repeated.
    const bool needImage = control ? control->recordManagerNeedCaptureImage(this) : true;
    const bool canUseLast = control ? control->recordManagerCanUseLastImage(this) : false;
    if (!needImage)
        return;
    if (canUseLast) {
        const QImage last = lastRecordImage();
        // Until the worker has stored an image there is nothing to repeat, so the tick goes on to
        // draw the view.
        if (!last.isNull()) {
            // The repeat takes its place in the same queue as rendered frames, so it never
            // overtakes a frame rendered before it.
            queueImage(last, now());
            return;
        }
    }
    if (!m_recordView)
        return;
    const QSize size = m_recordView->size();
    if (size.isEmpty())
        return;
    // The image takes the view's current size, which can differ from the recording size given to
    // the writer.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out, so areas that the widget and its children do not paint
    // stay transparent.
    m_recordView->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    queueImage(image, now());
}

void ZebVideoRecordManager::queueImage(const QImage &image, double timeStamp)
{
    // The task keeps a raw pointer. This holds because the writer is not replaced once made, and
    // the destructor drains the queue before the writer goes.
    ZebMp4Creater *writer = m_createMp4 ? m_mp4Creater.get() : nullptr;
    m_opQueue.start([this, image, timeStamp, writer] {
        {
            // The lock ends with this block, so a reader of the last image does not wait while the
            // writer handles the frame.
            std::lock_guard lock(m_imageMutex);
            m_lastRecordImage = image;
        }
        if (writer)
            writer->recordImage(image, timeStamp);
        toDelegate([this, image, timeStamp](ZebVideoRecordManagerDelegate *d) {
            d->recordManagerRecordImage(this, image, timeStamp);
        });
    });
}

void ZebVideoRecordManager::audioCatcherDidOutputData(ZebAudioCatcher *, const QByteArray &data)
{
    if (!m_acceptAudio)
        return;
    // Stamped on arrival, before queueing, so that time spent waiting behind images does not shift
    // the sound.
    const double timeStamp = now();
    m_audioDelivered = true;
    ZebMp4Creater *writer = m_createMp4 ? m_mp4Creater.get() : nullptr;
    m_opQueue.start([this, data, timeStamp, writer] {
        if (writer)
            writer->recordAudio(data, timeStamp);
        toDelegate([this, data, timeStamp](ZebVideoRecordManagerDelegate *d) {
            d->recordManagerRecordAudio(this, data, timeStamp);
        });
    });
}

void ZebVideoRecordManager::mp4CreaterWriteFailed(ZebMp4Creater *)
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked on delivery: a failure that was queued before a stop but arrives after it is
            // not reported. Nothing is stopped here; the delegate is only told.
            if (!m_isRecording)
                return;
            if (auto *delegate = dynamic_cast<ZebVideoRecordManagerDelegate *>(m_delegate.data()))
                delegate->recordManagerVideoRecordFailed(this);
        },
        Qt::QueuedConnection);
}

void ZebVideoRecordManager::mp4CreaterRecordDuration(ZebMp4Creater *, double duration)
{
    if (duration <= 0)
        return;
    toDelegate([this, duration](ZebVideoRecordManagerDelegate *d) { d->recordManagerRecordDuration(this, duration); });
}

void ZebVideoRecordManager::stopRecordWithHandler(Handler handler)
{
    // With no recording or no file there is nothing to finish, so the handler runs directly,
    // before this function returns, with no path and -1. A recording without a file still has its
    // timer and microphone shut down first.
    if (!m_isRecording || !m_createMp4) {
        if (m_isRecording) {
            m_isRecording = false;
            m_acceptAudio = false;
            m_timer.stop();
            if (m_audioCatcher) {
                m_audioCatcher->setDelegate(nullptr);
                ZebAudioCatcher *catcher = m_audioCatcher.get();
                m_opQueue.start([catcher] { catcher->pauseCatcher(); });
            }
        }
        if (handler)
            handler(std::nullopt, -1.0);
        return;
    }
    m_isRecording = false;
    m_acceptAudio = false;
    if (m_audioCatcher) {
        m_audioCatcher->setDelegate(nullptr);
        ZebAudioCatcher *catcher = m_audioCatcher.get();
        // Pausing waits for the microphone's thread; the GUI thread does not.
        m_opQueue.start([catcher] { catcher->pauseCatcher(); });
    }
    m_timer.stop();
    // imageRecord() does not look at m_isRecording, so it still works here. It does ask the
    // control delegate, which may decline the frame.
    imageRecord(); // the last frame

    // Audio counts as required only when the microphone delivered some: a recording made
    // without sound is kept.
    const bool requireAudio = m_enableAudio && m_audioDelivered;
    ZebMp4Creater *writer = m_mp4Creater.get();
    // Queued after the last image and all accepted audio, so the writer has received them before
    // it closes the file.
    m_opQueue.start([writer, handler, requireAudio] {
        writer->stopRecordWithHandler([handler, requireAudio](const std::optional<QString> &path,
                                                                    double duration) {
            if (path)
                qCInfo(lcRecording).noquote() << QStringLiteral("duration: %1, path: %2").arg(duration).arg(*path);
            else
                qCWarning(lcRecording).noquote() << QStringLiteral("record failed");
            std::optional<QString> kept;
            double keptDuration = 0.0;
            // A file that fails the check is deleted. That case and a failed finish both give the
            // handler no path and 0, which differs from the -1 used when no file was being
            // written.
            if (path && ZebRecorderUtils::checkMp4FileValid(*path, requireAudio)) {
                kept = path;
                keptDuration = duration;
            } else if (path) {
                ZNPathManager::sharedManager().removeFolderOrFile(*path);
            }
            if (!handler)
                return;
            // The handler runs on the GUI thread, also when the recorder is gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handler, kept, keptDuration] { handler(kept, keptDuration); },
                Qt::QueuedConnection);
        });
    });
}

double ZebVideoRecordManager::obtainDurationWithFile(const QString &path)
{
    if (path.isEmpty())
        return 0.0;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return 0.0;
    // Ownership is taken only after a successful open, since a failed one frees the context
    // itself.
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    // An unknown duration is AV_NOPTS_VALUE, a negative number, so this test covers it too.
    if (avformat_find_stream_info(raw, nullptr) < 0 || raw->duration <= 0)
        return 0.0;
    // FFmpeg counts the duration in units of 1/1000000 s: 2500000 becomes 2.5.
    return double(raw->duration) / AV_TIME_BASE;
}
