#pragma once

#include "Media/FrameThinner.h"
#include "Media/ZebCameraCapture.h"

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>

// Receives captured frames and shows each kept one as the picture of a layer (a label), at
// most one frame per 1000/22.5 ms. Only 32-bit BGRA and ARGB frames are shown. Nothing in
// the application creates one, and no capture feeds it yet: frames come from whoever calls
// captureOutput().
class ZebScreenCapture : public QObject
{
    Q_OBJECT
public:
    explicit ZebScreenCapture(QObject *parent = nullptr);

    QLabel *layer() const { return m_layer; }
    void setLayer(QLabel *layer) { m_layer = layer; }
    double captureGap() const { return m_thinner.gapMs(); }
    ZebCameraCaptureStatus status() const { return m_status; }
    double frameRate() const { return m_frameRate; }
    void setThinningClock(FrameThinner::Clock clock) { m_thinner.setClock(std::move(clock)); }

    // One frame, from any thread; the layer is updated on the GUI thread.
    void captureOutput(const QVideoFrame &frame);

private:
    QPointer<QLabel> m_layer;
    FrameThinner m_thinner{1000.0 / 22.5, false};
    ZebCameraCaptureStatus m_status = ZebCameraCaptureStatus::stoped;
    double m_frameRate = 15.0;
};
