#include "Media/ZebRtmpPusher.h"

#include "Media/AudioDeviceProvider.h"
#include "Media/FfmpegOnDemand.h"
#include "Media/FfmpegLog.h"
#include "Common/NotificationCenter.h"
#include "Media/PublishConfig.h"
#include "Media/MediaModule.h"
#include "Media/PublishLog.h"
#include "Media/RtmpConnection.h"
#include "Media/RtmpStream.h"
#include "Shell/ZebNotificationNames.h"
#include "Media/ZebRtmpPusherDelegate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

QPointer<ZebRtmpPusher> &currentPusher()
{
    static QPointer<ZebRtmpPusher> pusher;
    return pusher;
}

// 12.2 builds a second: a little above the encoder's 12, so that a late frame now and then
// still leaves it 12 a second.
constexpr double frameSpacing = 1.0 / 12.2;

} // namespace

ZebRtmpPusher::ZebRtmpPusher(std::shared_ptr<AudioDeviceProvider> devices, QObject *parent)
    : QObject(parent),
      m_devices(devices ? std::move(devices) : std::shared_ptr<AudioDeviceProvider>(MediaModule::audioDevices())),
      m_rtmpConnection(std::make_unique<RtmpConnection>()),
      m_rtmpStream(std::make_unique<RtmpStream>(m_rtmpConnection.get())),
      m_connectTimeoutMs(PublishConfig::connectTimeoutMs),
      m_audioCheckIntervalMs(PublishConfig::audioCheckIntervalMs)
{
    m_conversionQueue.setMaxThreadCount(1);
    currentPusher() = this;
    // The stream's frame rate is the network-quality tick.
    connect(m_rtmpStream.get(), &RtmpStream::currentFPSChanged, this, &ZebRtmpPusher::onStreamFpsChanged);
    connect(m_rtmpStream.get(), &RtmpStream::microphoneFailed, this, &ZebRtmpPusher::onMicrophoneFailed);
}

ZebRtmpPusher::~ZebRtmpPusher()
{
    m_audioProbe.reset(); // says nothing more once stopped
    m_conversionQueue.waitForDone();
    m_rtmpStream->setDelegate(nullptr);
    m_rtmpStream->close();
    m_rtmpConnection->close();
}

ZebRtmpPusher *ZebRtmpPusher::current()
{
    return currentPusher().data();
}

double ZebRtmpPusher::mediaTime()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Offset by one second so that a real time is never 0, the fields' "never" value.
    return 1.0 + double(clock.nsecsElapsed()) / 1e9;
}

ZebRtmpPusherDelegate *ZebRtmpPusher::delegate() const
{
    return m_delegateObject ? m_delegate : nullptr;
}

void ZebRtmpPusher::setDelegate(ZebRtmpPusherDelegate *delegate)
{
    auto *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegate = object ? delegate : nullptr;
}

QString ZebRtmpPusher::stateName(PublishState state)
{
    switch (state) {
    case PublishState::stop:
        return QStringLiteral("stop");
    case PublishState::failed:
        return QStringLiteral("failed");
    case PublishState::connect:
        return QStringLiteral("connect");
    case PublishState::start:
        return QStringLiteral("start");
    }
    return QString();
}

void ZebRtmpPusher::setCourse(const ZebCourseModelPtr &course)
{
    m_course = course;
    parsePublishUrl();
}

std::optional<ZebRtmpPusher::PublishAddress> ZebRtmpPusher::splitPublishUrl(const std::optional<QString> &publishUrl)
{
    if (!publishUrl)
        return std::nullopt;
    const QStringList parts = publishUrl->split(QStringLiteral("/live/"));
    if (parts.size() != 2)
        return std::nullopt;
    return PublishAddress{parts[0] + QStringLiteral("/live"), parts[1]};
}

void ZebRtmpPusher::parsePublishUrl()
{
    const auto address = splitPublishUrl(m_course ? std::optional<QString>(m_course->publishUrl) : std::nullopt);
    m_rtmpUrl = address ? std::optional<QString>(address->rtmpUrl) : std::nullopt;
    m_rtmpKey = address ? std::optional<QString>(address->rtmpKey) : std::nullopt;
}

