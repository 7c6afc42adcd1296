/*
 * Builds a window-modal dialog from an icon, two texts, an optional extra widget and a row of
 * buttons, and opens it without blocking. Each button ends the dialog with its own code; the
 * finished signal then schedules deletion and passes the answer to the handler.
 */
#include "Kit/ZebSheetAlert.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ZebSheetAlert {

QDialog *begin(QWidget *window, const QString &message, const QString &info, const QStringList &buttons,
               const std::optional<QImage> &icon, QWidget *accessory, std::function<void(int)> handler)
{
    // Without a window nothing is shown and the handler is not called.
    if (!window)
        return nullptr;
    auto *alert = new QDialog(window->window());
    alert->setObjectName(QStringLiteral("ZebSheetAlert"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(message);
    alert->setStyleSheet(QStringLiteral("QDialog { background: #FFFFFF; }"));

    auto *outer = new QHBoxLayout(alert);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    auto *iconLabel = new QLabel(alert);
    // A given picture is fitted into 56x56, so 112x56 becomes 56x28; a missing or null one gives
    // way to the style's warning icon.
    QPixmap pixmap = icon && !icon->isNull()
        ? QPixmap::fromImage(icon->scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation))
        : alert->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48);
    iconLabel->setPixmap(pixmap);
    iconLabel->setAlignment(Qt::AlignTop);
    outer->addWidget(iconLabel, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *messageLabel = new QLabel(message, alert);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; color: #303033;"));
    column->addWidget(messageLabel);
    auto *infoLabel = new QLabel(info, alert);
    infoLabel->setObjectName(QStringLiteral("informativeLabel"));
    infoLabel->setTextFormat(Qt::PlainText);
    infoLabel->setWordWrap(true);
    infoLabel->setMinimumWidth(260);
    infoLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: #606266;"));
    column->addWidget(infoLabel);
    if (accessory) {
        accessory->setParent(alert);
        column->addWidget(accessory);
    }
    column->addSpacing(6);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    QList<QPushButton *> added;
    // The first button is the confirming one and stands rightmost.
    for (const QString &title : buttons) {
        auto *button = new QPushButton(title, alert);
        button->setMinimumWidth(80);
        // Only the first button reacts to Enter as the default; without this, an auto-default
        // button would take over that role when focused.
        button->setAutoDefault(added.isEmpty());
        button->setDefault(added.isEmpty());
        // Read before the append below, so the first button gets 1000 and the second 1001.
        const int answer = kFirstButton + int(added.size());
        QObject::connect(button, &QPushButton::clicked, alert, [alert, answer] { alert->done(answer); });
        added << button;
    }
    for (auto it = added.crbegin(); it != added.crend(); ++it)
        buttonRow->addWidget(*it);
    column->addLayout(buttonRow);
    outer->addLayout(column, 1);

    // Deletion is deferred because the dialog is still emitting its signal, and so the handler can
    // still read the accessory. Results below 1000, such as the 0 that Escape gives, are reported
    // as kNoButton.
    QObject::connect(alert, &QDialog::finished, alert, [alert, handler](int result) {
        alert->deleteLater();
        if (handler)
            handler(result >= kFirstButton ? result : kNoButton);
    });
    alert->open();
    // Done after opening so that the accessory, not a button, starts with the keyboard focus.
    if (accessory)
        accessory->setFocus();
    return alert;
}

} // namespace ZebSheetAlert
