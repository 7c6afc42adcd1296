#pragma once

#include <QString>

#include <optional>

// The kinds of files that go to object storage.
enum class ZebUploadFileType : int { pdf, jpg, png, mp4, txt, zip, gtar };

// The kind named by a file name's suffix (".pdf", ".jpg"/".jpeg", ".png", ".mp4", ".txt",
// ".zip", ".tar.gz"; as written or in lower case); none for any other name.
std::optional<ZebUploadFileType> ZebUploadFileTypeInit(const QString &fileName);

// The kind as the service's `type` text: "pdf", "jpg", "png", "mp4", "txt", "zip", "tar.gz".
QString ZebUploadFileTypeText(ZebUploadFileType type);