void ZebRtmpPusher::setup()
{
    // The first publish would otherwise load the encoders' libraries on its way to the server.
    QThreadPool::globalInstance()->start([] { preloadFfmpeg(); });
    m_audioList = m_devices->audioDevices();
    if (const auto device = m_devices->defaultAudioDevice()) {
        if (std::unique_ptr<AudioInput> input = m_devices->createInput(*device)) {
            m_currentAudioDevice = device;
            m_rtmpStream->attachAudio(std::move(input));
        } else {
            qCWarning(lcPublish).noquote() << QStringLiteral("the microphone cannot be opened: ") + device->localizedName;
            m_unopenedAudioID = device->uniqueID;
        }
    }
    startAudioCheckTimer(true);

    m_rtmpConnection->addEventListener(RtmpEvent::rtmpStatus, this,
                                       [this](const RtmpEvent &e) { rtmpStatusHandler(e); });
    for (const QString &type : {RtmpEvent::event, RtmpEvent::ioError, RtmpEvent::sync})
        m_rtmpConnection->addEventListener(type, this, [this](const RtmpEvent &e) { eventHandler(e); });
    for (const QString &type : {RtmpEvent::event, RtmpEvent::rtmpStatus})
        m_rtmpStream->addEventListener(type, this, [this](const RtmpEvent &e) { pusherStatusHandler(e); });
    m_rtmpStream->setDelegate(this);
}

void ZebRtmpPusher::teardown()
{
    setDelegate(nullptr);
    for (const QString &type : {RtmpEvent::rtmpStatus, RtmpEvent::event, RtmpEvent::ioError, RtmpEvent::sync})
        m_rtmpConnection->removeEventListener(type, this);
    stop(false);
    m_reconnectType = ReconnectType::none;
    startAudioCheckTimer(false);
}

void ZebRtmpPusher::setState(PublishState state)
{
    m_state = state;
    qCInfo(lcPublish).noquote() << QStringLiteral("ZebRtmpPusher state: ") + stateName(state);
    // The report carries the value assigned now, so each assignment is reported as made.
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            if (ZebRtmpPusherDelegate *d = delegate())
                d->rtmp(this, state);
        },
        Qt::QueuedConnection);
}

void ZebRtmpPusher::publish(QWidget *captureWindow, QWidget *captureView)
{
    qCInfo(lcPublish).noquote() << QStringLiteral("click state ") + stateName(m_state);
    if (m_state == PublishState::connect || m_state == PublishState::start) {
        qCInfo(lcPublish).noquote() << QStringLiteral("推流进行中");
        return;
    }
    std::unique_ptr<AudioInput> probe = reopenFailedAudioDevice();
    if (m_currentAudioDevice) {
        m_rtmpStream->setCaptureSettings(RtmpCaptureSettings{m_videoFps});
        m_rtmpStream->setAudioSettings(RtmpAudioSettings{PublishConfig::audioSampleRate, PublishConfig::audioBitRate, false});
        RtmpVideoSettings video;
        video.width = m_videoSize.width();
        video.height = m_videoSize.height();
        video.bitRate = PublishConfig::videoBitRate;
        video.hardwareEncoderEnabled = true;
        video.maxKeyFrameIntervalDuration = PublishConfig::maxKeyFrameIntervalSeconds;
        m_rtmpStream->setVideoSettings(video);
    }
    if (m_currentAudioDevice && m_rtmpUrl) {
        m_captureWindow = captureWindow;
        m_captureView = captureView;
        setState(PublishState::connect);
        if (probe)
            awaitSound(std::move(probe));
        else
            connectToServer();
        return;
    }
    if (!m_currentAudioDevice)
        qCWarning(lcPublish).noquote() << QStringLiteral("no microphone");
    else
        qCWarning(lcPublish).noquote() << QStringLiteral("no publishing address");
    m_reconnectType = ReconnectType::none;
    // Reported as failed whatever the state was before.
    endPublish(true);
}

