/*
 * Fetches a course's QR picture and decodes it within fixed limits. fetchMiniProgramQrcode asks by
 * room id, takes the base64 text under "v" and "data" in the answer and passes it to
 * decodeQrcodeData. Success and failure both end in finish, which hands the completion an image or
 * nullopt.
 */
#include "Live/ZebMiniProgramQrcode.h"

#include "APIHelper/ZNAPIHelper.h"
#include "Kit/ZebToastView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>

#include <memory>

namespace {

// Applies to the bytes after base64 decoding; kMaxQrSide limits width and height separately, in
// pixels.
constexpr qsizetype kMaxQrBytes = 2 * 1024 * 1024;
constexpr int kMaxQrSide = 4096;
const char *const kBadAnswer = "获取小程序码错误";

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
        || c == '=';
}

} // namespace

std::optional<QImage> decodeQrcodeData(const QString &data)
{
    QByteArray text = data.toLatin1();
    // Line breaks and spaces are dropped first, because the strict decoding below would fail on
    // them.
    text.removeIf([](char c) { return !isBase64Character(c); });
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kMaxQrBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(decoded.decoded);
    buffer.open(QIODevice::ReadOnly);
    // Only the formats a QR picture comes in, read by that format's own decoder.
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format != "png" && format != "jpeg" && format != "gif")
        return std::nullopt;
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // The unit is megabytes: 4096 x 4096 pixels at 4 bytes each come to exactly 64. The setting is
    // static in Qt, so it holds for other image readers in the program too.
    reader.setAllocationLimit(64);
    // Asks for the dimensions before the pixels are decoded, so an oversized picture is refused
    // without allocating its image.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxQrSide || size.height() > kMaxQrSide)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

void fetchMiniProgramQrcode(QObject *window, const ZebCourseModel &course,
                            std::function<void(const std::optional<QImage> &image)> completion)
{
    // Exactly once, queued on the GUI thread.
    auto finish = [completion = std::move(completion)](const std::optional<QImage> &image) {
        // Queued on the application object, so the completion does not run inside the caller's own
        // call and does not depend on window.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [completion, image] {
                if (completion)
                    completion(image);
            },
            Qt::QueuedConnection);
    };
    if (course.roomID <= 0) { // nothing to ask about: the same as no answer
        finish(std::nullopt);
        return;
    }
    QPointer<QObject> receiver(window);
    ZNAPIHelper::courseGetMiniPragmQrcodeWithRoomID(
        static_cast<quint64>(course.roomID), 150,
        [finish, receiver](const ZNRequestItem &, bool, const QVariantMap &message) {
            const QVariant v = message.value(QStringLiteral("v"));
            const QVariant data = v.typeId() == QMetaType::QVariantMap ? v.toMap().value(QStringLiteral("data")) : QVariant();
            if (data.typeId() != QMetaType::QString || data.toString().isEmpty()) {
                // If the window is gone only the message is skipped; the completion is still told.
                if (receiver)
                    showMessage(receiver, QString::fromUtf8(kBadAnswer), false, 3);
                finish(std::nullopt);
                return;
            }
            finish(decodeQrcodeData(data.toString()));
        },
        [finish](const ZNRequestItem &) { finish(std::nullopt); });
}
