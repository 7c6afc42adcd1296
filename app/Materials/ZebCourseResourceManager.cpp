/*
 * Loads a course's resources and remembered pages into memory, hands out the live objects and
 * writes whole snapshots back through one worker thread. A size look-up goes from
 * fetchResourceSize to requestSize, which downloads and retries, and ends in answerWaiters, which
 * calls back everyone parked under the address in m_scaleResources. Prefetching is a chain of
 * single downloads in which each completion starts the next step, and m_curPage decides whether a
 * chain is still the current one. Downloads answer later, so each step checks the state again
 * instead of relying on what held when it began.
 */
#include "Materials/ZebCourseResourceManager.h"

#include "Materials/CourseMaterialsLog.h"
#include "Materials/PageImageSource.h"
#include "PlistCodec.h"
#include "Log/ZNPathManager.h"
#include "Manager/ZWBToolManager.h"
#include "Shell/ZebPathManager.h"

#include <QDateTime>
#include <QDir>
#include <QThreadPool>
#include <QUrl>

namespace {

constexpr int kPrefetchAhead = 3;
constexpr int kPrefetchMaxAttempt = 2; // the third failed download ends a chain

} // namespace

ZebCourseResourceManager::ZebCourseResourceManager(const ZebCourseModel &course,
                                                   std::shared_ptr<PageImageSource> images, QObject *parent)
    : QObject(parent)
    , m_course(course)
    , m_images(images ? std::move(images) : PageImageSource::shared())
    , m_writer(std::make_unique<QThreadPool>())
{
    // One thread: snapshots of a file are written in the order they were taken.
    m_writer->setMaxThreadCount(1);
    // A negative timeout keeps the worker thread alive while it is idle, instead of ending it and
    // starting a new one for a later write.
    m_writer->setExpiryTimeout(-1);
    load();
    // The new board is saved at once because its WBID comes from the clock: the next start must
    // read the same id back, or pages remembered under it would no longer be found.
    if (m_resources.isEmpty()) {
        m_resources.append(defaultWhiteBoard());
        saveResources();
    }
}

// Queued tasks hold their own copies of path and data, so this wait is there to get the last
// snapshots onto disk, not to protect members.
ZebCourseResourceManager::~ZebCourseResourceManager() { m_writer->waitForDone(); }

ZebCourseResourceManager::ResourcePtr ZebCourseResourceManager::defaultWhiteBoard()
{
    auto board = std::make_shared<ZebWhiteBoardResource>();
    board->setTitle(QStringLiteral("白板"));
    board->setTotalPage(1);
    board->setWidth(16);
    board->setHeight(9);
    // File ID 0 marks the blank board: addResource refuses it, fetchResourceSize gives it 16 by 9
    // without any image, and prefetchPageImages ignores it.
    board->setFileID(0);
    // Being static, this function cannot reach m_clock, so a clock set with setClock has no effect
    // on this id.
    board->setWBID(QDateTime::currentMSecsSinceEpoch());
    return board;
}

qint64 ZebCourseResourceManager::nowMs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void ZebCourseResourceManager::load()
{
    // Without a folder both paths stay empty, which writeSnapshot takes as the sign to write
    // nothing.
    const std::optional<QString> folder = ZebPathManager::coursePath(m_course);
    if (!folder) {
        qCWarning(lcCourseMaterials) << "no folder for course" << m_course.roomID << "- resources kept in memory";
        return;
    }
    const QString resourceFolder = *folder + QStringLiteral("/resource");
    ZNPathManager::sharedManager().createFolderWithPath(resourceFolder);
    m_filePath = resourceFolder + QStringLiteral("/resources.plist");
    m_pageFile = resourceFolder + QStringLiteral("/pageInfo.plist");

    // Entries are checked one by one, so an entry of the wrong type is skipped without losing the
    // others.
    if (const auto list = PlistCodec::readFile(m_filePath); list && list->typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : list->toList()) {
            if (item.typeId() == QMetaType::QVariantMap)
                m_resources.append(
                    std::make_shared<ZebWhiteBoardResource>(ZebWhiteBoardResource::fromDictionary(item.toMap())));
        }
    }
    if (const auto pages = PlistCodec::readFile(m_pageFile); pages && pages->typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = pages->toMap();
        // The keys are board ids as decimal text, the form rememberPage writes. A key such as
        // "abc" fails the conversion and is skipped together with its page.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool ok = false;
            const qint64 WBID = it.key().toLongLong(&ok);
            if (!ok || it.value().typeId() != QMetaType::QVariantMap)
                continue;
            auto page = std::make_shared<ZebWbVecSwitchPage>();
            page->readFields(it.value().toMap());
            m_pageInfo.insert(WBID, page);
        }
    }
}