void ZebRtmpPusher::connectToServer()
{
    startConnectTimer(true);
    m_rtmpConnection->connectTo(*m_rtmpUrl, m_rtmpKey.value_or(QString()), QStringLiteral("live"));
    qCInfo(lcPublish).noquote() << QStringLiteral("connect ") + FfmpegLog::loggableUrl(*m_rtmpUrl);
}

void ZebRtmpPusher::awaitSound(std::unique_ptr<AudioInput> input)
{
    qCInfo(lcPublish).noquote()
        << QStringLiteral("the microphone is opened again; the publish connects once it captures");
    const quint64 probe = ++m_audioProbes;
    m_audioProbe = std::move(input);
    // Said on the GUI thread; the input says nothing once it is stopped, which the pusher does
    // before it goes.
    const auto tell = [this, probe](const std::optional<QString> &failure) {
        QMetaObject::invokeMethod(this, [this, probe, failure] { soundAwaited(probe, failure); }, Qt::QueuedConnection);
    };
    auto heard = std::make_shared<std::atomic<bool>>(false);
    const bool started = m_audioProbe->start(
        PublishConfig::audioSampleRate,
        [heard, tell](const float *, int count, AudioInput::Clock::time_point) {
            if (count > 0 && !heard->exchange(true))
                tell(std::nullopt);
        },
        [tell](const QString &reason) { tell(reason); });
    if (!started)
        tell(QStringLiteral("the microphone did not start"));
}

void ZebRtmpPusher::soundAwaited(quint64 probe, const std::optional<QString> &failure)
{
    if (probe != m_audioProbes || !m_audioProbe || m_state != PublishState::connect)
        return; // the publish it was for has ended
    std::unique_ptr<AudioInput> input = std::move(m_audioProbe);
    input->stop();
    if (failure) {
        onMicrophoneFailed(*failure);
        return;
    }
    qCInfo(lcPublish).noquote() << QStringLiteral("the microphone captures again");
    m_audioInputFailed = false;
    // The stream starts it again as it publishes.
    m_rtmpStream->attachAudio(std::move(input));
    connectToServer();
}

void ZebRtmpPusher::startConnectTimer(bool start)
{
    replaceTimerLater(m_connectTimer, start, m_connectTimeoutMs, true, [this] {
        if (m_state != PublishState::connect)
            return;
        qCWarning(lcPublish).noquote() << QStringLiteral("connect timed out");
        m_reconnectType = ReconnectType::none;
        stop(true);
    });
}

void ZebRtmpPusher::replaceTimerLater(QPointer<QTimer> &timer, bool start, int intervalMs, bool singleShot,
                                      std::function<void()> onTimeout)
{
    // Always on a later turn of the GUI thread, so starts and cancels keep their order
    // whatever thread asked.
    QMetaObject::invokeMethod(
        this,
        [this, &timer, start, intervalMs, singleShot, onTimeout = std::move(onTimeout)] {
            delete timer;
            if (!start)
                return;
            timer = new QTimer(this);
            timer->setSingleShot(singleShot);
            timer->setInterval(intervalMs);
            connect(timer, &QTimer::timeout, this, onTimeout);
            timer->start();
        },
        Qt::QueuedConnection);
}

void ZebRtmpPusher::stop(bool isFailed)
{
    qCInfo(lcPublish).noquote() << QStringLiteral("stop in state ") + stateName(m_state);
    if (m_state == PublishState::connect || m_state == PublishState::start) {
        endPublish(isFailed);
        return;
    }
    startConnectTimer(false);
    startFrameCapture(false);
}

void ZebRtmpPusher::endPublish(bool isFailed)
{
    setState(isFailed ? PublishState::failed : PublishState::stop);
    m_audioProbe.reset();
    m_rtmpStream->close();
    m_rtmpConnection->close();
    startConnectTimer(false);
    startFrameCapture(false);
}

