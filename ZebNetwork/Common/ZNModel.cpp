#include "ZNModel.h"

#include "PlistCodec.h"

namespace ZNModelFile {

bool write(const QString &path, const QJsonObject &json, QString *error)
{
    return PlistCodec::writeFile(path, json.toVariantMap(), error);
}

std::optional<QJsonObject> read(const QString &path, QString *error)
{
    const std::optional<QVariant> value = PlistCodec::readFile(path, error);
    if (!value)
        return std::nullopt;
    if (value->typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("%1 does not hold a dictionary").arg(path);
        return std::nullopt;
    }
    return QJsonObject::fromVariantMap(value->toMap());
}

} // namespace ZNModelFile
