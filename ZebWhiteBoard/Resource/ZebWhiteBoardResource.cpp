#include "ZebWhiteBoardResource.h"

#include "ZWBFields.h"

#include <QHash>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

QString ZebWhiteBoardResource::title() const { return m_title.value_or(u"白板"_s); }

ZebResourceType ZebWhiteBoardResource::getResourceType() const
{
    // The extension of the last path component, as a file name's extension.
    const QString name = m_fileUrl.mid(m_fileUrl.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return ZebResourceType::whiteBoard;
    const QString extension = name.mid(dot + 1).toLower();
    if (extension.contains("ppt"_L1))
        return ZebResourceType::ppt;
    if (extension.contains("pdf"_L1))
        return ZebResourceType::pdf;
    return ZebResourceType::whiteBoard;
}

ZebWhiteBoardResource ZebWhiteBoardResource::fromDictionary(const QVariantMap &record)
{
    ZebWhiteBoardResource r;
    ZWBFields::read(record, "WBID"_L1, r.m_WBID);
    ZWBFields::read(record, "fileID"_L1, r.m_fileID);
    ZWBFields::read(record, "fileUrl"_L1, r.m_fileUrl);
    ZWBFields::read(record, "id"_L1, r.m_id);
    std::optional<QVariantList> images;
    ZWBFields::read(record, "images"_L1, images);
    if (images) {
        for (const QVariant &image : *images) {
            if (image.typeId() == QMetaType::QVariantMap)
                r.m_images.append(ZebImageResource::fromDictionary(image.toMap()));
        }
    }
    ZWBFields::read(record, "title"_L1, r.m_title);
    ZWBFields::read(record, "filesize"_L1, r.m_filesize);
    ZWBFields::read(record, "size"_L1, r.m_size);
    ZWBFields::read(record, "totalPage"_L1, r.m_totalPage);
    ZWBFields::read(record, "width"_L1, r.m_width);
    ZWBFields::read(record, "height"_L1, r.m_height);
    return r;
}

ZebWhiteBoardResource ZebWhiteBoardResource::fromJson(const QJsonObject &record)
{
    return fromDictionary(record.toVariantMap());
}

QVariantMap ZebWhiteBoardResource::toDictionary() const
{
    QVariantMap r;
    r.insert(u"WBID"_s, m_WBID);
    r.insert(u"fileID"_s, m_fileID);
    ZWBFields::write(r, "fileUrl"_L1, m_fileUrl);
    r.insert(u"id"_s, m_id);
    QVariantList images;
    for (const ZebImageResource &image : m_images)
        images.append(image.toDictionary());
    r.insert(u"images"_s, images);
    ZWBFields::write(r, "title"_L1, m_title);
    r.insert(u"filesize"_s, m_filesize);
    r.insert(u"size"_s, m_size);
    r.insert(u"totalPage"_s, m_totalPage);
    r.insert(u"width"_s, m_width);
    r.insert(u"height"_s, m_height);
    return r;
}

QJsonObject ZebWhiteBoardResource::toJson() const { return QJsonObject::fromVariantMap(toDictionary()); }

QString ZebWhiteBoardResource::description() const
{
    return u"ZebWhiteBoardResource "_s + QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

size_t qHash(const ZebWhiteBoardResource &resource, size_t seed)
{
    return qHash(QJsonDocument(resource.toJson()).toJson(QJsonDocument::Compact), seed);
}
