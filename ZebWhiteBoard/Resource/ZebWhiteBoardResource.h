#pragma once

#include "Resource/ZebImageResource.h"

#include <QList>
#include <QString>

#include <optional>

// What getResourceType() tells a resource apart by.
enum class ZebResourceType : int {
    whiteBoard = 0, // the blank board, or a file of any other kind
    pdf = 1,
    ppt = 2, // a presentation
};

// A document shown on the whiteboard page by page (one picture per page), or the blank
// board. Read from the service's material records and the course's resource file by field
// name.
class ZebWhiteBoardResource
{
public:
    ZebWhiteBoardResource() = default;

    qint64 WBID() const { return m_WBID; }
    void setWBID(qint64 value) { m_WBID = value; }
    qint64 fileID() const { return m_fileID; } // 0 for the blank board
    void setFileID(qint64 value) { m_fileID = value; }
    QString fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QString &value) { m_fileUrl = value; }
    quint64 id() const { return m_id; }
    void setId(quint64 value) { m_id = value; }
    QList<ZebImageResource> images() const { return m_images; } // page 1 first
    void setImages(const QList<ZebImageResource> &value) { m_images = value; }
    // "白板" while no title is set.
    QString title() const;
    void setTitle(const std::optional<QString> &value) { m_title = value; }
    double filesize() const { return m_filesize; }
    void setFilesize(double value) { m_filesize = value; }
    quint64 size() const { return m_size; }
    void setSize(quint64 value) { m_size = value; }
    quint64 totalPage() const { return m_totalPage; }
    void setTotalPage(quint64 value) { m_totalPage = value; }
    qint64 width() const { return m_width; }
    void setWidth(qint64 value) { m_width = value; }
    qint64 height() const { return m_height; }
    void setHeight(qint64 value) { m_height = value; }

    // By the lower-cased extension of fileUrl: "ppt" in it gives ppt, else "pdf" gives pdf,
    // else whiteBoard (also without extension or file).
    ZebResourceType getResourceType() const;
    // The number of page pictures.
    qint64 getTotalPage() const { return m_images.size(); }

    // Read leniently as the page pictures are (ZebImageResource::fromDictionary); U+0000 is
    // taken out of the texts.
    static ZebWhiteBoardResource fromDictionary(const QVariantMap &record);
    static ZebWhiteBoardResource fromJson(const QJsonObject &record);
    QVariantMap toDictionary() const;
    QJsonObject toJson() const;

    QString description() const;
    bool operator==(const ZebWhiteBoardResource &other) const { return toDictionary() == other.toDictionary(); }

private:
    // Every field but `images`, which holds records of its own.
    void visitFields(ZWBFieldVisitor &visitor);

    qint64 m_WBID = 0;
    qint64 m_fileID = 0;
    QString m_fileUrl;
    quint64 m_id = 0;
    QList<ZebImageResource> m_images;
    std::optional<QString> m_title;
    double m_filesize = 0;
    quint64 m_size = 0;
    quint64 m_totalPage = 0;
    qint64 m_width = 0;
    qint64 m_height = 0;
};

size_t qHash(const ZebWhiteBoardResource &resource, size_t seed = 0);
