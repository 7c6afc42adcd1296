#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

// A question shown at once as a sheet of a window (window-modal), for the screens' own
// confirmations. Buttons answer 1000, 1001, ... in order; a sheet ended without a button
// (its window went away) answers 0.
namespace ZebSheetAlert {

inline constexpr int kFirstButton = 1000;
inline constexpr int kNoButton = 0;

// Shows the alert on `window` and calls `handler` with the answer once. `accessory` (may be
// null) is placed under the informative text and is owned by the alert from then on.
QDialog *begin(QWidget *window, const QString &message, const QString &info, const QStringList &buttons,
                   const std::optional<QImage> &icon, QWidget *accessory, std::function<void(int)> handler);

} // namespace ZebSheetAlert
