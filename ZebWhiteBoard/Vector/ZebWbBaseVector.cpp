/*
 * Turns whiteboard records into vector objects and back. On the way in, the record's type and keys
 * pick a class, an object of it is made with default values, and its `readFields` fills it. On the
 * way out, `writeFields` collects the fields into a map. Both directions end in the virtual
 * `visitFields`, so a subclass takes part by overriding it. Equality, hashing, archiving and the
 * description are built on that map, so a field that is not written to it does not count in them
 * either.
 */
#include "Vector/ZebWbBaseVector.h"

#include "Common/ZWBFields.h"
#include "Vector/ZebWbCaptureInfo.h"
#include "Vector/ZebWbVecCircle.h"
#include "Vector/ZebWbVecClear.h"
#include "Vector/ZebWbVecFile.h"
#include "Vector/ZebWbVecLine.h"
#include "Vector/ZebWbVecMediaList.h"
#include "Vector/ZebWbVecOffset.h"
#include "Vector/ZebWbVecRemove.h"
#include "Vector/ZebWbVecSwitchPage.h"
#include "Vector/ZebWbVecText.h"
#include "Vector/ZebWbVecVideo.h"
#include "Vector/ZebWbVectorDefines.h"

#include <QHash>
#include <QJsonDocument>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Name and factory come from one lookup, so `chooseClass` and `newForRecord` cannot disagree about
// a record. Both pointers are null when the record decides nothing.
struct ClassEntry {
    const char *name;
    ZebWbVectorPtr (*make)();
};

template <class T>
ZebWbVectorPtr makeVector()
{
    return std::make_shared<T>();
}

ClassEntry entryForRecord(const QVariantMap &record)
{
    const QString t = record.value(QStringLiteral("type")).toString();
    if (t == ZebWBVectorStrRemove)
        return {"ZebWbVecRemove", makeVector<ZebWbVecRemove>};
    if (t == ZebWBVectorStrClear)
        return {"ZebWbVecClear", makeVector<ZebWbVecClear>};
    if (t == ZebWBVectorStrSwitchPage)
        return {"ZebWbVecSwitchPage", makeVector<ZebWbVecSwitchPage>};
    if (t == ZebWBVectorStrMediaList)
        return {"ZebWbVecMediaList", makeVector<ZebWbVecMediaList>};
    if (t == ZebWBVectorStrMedia)
        return {"ZebWbVecVideo", makeVector<ZebWbVecVideo>};
    if (t == ZebWBVectorStrImage || t == ZebWBVectorStrCursor)
        return {"ZebWbVecFile", makeVector<ZebWbVecFile>};
    if (t == ZebWBVectorStrDiagram) {
        // Only the presence of the key counts, so a diagram with "radiusX" 0 is still a circle.
        if (record.contains(QStringLiteral("radiusX")))
            return {"ZebWbVecCircle", makeVector<ZebWbVecCircle>};
        return {"ZebWbVecDiagram", makeVector<ZebWbVecDiagram>};
    }
    if (t == ZebWBVectorStrLine || t == ZebWBVectorStrMarkerPen || t == ZebWBVectorStrEraser)
        return {"ZebWbVecLine", makeVector<ZebWbVecLine>};
    if (t == ZebWBVectorStrText)
        return {"ZebWbVecText", makeVector<ZebWbVecText>};
    if (t == ZebWBVectorStrCamera)
        return {"ZebWbCaptureInfo", makeVector<ZebWbCaptureInfo>};
    if (t == ZebWBVectorStrOffset)
        return {"ZebWbVecOffset", makeVector<ZebWbVecOffset>};
    // Tested before "x" because a framed record has a position too: {x, y, w, h} must become a
    // square, while {x, y} becomes a point.
    if (record.contains(QStringLiteral("w")))
        return {"ZebWbVecSquare", makeVector<ZebWbVecSquare>};
    if (record.contains(QStringLiteral("x")))
        return {"ZebWbVecPoint", makeVector<ZebWbVecPoint>};
    return {nullptr, nullptr};
}

} // namespace

QVariantMap ZebWbBaseVector::toDictionary() const
{
    QVariantMap record;
    writeFields(record);
    return record;
}

QJsonObject ZebWbBaseVector::toJson() const { return QJsonObject::fromVariantMap(toDictionary()); }

bool ZebWbBaseVector::isEqual(const ZebWbBaseVector &other) const
{
    // Two classes can write the same map, so the class names must match as well. They are compared
    // as text, not by address.
    return std::strcmp(className(), other.className()) == 0 && toDictionary() == other.toDictionary();
}

// The hash follows the field values, so a vector must not change while it serves as a key.
size_t ZebWbBaseVector::hash() const { return qHash(encode()); }

QString ZebWbBaseVector::description() const { return ZWBFields::describe(className(), toDictionary()); }

QByteArray ZebWbBaseVector::encode() const { return ZWBFields::compactJson(toDictionary()); }

ZebWbVectorPtr ZebWbBaseVector::decode(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    // Bytes that fail to parse give a null document, which is not an object, so they end here just
    // like a top-level array.
    if (!doc.isObject())
        return nullptr;
    return vectorWithJson(doc.object());
}

ZebWbVectorPtr ZebWbBaseVector::vectorWithJson(const QJsonObject &record)
{
    return vectorWithDictionary(record.toVariantMap());
}

ZebWbVectorList ZebWbBaseVector::vectorsWithArray(const QVariantList &array, int *skipped)
{
    ZebWbVectorList out;
    out.reserve(array.size());
    int bad = 0;
    for (const QVariant &element : array) {
        // For [map, 5, map] the result has two vectors and `bad` is 1. A map of unknown type is
        // not counted: it becomes a vector of the fallback class.
        if (element.typeId() != QMetaType::QVariantMap) {
            ++bad;
            continue;
        }
        out.append(vectorWithDictionary(element.toMap()));
    }
    if (skipped)
        *skipped = bad;
    return out;
}

QVariantList ZebWbBaseVector::arrayWithVectors(const ZebWbVectorList &vectors)
{
    QVariantList out;
    out.reserve(vectors.size());
    for (const ZebWbVectorPtr &v : vectors) {
        // Null entries are dropped, so the result can be shorter than the input and positions may
        // not match.
        if (v)
            out.append(v->toDictionary());
    }
    return out;
}

const char *ZebWbBaseVector::chooseClass(const QVariantMap &record, const char *askedClass)
{
    const ClassEntry entry = entryForRecord(record);
    return entry.name ? entry.name : askedClass;
}

ZebWbVectorPtr ZebWbBaseVector::newForRecord(const QVariantMap &record)
{
    const ClassEntry entry = entryForRecord(record);
    // Null tells `vectorWithDictionary` to make the asked class instead.
    return entry.make ? entry.make() : nullptr;
}

void ZebWbBaseVector::readFields(const QVariantMap &record)
{
    ZWBFieldReader reader(record);
    visitFields(reader);
}

void ZebWbBaseVector::writeFields(QVariantMap &record) const
{
    ZWBFieldWriter writer(record);
    // The writer only reads the fields it is shown.
    const_cast<ZebWbBaseVector *>(this)->visitFields(writer);
}

void ZebWbBaseVector::visitFields(ZWBFieldVisitor &visitor)
{
    // These strings are the keys of stored records; changing one makes existing records lose that
    // field when read.
    visitor.field("type"_L1, type);
    visitor.field("ts"_L1, ts);
    visitor.field("ID"_L1, ID);
}