void ZebRtmpPusher::logEvent(const RtmpEvent &event)
{
    QString text;
    if (event.data.canConvert<QVariantMap>() && event.data.typeId() == QMetaType::QVariantMap) {
        text = QStringLiteral("event ") + event.type + QLatin1Char(' ')
               + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(event.data.toMap())).toJson(QJsonDocument::Compact));
    } else {
        text = QStringLiteral("event ") + event.type + QLatin1Char(' ') + event.data.toString();
    }
    qCInfo(lcPublish).noquote() << FfmpegLog::redact(text);
}

void ZebRtmpPusher::eventHandler(const RtmpEvent &event)
{
    logEvent(event);
}

void ZebRtmpPusher::pusherStatusHandler(const RtmpEvent &event)
{
    logEvent(event);
}

void ZebRtmpPusher::rtmpStatusHandler(const RtmpEvent &event)
{
    if (event.data.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant codeValue = event.data.toMap().value(QStringLiteral("code"));
    if (codeValue.typeId() != QMetaType::QString)
        return;
    const QString code = codeValue.toString();
    qCInfo(lcPublish).noquote() << QStringLiteral("connection status ") + FfmpegLog::redact(code);

    if (code == RtmpStatusCode::connectSuccess) {
        // Only a connect under way can succeed; a late answer after a stop or a time-out
        // must not start a publish that nobody asked for any more.
        if (m_state != PublishState::connect) {
            qCInfo(lcPublish).noquote() << QStringLiteral("ignored in state ") + stateName(m_state);
            return;
        }
        if (!m_rtmpKey) {
            m_reconnectType = ReconnectType::none;
            stop(true);
            return;
        }
        setState(PublishState::start);
        m_reconnectType = ReconnectType::none;
        m_captureVideoCount = 0;
        m_startTs = mediaTime();
        startConnectTimer(false);
        m_rtmpStream->publish();
        captureFrame();
        startFrameCapture(true);
        qCInfo(lcPublish).noquote() << QStringLiteral("publish");
        return;
    }
    if (code == RtmpStatusCode::connectAppShutdown || code == RtmpStatusCode::connectClosed
        || code == RtmpStatusCode::connectFailed || code == RtmpStatusCode::connectRejected) {
        if (m_state == PublishState::stop || m_state == PublishState::failed)
            return;
        if (m_state == PublishState::start && m_reconnectType == ReconnectType::none)
            m_reconnectType = ReconnectType::network;
        else
            m_reconnectType = ReconnectType::none;
        stop(true);
    }
}

void ZebRtmpPusher::startFrameCapture(bool start)
{
    if (!start) {
        delete m_frameClock;
        return;
    }
    if (m_frameClock)
        return;
    // Aimed at each frame's time rather than ticking: a tick rounded to a display refresh
    // yields a frame every fifth or sixth tick, short of the rate by several percent.
    m_frameClock = new QTimer(this);
    m_frameClock->setTimerType(Qt::PreciseTimer);
    m_frameClock->setSingleShot(true);
    connect(m_frameClock, &QTimer::timeout, this, &ZebRtmpPusher::frameDue);
    m_nextFrameAt = mediaTime() + frameSpacing;
    scheduleNextFrame();
}

void ZebRtmpPusher::scheduleNextFrame()
{
    if (!m_frameClock)
        return;
    const double wait = m_nextFrameAt - mediaTime();
    m_frameClock->start(std::max(0, int(std::ceil(wait * 1000.0))));
}

void ZebRtmpPusher::frameDue()
{
    const double now = mediaTime();
    if (!m_isGenarateImage.load()) {
        m_isGenarateImage = true;
        buildFrame();
    }
    // The next frame's time follows from this one's, so the rate does not drift with late
    // wake-ups; after a long stall (a busy machine) the clock starts again from now instead
    // of catching up in a burst.
    m_nextFrameAt += frameSpacing;
    if (m_nextFrameAt < now)
        m_nextFrameAt = now + frameSpacing;
    scheduleNextFrame();
}

void ZebRtmpPusher::captureFrame()
{
    const double now = mediaTime();
    if (m_isGenarateImage.load() || now - m_lastImageDate.load() < frameSpacing)
        return;
    m_isGenarateImage = true;
    QMetaObject::invokeMethod(this, [this] { buildFrame(); }, Qt::QueuedConnection);
}

void ZebRtmpPusher::buildFrame()
{
    const double time = mediaTime();
    m_lastImageDate = time;
    const QImage image = m_frameSource ? m_frameSource() : QImage();
    if (image.isNull()) {
        m_isGenarateImage = false;
        return;
    }
    m_conversionQueue.start([this, image, time] { appendFrame(image, time); });
}

void ZebRtmpPusher::appendFrame(const QImage &image, double time)
{
    if (!image.isNull()) {
        const auto ptsMs = qint64(std::llround((time - m_startTs.load()) * 1000.0));
        m_rtmpStream->appendVideoFrame(image, ptsMs);
        ++m_captureVideoCount;
    }
    QMetaObject::invokeMethod(
        this,
        [this, time] {
            if (ZebRtmpPusherDelegate *d = delegate())
                d->rtmp(this, time - m_startTs.load());
        },
        Qt::QueuedConnection);
    m_isGenarateImage = false;
}

void ZebRtmpPusher::syncStartTime(double audioTime)
{
    if (audioTime <= 0)
        return;
    const double now = mediaTime();
    if (std::fabs((now - m_startTs.load()) - audioTime) > 0.1)
        m_startTs = now - audioTime;
}

void ZebRtmpPusher::rtmpStreamDidOutputAudio(RtmpStream *, double presentationSeconds)
{
    syncStartTime(presentationSeconds);
}

ZebRtmpPusher::NetworkStatus ZebRtmpPusher::networkStatusFor(unsigned streamFps, int realVideoFps)
{
    const double ratio = double(streamFps) / double(realVideoFps);
    if (std::isnan(ratio) || std::isinf(ratio))
        return NetworkStatus::excellent;
    if (ratio <= 0.4)
        return NetworkStatus::bad;
    if (ratio <= 0.6)
        return NetworkStatus::medium;
    if (ratio <= 0.8)
        return NetworkStatus::good;
    return NetworkStatus::excellent;
}

void ZebRtmpPusher::onStreamFpsChanged(unsigned fps)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    m_realVideoFps = m_captureVideoCount.exchange(0);
    const NetworkStatus status = networkStatusFor(fps, m_realVideoFps);
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            if (ZebRtmpPusherDelegate *d = delegate())
                d->rtmp(this, status);
        },
        Qt::QueuedConnection);
}

