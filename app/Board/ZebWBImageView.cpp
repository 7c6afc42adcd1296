/*
 * Shows image vectors as child widgets, with the child list serving as both the store and the
 * stacking order. updateImage() looks there for a matching ID before calling makeImageView(), and
 * imageVector() searches it for a hit. Both creation and update position the widget through
 * place().
 */
#include "Board/ZebWBImageView.h"

#include "Manager/ZWBToolManager.h"
#include "Kit/ZebImageLoader.h"
#include "Vector/ZebWbVectorDefines.h"

ZebWBImageView::ZebWBImageView(QWidget *parent) : QWidget(parent) {}

ZebWBImageView::ZebWBImageView(const QRect &frame, QWidget *parent) : QWidget(parent) { setGeometry(frame); }

void ZebWBImageView::place(ZebVectorImageView *view, const ZebWbVecFile &vector)
{
    const QRectF r = ZWBToolManager::convertVectorToNSRect(vector);
    // Flips from y up to y down: in a layer 100 high, a rectangle at y 10 with height 20 gets its
    // top at 70. Rounding goes outward, so fractional edges stay covered.
    view->setGeometry(QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height()).toAlignedRect());
}

ZebVectorImageView *ZebWBImageView::makeImageView(const std::shared_ptr<ZebWbVecFile> &vector)
{
    auto *view = new ZebVectorImageView(this);
    view->setVector(vector);
    view->setImageScaling(ZebVectorImageView::Scaling::AxesIndependently);
    place(view, *vector);
    if (!vector->url.isEmpty() && !m_imageFolder.isEmpty()) {
        ZebImageLoader::shared().loadFile(vector->url, m_imageFolder, view, [view](const ZebImageLoader::Result &r) {
            if (r.ok())
                view->setImage(r.image);
        });
    }
    view->show();
    return view;
}

void ZebWBImageView::updateImage(const std::shared_ptr<ZebWbBaseVector> &vector)
{
    const auto file = std::dynamic_pointer_cast<ZebWbVecFile>(vector);
    // The cast alone is not enough, since a file vector can also carry the pointer position.
    if (!file || file->type != ZebWBVectorStrImage)
        return;
    for (QObject *child : children()) {
        auto *view = qobject_cast<ZebVectorImageView *>(child);
        if (view && view->vector() && view->vector()->ID == file->ID) {
            view->setVector(file);
            place(view, *file);
            return;
        }
    }
    makeImageView(file);
}

std::shared_ptr<ZebWbVecFile> ZebWBImageView::imageVector(const QPointF &point) const
{
    const QObjectList &kids = children();
    // Later children lie on top, so walking backwards makes the first hit the topmost one.
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto *view = qobject_cast<ZebVectorImageView *>(*it);
        if (!view || !view->vector())
            continue;
        const QRectF r = ZWBToolManager::convertVectorToNSRect(*view->vector());
        // Both sides have y up, so no flip is needed here.
        if (point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom())
            return view->vector();
    }
    return nullptr;
}

void ZebWBImageView::removeAllImages()
{
    // Iterates over a copy, because deleting a view removes it from children().
    const QObjectList kids = children();
    for (QObject *child : kids) {
        if (auto *view = qobject_cast<ZebVectorImageView *>(child))
            delete view;
    }
}