// The task captures copies of the path and the value, so the GUI thread may go on changing the
// live objects while the file is written. A failed write is logged from the worker; the caller is
// not told.
void ZebCourseResourceManager::writeSnapshot(const QString &path, const QVariant &snapshot)
{
    if (path.isEmpty())
        return;
    m_writer->start([path, snapshot] {
        QString error;
        if (!PlistCodec::writeFile(path, snapshot, &error))
            qCWarning(lcCourseMaterials) << "cannot write" << QDir(path).dirName() << ":" << error;
    });
}

// Turns the resources into plain values on the calling thread, so the worker never touches the
// shared objects.
void ZebCourseResourceManager::saveResources()
{
    QVariantList snapshot;
    snapshot.reserve(m_resources.size());
    for (const ResourcePtr &resource : std::as_const(m_resources))
        snapshot.append(resource->toDictionary());
    writeSnapshot(m_filePath, snapshot);
}

void ZebCourseResourceManager::waitForWrites() { m_writer->waitForDone(); }

void ZebCourseResourceManager::addResource(const ResourcePtr &resource)
{
    if (!resource)
        return;
    if (resource->fileID() <= 0) {
        qCWarning(lcCourseMaterials) << "a material without file identity is not added";
        return;
    }
    // For a fileID already listed, the list keeps the object it has and does not take the one
    // passed in. The numbering and the save below still run.
    const bool listed = std::any_of(m_resources.cbegin(), m_resources.cend(),
                                    [&](const ResourcePtr &r) { return r->fileID() == resource->fileID(); });
    if (!listed)
        m_resources.append(resource);

    QList<ResourcePtr> numbered;
    // Above every board id already given, so that two additions within one millisecond
    // never share a board (pages are kept by board id).
    qint64 base = nowMs();
    for (const ResourcePtr &r : std::as_const(m_resources))
        base = std::max(base, r->WBID() + 1);
    // With the clock at 1000 and a listed board 1005, base is 1006, and two resources without an
    // id get 1006 and 1007.
    for (const ResourcePtr &r : std::as_const(m_resources)) {
        if (r->WBID() == 0) {
            r->setWBID(base + numbered.size());
            numbered.append(r);
        }
    }
    // Two retries allow up to three downloads for each resource. A size that arrives later is
    // saved by the look-up itself, so the save below does not wait for it.
    for (const ResourcePtr &r : std::as_const(numbered))
        fetchResourceSize(r, 2);
    saveResources();
}

// Takes out the list entry alone: the page remembered under the board id stays in m_pageInfo, and
// other holders of the shared object keep it.
void ZebCourseResourceManager::removeResource(const ZebWhiteBoardResource &resource)
{
    const auto it = std::find_if(m_resources.begin(), m_resources.end(),
                                 [&](const ResourcePtr &r) { return r->fileID() == resource.fileID(); });
    if (it != m_resources.end())
        m_resources.erase(it);
    saveResources();
}

void ZebCourseResourceManager::rememberPage(const PagePtr &page)
{
    if (!page)
        return;
    // The map shares the page object, so later changes to it are visible here at once but reach
    // the file with the next call. A page already held under the same id is replaced.
    m_pageInfo.insert(page->WBID >= 1 ? page->WBID : nowMs(), page);
    QVariantMap snapshot;
    for (auto it = m_pageInfo.cbegin(); it != m_pageInfo.cend(); ++it)
        snapshot.insert(QString::number(it.key()), it.value()->toDictionary());
    writeSnapshot(m_pageFile, snapshot);
}

