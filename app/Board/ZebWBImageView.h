#pragma once

#include "Kit/ZebVectorImageView.h"
#include "Vector/ZebWbVecFile.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>

// The board's transparent image layer: one ZebVectorImageView per image vector, stretched
// over the vector's rectangle of the current canvas, its picture read from the local file
// the vector names. Files are read only inside the course's image folder (set by the
// stage); without one, or for a file elsewhere or missing, the view stays empty and nothing
// is downloaded. Points and rectangles are board coordinates (y up); the layer is meant to
// be as large as the canvas (ZWBToolManager::wbSize()).
class ZebWBImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebWBImageView(QWidget *parent = nullptr);
    explicit ZebWBImageView(const QRect &frame, QWidget *parent = nullptr);

    QString imageFolder() const { return m_imageFolder; }
    void setImageFolder(const QString &folder) { m_imageFolder = folder; }

    // A new view for an image vector, added on top; its picture is read in the background.
    virtual ZebVectorImageView *makeImageView(const std::shared_ptr<ZebWbVecFile> &vector);
    // Places an image vector: the view of the same `ID` takes the vector and its rectangle
    // (its picture is not read again), or a new view is made. Other types: nothing.
    void updateImage(const std::shared_ptr<ZebWbBaseVector> &vector);
    // The vector of the topmost image whose vector rectangle holds the point, all four edges
    // included; null when none.
    std::shared_ptr<ZebWbVecFile> imageVector(const QPointF &point) const;
    void removeAllImages();

private:
    void place(ZebVectorImageView *view, const ZebWbVecFile &vector);

    QString m_imageFolder;
};
