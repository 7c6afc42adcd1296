/*
 * Maps file names to upload kinds and kinds back to text. A name is matched by its ending against
 * one table, first as written and then in lower case, and a switch gives the text for a kind.
 */
#include "Shell/Upload/ZebUploadFileType.h"

#include <array>
#include <utility>

static std::optional<ZebUploadFileType> bySuffix(const QString &name)
{
    // Two endings share the jpg kind, so "a.jpeg" comes back as the text "jpg". No ending here is
    // the tail of another, so the order of the rows does not affect the result.
    static const std::array<std::pair<const char *, ZebUploadFileType>, 8> suffixes{{
        {".pdf", ZebUploadFileType::pdf},
        {".jpg", ZebUploadFileType::jpg},
        {".jpeg", ZebUploadFileType::jpg},
        {".png", ZebUploadFileType::png},
        {".mp4", ZebUploadFileType::mp4},
        {".txt", ZebUploadFileType::txt},
        {".zip", ZebUploadFileType::zip},
        {".tar.gz", ZebUploadFileType::gtar},
    }};
    for (const auto &[suffix, type] : suffixes) {
        if (name.endsWith(QLatin1String(suffix)))
            return type;
    }
    return std::nullopt;
}

std::optional<ZebUploadFileType> ZebUploadFileTypeInit(const QString &fileName)
{
    if (const auto type = bySuffix(fileName))
        return type;
    // The comparison is case-sensitive, so "SCAN.PDF" matches only on this second pass.
    return bySuffix(fileName.toLower());
}

QString ZebUploadFileTypeText(ZebUploadFileType type)
{
    switch (type) {
    case ZebUploadFileType::pdf: return QStringLiteral("pdf");
    case ZebUploadFileType::jpg: return QStringLiteral("jpg");
    case ZebUploadFileType::png: return QStringLiteral("png");
    case ZebUploadFileType::mp4: return QStringLiteral("mp4");
    case ZebUploadFileType::txt: return QStringLiteral("txt");
    case ZebUploadFileType::zip: return QStringLiteral("zip");
    case ZebUploadFileType::gtar: return QStringLiteral("tar.gz");
    }
    // Reached only by a value cast from outside the enum.
    return QString();
}