ZebCourseResourceManager::PagePtr ZebCourseResourceManager::pageForResource(const ZebWhiteBoardResource &resource) const
{
    // Type 12 has to yield a switch-page vector; if the factory returns anything else, the cast
    // gives null and so does this method.
    auto page = std::dynamic_pointer_cast<ZebWbVecSwitchPage>(ZWBToolManager::genVectorWithType(12));
    if (!page)
        return nullptr;
    page->resource = resource.fileID();
    page->WBID = resource.WBID();
    // The fields are copied into the new vector, so turning pages on it does not alter the
    // remembered page.
    if (const PagePtr remembered = m_pageInfo.value(resource.WBID())) {
        page->totalPage = remembered->totalPage;
        page->curPage = remembered->curPage;
        page->url = remembered->url;
        return page;
    }
    // Pages count from 1. The number of images outranks the stored page count, which serves just
    // for resources without images, such as the blank board.
    page->curPage = 1;
    const QList<ZebImageResource> images = resource.images();
    if (!images.isEmpty()) {
        page->totalPage = quint64(images.size());
        page->url = images.first().fileUrl();
    } else {
        page->totalPage = resource.totalPage();
    }
    return page;
}

// Stores the size in device-independent pixels with fractions cut off: an image of 1600 by 900
// pixels with a device pixel ratio of 2 is kept as 800 by 450.
void ZebCourseResourceManager::applySize(ZebWhiteBoardResource &resource, const QImage &image)
{
    const QSizeF points = image.deviceIndependentSize();
    resource.setWidth(qint64(points.width()));
    resource.setHeight(qint64(points.height()));
}

void ZebCourseResourceManager::fetchResourceSize(const ResourcePtr &resource, int retries,
                                                 const SizeCompletion &completion)
{
    if (!resource) {
        if (completion)
            completion(nullptr);
        return;
    }
    // One side other than 0 is enough to count as a known size, so such a resource is not measured
    // again.
    if (resource->width() != 0 || resource->height() != 0) {
        if (completion)
            completion(resource);
        return;
    }
    if (resource->fileID() == 0) {
        resource->setWidth(16);
        resource->setHeight(9);
        saveResources();
        if (completion)
            completion(resource);
        return;
    }
    const QList<ZebImageResource> images = resource->images();
    const QString address = images.isEmpty() ? QString() : images.first().fileUrl();
    if (address.isEmpty()) {
        if (completion)
            completion(nullptr);
        return;
    }
    if (const auto image = m_images->cachedImage(address)) {
        applySize(*resource, *image);
        saveResources();
        if (completion)
            completion(resource);
        return;
    }
    // Strict parsing and the scheme check turn away text that cannot be downloaded, such as a
    // relative path, before a waiter is parked for it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        if (completion)
            completion(nullptr);
        return;
    }
    // Parked before the download starts, so whichever request for this address ends first can
    // answer it. Each call still runs its own request; one that ends later finds these waiters
    // gone.
    if (completion)
        m_scaleResources[address].append({resource, completion});
    requestSize(resource, retries, true);
}