void ZebRtmpPusher::onMicrophoneFailed(const QString &reason)
{
    // A microphone that does not capture gives no live: the live does not go on silent as if it
    // were healthy, so the publish ends as failed, and the failed capture is let go at once (the
    // stream waits for no more of its sound).
    qCWarning(lcPublish).noquote() << QStringLiteral("the microphone does not capture (%1): ").arg(reason)
                                          + (m_currentAudioDevice ? m_currentAudioDevice->localizedName : QString());
    const QList<AudioDeviceInfo> devices = m_devices->audioDevices();
    const bool listed = m_currentAudioDevice
                        && std::any_of(devices.begin(), devices.end(), [this](const AudioDeviceInfo &d) {
                               return d.uniqueID == m_currentAudioDevice->uniqueID;
                           });
    m_rtmpStream->attachAudio(nullptr);
    const bool publishing = m_state == PublishState::connect || m_state == PublishState::start;
    if (publishing) {
        m_reconnectType = ReconnectType::none;
        stop(true);
    }
    if (listed) {
        // Still listed, it is still the microphone: its capture stalled (a sound server too busy
        // to answer, a suspended source), which passes. The live's next publish opens it anew and
        // connects once it captures: a microphone that keeps failing is tried no more often than
        // the live publishes again, and the live never runs on while it gives nothing.
        m_audioInputFailed = true;
    } else {
        // Gone from the list: the system's microphone is taken at once, as the watch would at
        // its next tick, so that the live is told of no microphone only while none is listed.
        m_currentAudioDevice = std::nullopt;
        m_audioInputFailed = false;
        switchAudioDevice(m_devices->defaultAudioDevice(), devices);
        NotificationCenter::defaultCenter().post(ZebNotificationRtmpPusherAudioChanged);
    }
    // The live waits for its microphone, not for the network (read with the failure's report,
    // which comes later on the GUI thread).
    if (publishing && m_currentAudioDevice)
        m_reconnectType = ReconnectType::audioChanged;
}

