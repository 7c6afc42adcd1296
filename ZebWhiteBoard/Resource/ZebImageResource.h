#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

class ZWBFieldVisitor;

// One page picture of a whiteboard resource.
class ZebImageResource
{
public:
    ZebImageResource() = default;

    QString fileID() const { return m_fileID; } // text here, unlike the resource's number
    void setFileID(const QString &value) { m_fileID = value; }
    QString fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QString &value) { m_fileUrl = value; }
    quint64 id() const { return m_id; }
    void setId(quint64 value) { m_id = value; }

    // The JSON form keyed by the field names. Reading never fails: absent keys and values
    // of another kind leave the defaults; a number given for a text field is taken as its
    // decimal text. U+0000 is taken out of the texts (it has no place in a page's files).
    static ZebImageResource fromDictionary(const QVariantMap &record);
    static ZebImageResource fromJson(const QJsonObject &record);
    QVariantMap toDictionary() const;
    QJsonObject toJson() const;

    QString description() const;
    bool operator==(const ZebImageResource &other) const { return toDictionary() == other.toDictionary(); }

private:
    void visitFields(ZWBFieldVisitor &visitor);

    QString m_fileID;
    QString m_fileUrl;
    quint64 m_id = 0;
};

size_t qHash(const ZebImageResource &resource, size_t seed = 0);
