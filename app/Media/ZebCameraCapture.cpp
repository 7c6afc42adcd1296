/*
 * Captures from a camera on a thread of its own and feeds finished images to a view on the GUI
 * thread. start() settles access, then queues setupSession() onto the source's thread, where a
 * device and format are picked and opened; finishStart() brings the answer back. handleFrame()
 * thins, converts and stores frames, then posts them to showImage(). Each start() and stop()
 * raises m_generation, and a set-up carrying an older number gives up, which is how a stop
 * overtakes an opening already under way. m_mutex covers what both threads touch.
 */
#include "Media/ZebCameraCapture.h"

#include "Media/MediaAuthorization.h"
#include "Media/CameraFrameConverter.h"
#include "Media/MediaModule.h"
#include "Media/PublishLog.h"
#include "Media/ZebCameraImageView.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Gives the sort position of a size for chooseFormat(), where lower is preferred: 1280x720 gives
// 2, and a size outside the list, such as 1920x1080, gives 3, so it comes after the presets.
int presetRank(QSize size)
{
    static const QSize presets[] = {QSize(640, 480), QSize(960, 540), QSize(1280, 720)};
    for (int i = 0; i < int(std::size(presets)); ++i) {
        if (presets[i] == size)
            return i;
    }
    return int(std::size(presets));
}

} // namespace

ZebCameraCapture::ZebCameraCapture(QObject *parent)
    : ZebCameraCapture(MediaModule::cameraSource(), nullptr, parent)
{
}

ZebCameraCapture::ZebCameraCapture(std::unique_ptr<CameraSource> source, MediaAuthorization *authorization,
                                   QObject *parent)
    : QObject(parent), m_source(std::move(source)),
      m_authorization(authorization ? authorization : &MediaAuthorization::standard())
{
    m_thread.setObjectName(QStringLiteral("ZebCameraCapture"));
    // Calls queued with the source as context now run on m_thread, one at a time. Qt refuses to
    // move an object that has a parent, so the source must come without one.
    m_source->moveToThread(&m_thread);
    m_thread.start();
}

ZebCameraCapture::~ZebCameraCapture()
{
    {
        // A set-up still running compares its number with this one and closes the camera it has
        // just opened instead of going on to `playing`.
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_status = ZebCameraCaptureStatus::stoped;
    }
    // Close the camera on its own thread and hand the source back, so it is destroyed here.
    CameraSource::closeAndReturnFrom(m_source.get(), m_thread, thread());
}

void ZebCameraCapture::start(ZebCameraImageView *showView, Completion completion)
{
    // A capture in `config` or `playing` refuses a second start and answers at once, inside this
    // call, leaving the running capture, its view and its generation untouched.
    if (m_status.load() != ZebCameraCaptureStatus::stoped) {
        if (completion)
            completion(false, true);
        return;
    }
    quint64 generation;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_generation;
        m_lastError.clear();
        m_status = ZebCameraCaptureStatus::config;
    }
    m_showView = showView;

    using Status = MediaAuthorization::Status;
    const auto video = MediaAuthorization::MediaType::video;
    switch (m_authorization->authorizationStatus(video)) {
    case Status::notDetermined:
        // The answer can come long after the question. If stop() was called meanwhile, a grant
        // still queues the set-up, but with the old generation, so setupSession() ends it without
        // opening anything.
        m_authorization->requestAccess(video, this, [this, generation, completion](bool granted) {
            if (granted) {
                queueSetup(generation, completion);
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                m_lastError = QStringLiteral("camera access was refused");
            }
            if (completion)
                completion(false, false);
        });
        return;
    case Status::authorized:
        queueSetup(generation, std::move(completion));
        return;
    case Status::denied:
    case Status::restricted:
        // The status stays `config` until stop(): a refused capture must be stopped before
        // it is started again.
        {
            std::lock_guard lock(m_mutex);
            m_lastError = QStringLiteral("camera access was refused");
        }
        if (completion)
            completion(false, false);
        return;
    }
}

void ZebCameraCapture::queueSetup(quint64 generation, Completion completion)
{
    // Copied before the change of thread, so the set-up never reads m_frameRate from the capture's
    // thread; a later setFrameRate() counts from the next start.
    const double frameRate = m_frameRate;
    QMetaObject::invokeMethod(
        m_source.get(),
        [this, generation, frameRate, completion = std::move(completion)]() mutable {
            setupSession(generation, frameRate, std::move(completion));
        },
        Qt::QueuedConnection);
}

