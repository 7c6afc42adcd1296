/*
 * Reads and writes a whiteboard resource by field name and works out its kind from its file's
 * extension. The plain fields go through visitFields in both directions, while the page pictures
 * are converted one by one beside it. Equality, hashing and the description use the dictionary,
 * pictures included.
 */
#include "Resource/ZebWhiteBoardResource.h"

#include "Common/ZWBFields.h"

#include <QHash>

using namespace Qt::StringLiterals;

// The fallback is given out only here: visitFields passes m_title itself, so an unset title is not
// turned into this text when written.
QString ZebWhiteBoardResource::title() const { return m_title.value_or(u"白板"_s); }

ZebResourceType ZebWhiteBoardResource::getResourceType() const
{
    // The extension of the last path component, as a file name's extension.
    const QString name = m_fileUrl.mid(m_fileUrl.lastIndexOf(u'/') + 1);
    // Searching after the last slash keeps folder dots out: "v1.2/Deck.PPTX" gives "pptx", which
    // contains "ppt", while "v1.2/Deck" has no extension.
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

void ZebWhiteBoardResource::visitFields(ZWBFieldVisitor &visitor)
{
    visitor.field("WBID"_L1, m_WBID);
    visitor.field("fileID"_L1, m_fileID);
    visitor.field("fileUrl"_L1, m_fileUrl);
    visitor.field("id"_L1, m_id);
    visitor.field("title"_L1, m_title);
    visitor.field("filesize"_L1, m_filesize);
    visitor.field("size"_L1, m_size);
    visitor.field("totalPage"_L1, m_totalPage);
    visitor.field("width"_L1, m_width);
    visitor.field("height"_L1, m_height);
}

ZebWhiteBoardResource ZebWhiteBoardResource::fromDictionary(const QVariantMap &record)
{
    ZebWhiteBoardResource r;
    ZWBFieldReader reader(record);
    r.visitFields(reader);
    ZWBNulRemover clean;
    r.visitFields(clean);
    std::optional<QVariantList> images;
    ZWBFields::read(record, "images"_L1, images);
    if (images) {
        // Entries that are not maps are skipped and later pictures move up: three entries with a
        // number in the middle give two pages.
        for (const QVariant &image : *images) {
            if (image.typeId() == QMetaType::QVariantMap)
                r.m_images.append(ZebImageResource::fromDictionary(image.toMap()));
        }
    }
    return r;
}

ZebWhiteBoardResource ZebWhiteBoardResource::fromJson(const QJsonObject &record)
{
    // The conversion also turns nested objects into QVariantMap, the type the check on each
    // picture requires.
    return fromDictionary(record.toVariantMap());
}

QVariantMap ZebWhiteBoardResource::toDictionary() const
{
    QVariantMap r;
    ZWBFieldWriter writer(r);
    ZebWhiteBoardResource copy = *this;
    copy.visitFields(writer);
    QVariantList images;
    for (const ZebImageResource &image : m_images)
        images.append(image.toDictionary());
    r.insert(u"images"_s, images);
    return r;
}

QJsonObject ZebWhiteBoardResource::toJson() const { return QJsonObject::fromVariantMap(toDictionary()); }

QString ZebWhiteBoardResource::description() const { return ZWBFields::describe("ZebWhiteBoardResource", toDictionary()); }

size_t qHash(const ZebWhiteBoardResource &resource, size_t seed)
{
    return qHash(ZWBFields::compactJson(resource.toDictionary()), seed);
}
