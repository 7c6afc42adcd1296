#pragma once

#include "Course/ZebCourseModel.h"
#include "Materials/ZebResourcePickerPopover.h"
#include "Vector/ZebWbVecSwitchPage.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class ZebCourseResourceManager;

// The resource switcher "素材库": one cell per resource of the course (the blank whiteboard
// and the materials added to it), the one on the whiteboard marked. A click on another
// resource asks for its remembered page through showPageRequested; the hover button of a
// material takes it out of the course (the material stays in the user's library). When the
// resource on the whiteboard is removed, the first remaining one is asked for at once.
//
// Use: make one per opening, set the course's resource store and the current page, connect
// showPageRequested, then popUp() it at the resource title button (642 × 202).
class ZebResourceSwitchViewController : public ZebResourcePickerPopover
{
    Q_OBJECT
public:
    using PagePtr = std::shared_ptr<ZebWbVecSwitchPage>;
    using ResourcePtr = std::shared_ptr<ZebWhiteBoardResource>;

    static constexpr QSize kSize{642, 202};

    explicit ZebResourceSwitchViewController(QWidget *parent = nullptr);

    void setCourse(const ZebCourseModel &course) { m_course = course; }
    // The course's resource store; its resources are listed when the popover first shows.
    void setResourceManager(ZebCourseResourceManager *manager) { m_resourceManager = manager; }
    // The page on the whiteboard; the popover keeps its own copy.
    void setCurrentPage(const ZebWbVecSwitchPage &page);
    PagePtr currentPage() const { return m_currentPage; }
    const QList<ResourcePtr> &courseResources() const { return m_courseResources; }

    // What a click on cell `index` and on its remove button do.
    void selectResource(int index);
    void removeResource(int index);
    void switchResource(const ResourcePtr &resource, bool force);

    void selectItemDidClickAction(ZebResourceSelectCollectionItem *item, int index) override;
    void selectItemDidClickItem(ZebResourceSelectCollectionItem *item, int index) override;

signals:
    // The user picked this page of another resource (a new object from the store).
    void showPageRequested(const std::shared_ptr<ZebWbVecSwitchPage> &page);

protected:
    int numberOfItems() const override;
    void configureItem(ZebResourceSelectCollectionItem *item, int index) override;
    int itemToReveal() const override;
    void showEvent(QShowEvent *event) override;

private:
    std::optional<ZebCourseModel> m_course;
    QPointer<ZebCourseResourceManager> m_resourceManager;
    PagePtr m_currentPage;
    QList<ResourcePtr> m_courseResources;
    bool m_listed = false;
};
