#pragma once

#include "Course/ZebCourseModel.h"
#include "Vector/ZebWbVecFile.h"
#include "Vector/ZebWbVecSwitchPage.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The image files a course keeps in its folder, the course's share link and the cache of
// the link's QR picture. All of it works on the GUI thread.
//
//   <course folder>/snap/<WBID>/<page>.jpg   snapshot of a board page (page counted from 1)
//   <course folder>/image/<vector ID>.png|.jpg|.gif   a picture placed on the board
class ZebCourseWBImageManager
{
public:
    ZebCourseWBImageManager() = delete;
};

// The snapshot file of a page; its folder is made. None when the course folder or the
// snapshot folder cannot be made.
std::optional<QString> snapshotPath(const ZebCourseModel &course, const ZebWbVecSwitchPage &page);
// The page's snapshot when its file exists and reads as a picture.
std::optional<QImage> loadSnapshot(const ZebCourseModel &course, const ZebWbVecSwitchPage &page);

// The folder of the course's placed pictures (the board's image layer reads only there);
// made when missing. None when it cannot be made.
std::optional<QString> insertedImageFolder(const ZebCourseModel &course);

// Keeps a picture placed on the board in the course's image folder, named after the
// vector's ID, and points the vector's `url` at the file. The format is read from the bytes:
// PNG, GIF and JPEG keep their bytes; any other picture is stored as PNG when it has
// transparency, else as JPEG, so that the name always matches the bytes. Answers the
// decoded picture, or none, with the vector unchanged, when the bytes are no picture (or
// too large), the ID is not a plain file name, or the file cannot be written: the caller
// then tells the user and stores no vector.
std::optional<QImage> saveInsertedImage(const ZebCourseModel &course, ZebWbVecFile &vector, const QByteArray &data);

// The address viewers open to watch the course: none without a signed-in user; the
// course's own `shareUrl` when it has at least 5 characters; else
// "<web host>/?#/course/pre/live/<uID>/<roomID>".
std::optional<QString> courseShareLink(const ZebCourseModel &course);
// The QR picture of the share link held in the image cache, or none.
std::optional<QImage> cachedShareQRCode(const ZebCourseModel &course);
// Keeps the QR picture under the share link (memory and disk); without a link nothing.
void cacheShareQRCode(const QImage &image, const ZebCourseModel &course);
