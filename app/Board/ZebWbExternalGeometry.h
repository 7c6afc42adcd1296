#pragma once

#include "Board/ZebWbExternalActionType.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Where the selection overlay puts its handles and marks and how a drag on a handle changes
// the selected object. Pure functions in y-up coordinates (origin at the lower-left corner, so
// "top" is the larger y), free of widgets so they can be checked case by case. A drag's
// translation (dx, dy) is the one the handle sees: dx > 0 to the right, dy > 0 downwards.
class ZebWbExternalGeometry
{
public:
    // Sides of the handles: finish, delete and a text's resize handle; an image's corners; rotation.
    static constexpr double kLargeHandle = 46;
    static constexpr double kSmallHandle = 20;
    static constexpr double kRotationHandle = 80;

    // The room the overlay may use: its own size, but only three quarters of the stage's width
    // (rounded down) while the camera column shows.
    static QSizeF workingArea(QSizeF overlay, double stageWidth, bool columnShown);
    // A rectangle that reaches into the camera column ends where the column begins.
    static QRectF shortenedAtCameraColumn(QRectF rect, double stageWidth, bool columnShown);

    static bool isResize(ZebWbExternalActionType kind);
    static bool isCorner(ZebWbExternalActionType kind);

    // The frame of a handle of `kind` and size `handle` for an object occupying `object`, all
    // inside the working area `area`. `onTextCorner` is true for the resize handle of a text,
    // which always sits on the text's own corner.
    static QRectF handleFrame(ZebWbExternalActionType kind, QRectF object, bool onTextCorner, QSizeF handle,
                              QSizeF area);
    // The asset name of a handle's picture.
    static QString handleImageName(ZebWbExternalActionType kind, bool onText);

    // A corner drag on an image keeps the ratio `scale` (width / height): the smaller component
    // of the translation follows the larger.
    static QPointF aspectLocked(QPointF translation, double scale);
    // The rectangle after a drag step on a handle of `kind`; the same rectangle when the step
    // does not move that handle (a corner moved across its diagonal, an edge by 1 point or less).
    static QRectF resized(ZebWbExternalActionType kind, QRectF rect, QPointF translation, bool isImage);

    // The dashed mark of an object to be deleted, pulled 2 points inside the drawable area.
    static QRectF deletionMark(QRectF object, QSizeF drawable);

    // The turn of a rotation drag step, in radians: `location` is the pointer in the handle,
    // `translation` the movement since the last step and `centre` the middle of the handle
    // (handle coordinates, y down); 0 when the pointer is too close to the centre.
    static double rotationChange(QPointF location, QPointF translation, QPointF centre);
};