std::unique_ptr<AudioInput> ZebRtmpPusher::reopenFailedAudioDevice()
{
    if (!m_audioInputFailed || !m_currentAudioDevice)
        return nullptr;
    std::unique_ptr<AudioInput> input = m_devices->createInput(*m_currentAudioDevice);
    if (!input) {
        qCWarning(lcPublish).noquote()
            << QStringLiteral("the microphone cannot be opened: ") + m_currentAudioDevice->localizedName;
        m_unopenedAudioID = m_currentAudioDevice->uniqueID;
        m_currentAudioDevice = std::nullopt;
        m_audioInputFailed = false;
        NotificationCenter::defaultCenter().post(ZebNotificationRtmpPusherAudioChanged);
    }
    return input;
}

void ZebRtmpPusher::startAudioCheckTimer(bool start)
{
    replaceTimerLater(m_checkAudioTimer, start, m_audioCheckIntervalMs, false, [this] { checkAudioDevices(); });
}

void ZebRtmpPusher::checkAudioDevices()
{
    const QList<AudioDeviceInfo> devices = m_devices->audioDevices();
    bool found = false;
    if (m_currentAudioDevice) {
        for (const AudioDeviceInfo &device : devices)
            found = found || device.uniqueID == m_currentAudioDevice->uniqueID;
    }
    // The microphone is replaced only once it has left the list. One whose capture failed stays
    // while it is listed, and the watch never opens it: the next publish does, so a microphone
    // that keeps failing is tried no more often than the live publishes again.
    if (!found) {
        switchAudioDevice(m_devices->defaultAudioDevice(), devices);
        NotificationCenter::defaultCenter().post(ZebNotificationRtmpPusherAudioChanged);
    }
    if (devices.size() != m_audioList.size()) {
        m_audioList = devices;
        NotificationCenter::defaultCenter().post(ZebNotificationRtmpPusherAudioCountChanged);
    }
}

void ZebRtmpPusher::setAudioDevice(const std::optional<AudioDeviceInfo> &device)
{
    // Whoever asked learns from the notification that the microphone is not the one asked for.
    if (!switchAudioDevice(device, m_devices->audioDevices()))
        NotificationCenter::defaultCenter().post(ZebNotificationRtmpPusherAudioChanged);
}

bool ZebRtmpPusher::switchAudioDevice(const std::optional<AudioDeviceInfo> &device, const QList<AudioDeviceInfo> &present)
{
    if (AudioDeviceInfo::sameDevice(device, m_currentAudioDevice))
        return true;
    std::unique_ptr<AudioInput> input = device ? m_devices->createInput(*device) : nullptr;
    std::optional<AudioDeviceInfo> taken = device;
    if (device && !input) {
        // Said once per device: the watch asks again every tick.
        if (m_unopenedAudioID != device->uniqueID)
            qCWarning(lcPublish).noquote() << QStringLiteral("the microphone cannot be opened: ") + device->localizedName;
        m_unopenedAudioID = device->uniqueID;
        // A device that cannot be opened is never current. The current one stays while it is
        // still there; one that has gone is let go too, so nobody publishes silence from it.
        const bool currentPresent =
            m_currentAudioDevice && std::any_of(present.begin(), present.end(), [this](const AudioDeviceInfo &d) {
                return d.uniqueID == m_currentAudioDevice->uniqueID;
            });
        if (currentPresent || !m_currentAudioDevice)
            return false;
        taken = std::nullopt;
    }
    if (input)
        m_unopenedAudioID.clear();
    m_currentAudioDevice = taken;
    m_audioInputFailed = false;
    m_rtmpStream->attachAudio(std::move(input));
    if (m_state == PublishState::connect || m_state == PublishState::start) {
        m_reconnectType = ReconnectType::audioChanged;
        stop(true);
    }
    return taken.has_value() || !device;
}