// Makes one download attempt and, on failure, calls itself with one retry less, so `retries` 2
// gives at most three downloads. `first` is true when fetchResourceSize has just made the checks
// that a retry must repeat.
void ZebCourseResourceManager::requestSize(const ResourcePtr &resource, int retries, bool first)
{
    const QString address = resource->images().value(0).fileUrl();
    if (!first) {
        // A retry starts over: the size may have arrived meanwhile.
        if (resource->width() != 0 || resource->height() != 0) {
            // The early exits answer too, since callers parked under the address would otherwise
            // never hear back.
            answerWaiters(address);
            return;
        }
        if (const auto image = m_images->cachedImage(address)) {
            applySize(*resource, *image);
            saveResources();
            answerWaiters(address);
            return;
        }
    }
    // Capturing the shared pointer keeps the resource alive even if it is removed from the list
    // meanwhile. Passing the store as context drops the answer once the store is gone.
    m_images->download(QUrl(address), this, [this, resource, retries, address](std::optional<QImage> image) {
        if (image) {
            applySize(*resource, *image);
            // Other resources may share this first image, so those still without a size are filled
            // before the one save below. Indexing creates an empty entry when nobody waits;
            // answerWaiters removes it again.
            for (const SizeWaiter &waiter : std::as_const(m_scaleResources[address])) {
                if (waiter.resource != resource && waiter.resource->width() == 0 && waiter.resource->height() == 0)
                    applySize(*waiter.resource, *image);
            }
            saveResources();
            m_images->storeImage(*image, address);
            answerWaiters(address);
        } else if (retries > 0) {
            requestSize(resource, retries - 1, false);
        } else {
            qCInfo(lcCourseMaterials) << "no size for resource" << resource->fileID();
            answerWaiters(address);
        }
    });
}

void ZebCourseResourceManager::answerWaiters(const QString &address)
{
    // The entry is taken out before the first completion runs, so a completion that asks for the
    // same address again starts a new list instead of changing the one being walked.
    const QList<SizeWaiter> waiters = m_scaleResources.take(address);
    for (const SizeWaiter &waiter : waiters)
        waiter.completion(waiter.resource);
}

// Compares page number and resource instead of pointers, so a second object for the same page
// counts as the same chain.
bool ZebCourseResourceManager::isCurrentChain(const ZebWbVecSwitchPage &page) const
{
    return m_curPage && m_curPage->curPage == page.curPage && m_curPage->resource == page.resource;
}

void ZebCourseResourceManager::prefetchPageImages(const PagePtr &page)
{
    if (!page || page->resource == 0)
        return;
    if (isCurrentChain(*page))
        return;
    // Replacing m_curPage is what ends an older chain: its next step fails isCurrentChain and
    // returns. A download already under way still stores its image.
    m_curPage = page;
    m_chainFetched.clear();
    prefetchNextPages(page, 0);
}

// Scans the window from its start, begins at most one download and returns; the completion calls
// this again. The chain ends when nothing in the window is left to load.
void ZebCourseResourceManager::prefetchNextPages(const PagePtr &page, int attempt)
{
    if (!isCurrentChain(*page))
        return;
    const auto it = std::find_if(m_resources.cbegin(), m_resources.cend(),
                                 [&](const ResourcePtr &r) { return r->fileID() == page->resource; });
    if (it == m_resources.cend())
        return;
    const QList<ZebImageResource> images = (*it)->images();
    // Pages count from 1 and images from 0, so n is already the index of the next page. On page 8
    // of 10 the loop covers indexes 8 and 9, the last two pages.
    const qsizetype n = qsizetype(page->curPage);
    if (images.isEmpty() || n == 0 || n >= images.size())
        return;
    for (qsizetype i = n; i < std::min(n + kPrefetchAhead, images.size()); ++i) {
        const QString address = images[i].fileUrl();
        if (address.isEmpty() || m_chainFetched.contains(address))
            continue;
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        if (m_images->cachedImage(address))
            continue;
        // Noted in addition to the cache check: an image the cache does not keep would otherwise
        // be downloaded again at every step.
        m_chainFetched.insert(address);
        // Failures are counted over the whole chain, not per address: a success passes `attempt`
        // on unchanged, a failure raises it from 0 to 1 to 2, and a failure at 2 starts no further
        // step.
        m_images->download(url, this, [this, page, attempt, address](std::optional<QImage> image) {
            if (image) {
                m_images->storeImage(*image, address);
                prefetchNextPages(page, attempt);
            } else if (attempt < kPrefetchMaxAttempt) {
                // The failed address is tried again by the next step.
                if (isCurrentChain(*page))
                    m_chainFetched.remove(address);
                prefetchNextPages(page, attempt + 1);
            }
        });
        return;
    }
}
