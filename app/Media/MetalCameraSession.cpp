/*
 * Drives a camera source that lives on a worker thread and copies its frames into tightly packed
 * planes for a delegate. start() asks for access and queues setupSession(), which opens the source
 * with handleFrame() as its frame callback; handleFrame() passes each frame through planesOf() and
 * hands over the planes with a time in seconds. Failures meet in fail(), which decides from the
 * error's number whether the session's state changes before the delegate is told. The state is
 * atomic because it is written from queued work and from the access answer while state() may read
 * it elsewhere.
 */
#include "Media/MetalCameraSession.h"

#include "Media/MediaAuthorization.h"
#include "Media/QtCameraSource.h"

QString metalCameraSessionErrorDescription(MetalCameraSessionError error)
{
    switch (error) {
    case MetalCameraSessionError::noHardwareAccess:
        return QStringLiteral("Failed to get access to the hardware for a given media type");
    case MetalCameraSessionError::failedToAddCaptureInputDevice:
        return QStringLiteral("Failed to add a capture input device to the capture session");
    case MetalCameraSessionError::failedToAddCaptureOutput:
        return QStringLiteral("Failed to add a capture output data channel to the capture session");
    case MetalCameraSessionError::requestedHardwareNotFound:
        return QStringLiteral("Specified hardware is not available on this device");
    case MetalCameraSessionError::inputDeviceNotAvailable:
        return QStringLiteral("Capture input device cannot be opened, probably because it is no longer available or "
                              "because it is in use");
    case MetalCameraSessionError::captureSessionRuntimeError:
        return QStringLiteral("AVCaptureSession runtime error");
    case MetalCameraSessionError::failedToCreateTextureCache:
        return QStringLiteral("Failed to initialize texture cache");
    case MetalCameraSessionError::missingSampleBuffer:
        return QStringLiteral("No sample buffer to convert the image from");
    case MetalCameraSessionError::failedToGetImageBuffer:
        return QStringLiteral("Failed to retrieve an image buffer from camera's output sample buffer");
    case MetalCameraSessionError::failedToCreateTextureFromImage:
        return QStringLiteral("Failed to convert the frame to a Metal texture");
    case MetalCameraSessionError::failedToRetrieveTimestamp:
        return QStringLiteral("Failed to retrieve timestamp from the sample buffer");
    }
    // Reached only by a value outside the enumeration; the caller gets a null string.
    return {};
}

bool metalCameraSessionErrorStopsStreaming(MetalCameraSessionError error)
{
    // Relies on the numeric order of the enumeration: captureSessionRuntimeError (5) gives true,
    // failedToCreateTextureCache (6) gives false. An error added or renumbered is classed by its
    // number alone.
    return uint8_t(error) <= uint8_t(MetalCameraSessionError::captureSessionRuntimeError);
}

MetalCameraSession::MetalCameraSession(MetalCameraPixelFormat pixelFormat, int captureDevicePosition,
                                       MetalCameraSessionDelegate *delegate, std::unique_ptr<CameraSource> source,
                                       MediaAuthorization *authorization, QObject *parent)
    : QObject(parent), m_pixelFormat(pixelFormat), m_position(captureDevicePosition), m_delegate(delegate),
      m_source(source ? std::move(source) : std::make_unique<QtCameraSource>()),
      m_authorization(authorization ? authorization : &MediaAuthorization::standard())
{
    m_thread.setObjectName(QStringLiteral("MetalCameraSessionQueue"));
    // With the source as context object the handler runs on the source's thread, in turn with
    // set-up and stop. A runtime error that arrives before streaming or after a stop is dropped.
    connect(m_source.get(), &CameraSource::runtimeError, m_source.get(), [this](const QString &) {
        if (m_state.load() != MetalCameraSessionState::streaming)
            return;
        fail(MetalCameraSessionError::captureSessionRuntimeError);
    });
    // Moved before the thread starts; Qt refuses to move an object that has a parent, so a source
    // handed in must have none.
    m_source->moveToThread(&m_thread);
    m_thread.start();
}

MetalCameraSession::~MetalCameraSession()
{
    // Done in the destructor's body because the source, the thread and the converter its callbacks
    // use are all still alive here; members are destroyed only afterwards.
    CameraSource::closeAndReturnFrom(m_source.get(), m_thread, thread());
}

void MetalCameraSession::report(std::optional<MetalCameraSessionError> error)
{
    if (m_delegate)
        m_delegate->cameraSessionChangedState(this, m_state.load(), error);
}

void MetalCameraSession::fail(MetalCameraSessionError error)
{
    // The state is set before report() reads it, so the delegate sees error together with the
    // cause. A frame error leaves the state as it was.
    if (metalCameraSessionErrorStopsStreaming(error))
        m_state = MetalCameraSessionState::error;
    report(error);
}