void ZebCameraCapture::setupSession(quint64 generation, double frameRate, Completion completion)
{
    bool stopped;
    {
        // m_generation is also written on the GUI thread, so it is compared under the lock. The
        // lock is let go before finishStart(), which takes the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        stopped = generation != m_generation;
    }
    if (stopped) {
        // Stopped before the set-up ran: nothing is opened.
        finishStart(generation, false, true, QStringLiteral("the capture was stopped"), std::move(completion));
        return;
    }
    const QList<CameraDeviceInfo> devices = m_source->devices();
    std::optional<CameraDeviceInfo> device;
    // The first connected camera in the source's order wins; the default device is asked for when
    // the list is empty or holds no connected one.
    for (const CameraDeviceInfo &candidate : devices) {
        if (candidate.isConnected) {
            device = candidate;
            break;
        }
    }
    if (!device)
        device = m_source->defaultDevice();
    if (!device) {
        finishStart(generation, false, true, QStringLiteral("no camera"), std::move(completion));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_cameraDevice = device;
    }
    const std::optional<CameraFormatInfo> format = chooseFormat(device->formats, frameRate);
    QString error;
    // The frame handler keeps a bare `this`, so the camera has to be closed before this object
    // goes away, which the destructor sees to.
    const bool opened = m_source->open(*device, format, [this](const QVideoFrame &frame) { handleFrame(frame); },
                                       &error);
    if (!opened) {
        qCWarning(lcMediaCapture).noquote() << QStringLiteral("the camera did not start: %1").arg(error);
        finishStart(generation, false, true, error, std::move(completion));
        return;
    }
    bool playing = false;
    {
        // Test and change share one lock with stop(). A stop before this point has changed the
        // generation and is noticed here; a stop after it queues its close() behind this job, so
        // the camera is closed either way.
        std::lock_guard lock(m_mutex);
        if (generation == m_generation && m_status.load() == ZebCameraCaptureStatus::config) {
            m_status = ZebCameraCaptureStatus::playing;
            playing = true;
        }
    }
    if (!playing) {
        // A stop came while the camera was opening; it wins.
        m_source->close();
        finishStart(generation, false, true, QStringLiteral("the capture was stopped"), std::move(completion));
        return;
    }
    finishStart(generation, true, true, QString(), std::move(completion));
}

void ZebCameraCapture::finishStart(quint64 generation, bool started, bool authorized, const QString &error,
                                   Completion completion)
{
    // The status drops to `stoped` before the completion is posted, so the completion may call
    // start() again. The generation test keeps an outdated set-up from overwriting the `config` of
    // a newer start.
    if (!started) {
        std::lock_guard lock(m_mutex);
        if (generation == m_generation) {
            m_status = ZebCameraCaptureStatus::stoped;
            m_lastError = error;
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, started, authorized, completion = std::move(completion)] {
            if (!started) {
                // Between the status change and this call the GUI thread may already have started
                // again with another view; clearing without the test would take that view away.
                bool current;
                {
                    std::lock_guard lock(m_mutex);
                    current = generation == m_generation;
                }
                if (current)
                    m_showView.clear();
            }
            if (completion)
                completion(started, authorized);
        },
        Qt::QueuedConnection);
}

void ZebCameraCapture::stop()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_status = ZebCameraCaptureStatus::stoped;
    }
    m_showView.clear();
    CameraSource *source = m_source.get();
    // The close waits its turn behind a running set-up, so stop() returns at once, and a start()
    // made right after it opens the camera only after this close.
    QMetaObject::invokeMethod(source, [source] { source->close(); }, Qt::QueuedConnection);
}

void ZebCameraCapture::handleFrame(const QVideoFrame &frame)
{
    // Thinning comes before the conversion, so a dropped frame costs no pixel work. The default
    // gap of 62.5 ms lets through at most 16 frames a second.
    if (!m_thinner.admit())
        return;
    const QImage image = m_source->toImage(frame);
    if (image.isNull())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_image = image;
    }
    emit imageCaptured();
    QMetaObject::invokeMethod(this, [this, image] { showImage(image); }, Qt::QueuedConnection);
}

void ZebCameraCapture::showImage(const QImage &image)
{
    // An image posted before stop() can arrive after it and finds the pointer cleared; QPointer
    // also turns null when the view is deleted.
    if (!m_showView)
        return;
    m_showView->setImage(image);
    m_showView->refresh();
}

QImage ZebCameraCapture::cgImage() const
{
    std::lock_guard lock(m_mutex);
    return m_image;
}

QString ZebCameraCapture::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

std::optional<CameraDeviceInfo> ZebCameraCapture::cameraDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_cameraDevice;
}

std::optional<CameraFormatInfo> ZebCameraCapture::chooseFormat(const QList<CameraFormatInfo> &formats,
                                                               double frameRate)
{
    QList<CameraFormatInfo> candidates;
    for (const CameraFormatInfo &format : formats) {
        if (format.maxFrameRate > 0 && !format.resolution.isEmpty()
            && CameraFrameConverter::canConvert(format.pixelFormat))
            candidates.append(format);
    }
    // The stable sort keeps the camera's own order among equals. At 15 fps, with 640x480 raw up to
    // 10, 640x480 JPEG up to 30 and 1280x720 raw up to 30, the order stays as listed, the first is
    // too slow, and the JPEG format is returned.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CameraFormatInfo &a, const CameraFormatInfo &b) {
        const int ra = presetRank(a.resolution), rb = presetRank(b.resolution);
        if (ra != rb)
            return ra < rb;
        return (a.pixelFormat == QVideoFrameFormat::Format_Jpeg) < (b.pixelFormat == QVideoFrameFormat::Format_Jpeg);
    });
    // Each format offers one range. A range that reaches the wanted rate is taken with its
    // format; a format whose range stays below it is passed over.
    for (const CameraFormatInfo &format : candidates) {
        if (format.maxFrameRate >= frameRate)
            return format;
    }
    return std::nullopt;
}
