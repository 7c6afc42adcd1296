#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

class QMovie;
class QObject;

// The application's own pictures, by the names the screens use ("M-success", "cp_live_stop").

// The image asset of that name, at its size in points. Every name is fixed in the code, so a
// missing asset is a packaging fault: the program stops with "Unable to load image named
// <name>.". Safe from any thread; the same image is returned on every call.
QImage assetImage(const QString &name);

// The same picture rendered for a screen of that device pixel ratio: its pixel size is the
// point size times the ratio, and the image carries the ratio. Sharp cursors and icons on
// high-density screens.
QImage assetImage(const QString &name, qreal devicePixelRatio);

// The bitmap asset of that name: a picture kept ready-made at the one size a screen shows it,
// where drawing the vector picture would cost time on the way to the first window (the login
// window's logo: its gradient fill starts the painting threads). A missing bitmap is a
// packaging fault, as for assetImage. Safe from any thread; the same image on every call.
QImage assetBitmap(const QString &name);

// The data asset of that name (the animated pictures: "cp_live_loading", "B-data-money"),
// or no value.
std::optional<QByteArray> dataAsset(const QString &name);

// A movie playing the animated data asset of that name, owned by `parent`; null when there is
// no such asset or it is not an animation the image library can read. GUI thread.
QMovie *assetMovie(const QString &name, QObject *parent);