void MetalCameraSession::start()
{
    // Access is asked for and the set-up posted at once; either may be reported first.
    m_authorization->requestAccess(MediaAuthorization::MediaType::video, m_source.get(), [this](bool granted) {
        if (!granted) {
            fail(MetalCameraSessionError::noHardwareAccess);
            return;
        }
        // A grant may come after the set-up has finished; it must not take a streaming session
        // back to ready or hide an error.
        const MetalCameraSessionState now = m_state.load();
        if (now == MetalCameraSessionState::streaming || now == MetalCameraSessionState::error)
            return;
        m_state = MetalCameraSessionState::ready;
        report(std::nullopt);
    });
    // Queued, so start() returns before the camera is opened. stop() posts to the same object, so
    // a start() followed by a stop() opens first and closes after.
    QMetaObject::invokeMethod(m_source.get(), [this] { setupSession(); }, Qt::QueuedConnection);
}

void MetalCameraSession::setupSession()
{
    const std::optional<CameraDeviceInfo> device = m_source->defaultDevice();
    if (!device) {
        fail(MetalCameraSessionError::requestedHardwareNotFound);
        return;
    }
    // A second start replaces the running camera instead of adding another.
    QString error;
    if (!m_source->open(*device, std::nullopt, [this](const QVideoFrame &frame) { handleFrame(frame); }, &error)) {
        fail(MetalCameraSessionError::inputDeviceNotAvailable);
        return;
    }
    m_state = MetalCameraSessionState::streaming;
    report(std::nullopt);
}

void MetalCameraSession::stop()
{
    QMetaObject::invokeMethod(
        m_source.get(),
        [this] {
            m_source->close();
            m_state = MetalCameraSessionState::stopped;
            report(std::nullopt);
        },
        Qt::QueuedConnection);
}

std::vector<CameraPlane> MetalCameraSession::planesOf(const QVideoFrame &frame, MetalCameraPixelFormat format,
                                                      CameraFrameConverter &converter,
                                                      std::optional<MetalCameraSessionError> *error)
{
    // `error` is written without a check, so callers must pass a valid pointer.
    if (!frame.isValid()) {
        *error = MetalCameraSessionError::failedToGetImageBuffer;
        return {};
    }
    const QVideoFrameFormat::PixelFormat layout =
        format == MetalCameraPixelFormat::rgb ? QVideoFrameFormat::Format_BGRA8888 : QVideoFrameFormat::Format_NV12;
    // A frame already in the wanted layout skips the conversion.
    QVideoFrame converted = frame.pixelFormat() == layout ? frame : converter.convert(frame, layout);
    if (!converted.isValid() || !converted.map(QVideoFrame::ReadOnly)) {
        *error = MetalCameraSessionError::failedToCreateTextureFromImage;
        return {};
    }
    std::vector<CameraPlane> planes;
    const QSize size = converted.size();
    // Copies line by line because a mapped line may be padded: with 640 one-byte samples in a
    // 704-byte line, 640 bytes are taken and the lines end up adjacent.
    auto copyPlane = [&](int index, QSize samples, int bytesPerSample) {
        CameraPlane plane;
        plane.size = samples;
        plane.bytesPerSample = bytesPerSample;
        plane.bytesPerLine = samples.width() * bytesPerSample;
        plane.bytes.resize(qsizetype(plane.bytesPerLine) * samples.height());
        for (int y = 0; y < samples.height(); ++y)
            memcpy(plane.bytes.data() + y * plane.bytesPerLine, converted.bits(index) + y * converted.bytesPerLine(index),
                   size_t(plane.bytesPerLine));
        planes.push_back(std::move(plane));
    };
    if (format == MetalCameraPixelFormat::rgb) {
        copyPlane(0, size, 4);
    } else {
        copyPlane(0, size, 1);
        // Rounded up so that odd sizes keep their last column and row: a 641x481 frame gives
        // 321x241 chroma samples of 2 bytes, 642 bytes a line.
        copyPlane(1, QSize((size.width() + 1) / 2, (size.height() + 1) / 2), 2);
    }
    // The planes own their bytes by now and no longer depend on the mapping.
    converted.unmap();
    return planes;
}

void MetalCameraSession::handleFrame(const QVideoFrame &frame)
{
    std::optional<MetalCameraSessionError> error;
    std::vector<CameraPlane> planes = planesOf(frame, m_pixelFormat, m_converter, &error);
    // Success gives one or two planes, so an empty result means failure. The errors planesOf()
    // sets are above 5, so the frame is lost and streaming goes on.
    if (planes.empty()) {
        fail(error.value_or(MetalCameraSessionError::failedToCreateTextureFromImage));
        return;
    }
    // Qt gives the start time in microseconds, negative when unknown; such a frame is dropped
    // although its planes are ready. A start time of 2500000 reaches the delegate as 2.5.
    if (frame.startTime() < 0) {
        fail(MetalCameraSessionError::failedToRetrieveTimestamp);
        return;
    }
    if (m_delegate)
        m_delegate->cameraSessionReceivedPlanes(this, planes, double(frame.startTime()) / 1e6);
}
