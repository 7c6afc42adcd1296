#pragma once

// Picture fixtures. They need Qt Gui, which only the application's tests link.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

#include <gtest/gtest.h>

namespace TestImages {

// The bytes of `image` in `format`, as a server answers them or a file holds them; a picture
// that cannot be written fails the test.
inline QByteArray encoded(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// A PNG of the given size in one colour.
inline QByteArray solidPng(QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image);
}

} // namespace TestImages
