#pragma once

// The live window with a publisher of the engine's tone microphones, for the tests of what it
// publishes: the publisher is made when a test asks for it and goes with the test.

#include "LiveWindowTestKit.h"

#include "../Media/PusherTestKit.h"
#include "Media/MediaAuthorization.h"
#include "Media/ToneAudioDeviceProvider.h"

#include <QColor>
#include <QImage>

// The mean colour of a picture.
inline QColor meanColor(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(rgb.width()) * rgb.height();
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

class LivePublishWindowTest : public LiveWindowTest
{
protected:
    void TearDown() override
    {
        if (pusher)
            pusher->teardown();
        pusher.reset();
        LiveWindowTest::TearDown();
    }

    void makePusher()
    {
        pusher = std::make_unique<ZebRtmpPusher>(devices);
        pusher->setDelegate(&recorder);
        pusher->setup();
    }

    std::shared_ptr<ToneAudioDeviceProvider> devices = std::make_shared<ToneAudioDeviceProvider>();
    RecordingDelegate recorder;
    std::unique_ptr<ZebRtmpPusher> pusher;
    MediaAuthorization authorization;
};
