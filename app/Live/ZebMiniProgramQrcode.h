#pragma once

#include "Course/ZebCourseModel.h"

#include <QImage>

#include <functional>
#include <optional>

class QObject;

// Asks the service for the QR picture that opens the course's page in the mini program
// (150 wide). The completion runs exactly once, on the GUI thread and never before this
// call returns: with the picture, or with none. An answer without a picture text shows the
// toast "获取小程序码错误" on `window` first; a text that is no Base64 picture (PNG, JPEG or
// GIF within the size caps) and a time-out give none without a toast.
void fetchMiniProgramQrcode(QObject *window, const ZebCourseModel &course,
                            std::function<void(const std::optional<QImage> &image)> completion);

// The picture in a "data" text of the answer: Base64 (characters outside its alphabet
// ignored) of a PNG, JPEG or GIF of at most 2 MB and 4096 pixels a side; none otherwise.
std::optional<QImage> decodeQrcodeData(const QString &data);
