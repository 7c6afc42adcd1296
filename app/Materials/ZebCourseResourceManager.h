#pragma once

#include "Course/ZebCourseModel.h"
#include "Vector/ZebWbVecSwitchPage.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class PageImageSource;
class QThreadPool;

// The whiteboard resources of one course (the blank whiteboard and the materials made of
// page images) and the page each of them showed last, kept in the course folder as
// resource/resources.plist and resource/pageInfo.plist.
//
// Resources and pages are shared objects: the live window, the switchers and the material
// sheet change the very objects the store saves (call saveResources() after a change).
// Everything here runs on the GUI thread; only the file writes go to a worker of the store,
// which writes the snapshots of a file in the order they were taken, atomically.
class ZebCourseResourceManager : public QObject
{
    Q_OBJECT
public:
    using ResourcePtr = std::shared_ptr<ZebWhiteBoardResource>;
    using PagePtr = std::shared_ptr<ZebWbVecSwitchPage>;
    // Receives the resource, or null when it has no usable first page address.
    using SizeCompletion = std::function<void(ResourcePtr resource)>;

    // Loads both files of the course (missing or unreadable files count as empty) and
    // starts with the blank whiteboard when no resource is listed. Without a course folder
    // the store works in memory only.
    explicit ZebCourseResourceManager(const ZebCourseModel &course, std::shared_ptr<PageImageSource> images = {},
                                      QObject *parent = nullptr);
    // Waits for the file writes still queued.
    ~ZebCourseResourceManager() override;

    QString filePath() const { return m_filePath; } // empty without a course folder
    QString pageFile() const { return m_pageFile; }
    const ZebCourseModel &course() const { return m_course; }
    const QList<ResourcePtr> &resources() const { return m_resources; }
    const QMap<qint64, PagePtr> &pageInfo() const { return m_pageInfo; }
    PagePtr curPage() const { return m_curPage; }

    // "白板", one page of 16 by 9, fileID 0, WBID the time now in ms.
    static ResourcePtr defaultWhiteBoard();

    // Appends the resource unless one with its fileID is listed, numbers every resource
    // still without WBID (consecutive values from the time now in ms, or from just above the
    // largest WBID listed when that is later), looks up the size of
    // each one numbered, and saves. A resource with fileID 0 or below is not a material and
    // is never added.
    void addResource(const ResourcePtr &resource);
    // Removes the first resource with the same fileID (if any) and saves.
    void removeResource(const ZebWhiteBoardResource &resource);
    // Records `page` (the object itself) as the last page of its WBID, or of the time now in
    // ms when its WBID is below 1, and writes pageInfo.plist.
    void rememberPage(const PagePtr &page);
    // A new switch-page vector showing the resource: its remembered page, else page 1.
    PagePtr pageForResource(const ZebWhiteBoardResource &resource) const;
    // Writes resources.plist from the list as it is now.
    void saveResources();
    // Returns once the writes asked for so far are on disk.
    void waitForWrites();

    // Fills width and height of a resource that has none: 16 by 9 for the blank whiteboard,
    // else the first page image's size (held image first, else downloaded, tried 1 +
    // `retries` times). The completion runs once per call, on the GUI thread: at once when
    // nothing must be downloaded, else when the download ends (the resource keeps size 0
    // after the last failure). Concurrent requests for one address are answered together.
    void fetchResourceSize(const ResourcePtr &resource, int retries, const SizeCompletion &completion = {});

    // Loads the images of the three pages after `page`, one at a time, so that flipping
    // forward shows them at once. A newer page ends an earlier chain; the third failed
    // download ends a chain.
    void prefetchPageImages(const PagePtr &page);

    // The time now in milliseconds since 1970; tests may pin it.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    struct SizeWaiter {
        ResourcePtr resource;
        SizeCompletion completion;
    };

    void load();
    qint64 nowMs() const;
    void writeSnapshot(const QString &path, const QVariant &snapshot);
    void requestSize(const ResourcePtr &resource, int retries, bool first);
    void answerWaiters(const QString &address);
    void applySize(ZebWhiteBoardResource &resource, const QImage &image);
    void prefetchNextPages(const PagePtr &page, int attempt);
    bool isCurrentChain(const ZebWbVecSwitchPage &page) const;

    QString m_filePath;
    ZebCourseModel m_course;
    QList<ResourcePtr> m_resources;
    QHash<QString, QList<SizeWaiter>> m_scaleResources;
    QMap<qint64, PagePtr> m_pageInfo;
    QString m_pageFile;
    PagePtr m_curPage;
    QSet<QString> m_chainFetched; // addresses the running prefetch chain has downloaded

    std::shared_ptr<PageImageSource> m_images;
    std::unique_ptr<QThreadPool> m_writer;
    Clock m_clock;
};
