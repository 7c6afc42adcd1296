#pragma once

#include "Course/ZebCourseModel.h"
#include "Materials/ZebResourcePickerPopover.h"
#include "Vector/ZebWbVecSwitchPage.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QHash>
#include <QImage>

#include <memory>
#include <optional>

// The page switcher: one thumbnail per page of the resource on the whiteboard, the current
// page marked. A click on another page asks for it through showPageRequested (the popover
// stays open and marks it); the refresh button of a material page's thumbnail throws away
// the page's snapshot and cached image and downloads the image again.
//
// Use: make one per opening, set course, resource and current page, connect
// showPageRequested, then popUp() it at the page control (816 × 202).
class ZebPageSwitchViewController : public ZebResourcePickerPopover
{
    Q_OBJECT
public:
    using PagePtr = std::shared_ptr<ZebWbVecSwitchPage>;
    using ResourcePtr = std::shared_ptr<ZebWhiteBoardResource>;

    static constexpr QSize kSize{816, 202};

    explicit ZebPageSwitchViewController(QWidget *parent = nullptr);

    void setCourse(const ZebCourseModel &course);
    // The resource whose pages are listed (a null resource lists the pages of the blank
    // whiteboard). Shown in the title row.
    void setResource(const ResourcePtr &resource);
    ResourcePtr resource() const { return m_resource; }
    // The page on the whiteboard; the popover keeps its own copy.
    void setCurrentPage(const ZebWbVecSwitchPage &page);
    PagePtr currentPage() const { return m_currentPage; }
    // Pictures of pages as the board has them now, by page number, for pages whose snapshot
    // file is not written yet; they are shown instead of the files.
    void setPagePictures(QHash<quint64, QImage> pictures) { m_pagePictures = std::move(pictures); }

    // What a click on thumbnail `index` and on its refresh button do.
    void selectPage(int index);
    void refreshPageImage(ZebResourceSelectCollectionItem *item, int index);

    void selectItemDidClickAction(ZebResourceSelectCollectionItem *item, int index) override;
    void selectItemDidClickItem(ZebResourceSelectCollectionItem *item, int index) override;

signals:
    // The user picked this page (a new object, owned by the receiver from now on).
    void showPageRequested(const std::shared_ptr<ZebWbVecSwitchPage> &page);

protected:
    int numberOfItems() const override;
    void configureItem(ZebResourceSelectCollectionItem *item, int index) override;
    int itemToReveal() const override;

private:
    void updateTitle();
    QString pageImageAddress(int index) const;

    std::optional<ZebCourseModel> m_course;
    ResourcePtr m_resource;
    PagePtr m_currentPage;
    QHash<quint64, QImage> m_pagePictures;
};
