#pragma once

#include "Kit/XibNSView.h"

#include <QLabel>
#include <QPointer>

#include <memory>

class QTimer;
class ZebNotificationInfo;
class ZebNotificationView;

// Told when a card goes away (time out, click, button, removal).
class ZebNotificationViewDelegate
{
public:
    virtual ~ZebNotificationViewDelegate() = default;
    virtual void notificationViewDidDismiss(ZebNotificationView *view) = 0;
};

// One notification card: title, text and, when the card offers actions, a column of buttons
// at its right. A click on the card dismisses it; a button runs the poster's handler with
// its index and then dismisses the card; a positive dismiss time removes it by itself.
class ZebNotificationView : public XibNSView
{
    Q_OBJECT
public:
    explicit ZebNotificationView(const QRect &frame, QWidget *parent = nullptr);
    ~ZebNotificationView() override;

    static constexpr QSize kSmallSize{344, 63};
    static constexpr QSize kBigSize{400, 90};

    QLabel *imageView() const { return m_imageView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *textLabel() const { return m_textLabel; }
    QWidget *buttonAreaView() const { return m_buttonAreaView; }
    QWidget *buttonView() const { return m_buttonView; }
    std::shared_ptr<ZebNotificationInfo> notification() const { return m_notification; }
    ZebNotificationViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZebNotificationViewDelegate *delegate) { m_delegate = delegate; }
    QTimer *dismissTimer() const { return m_dismissTimer; }

    // Fills the card from `info`, once: a second call changes nothing.
    void configure(const std::shared_ptr<ZebNotificationInfo> &info, bool bigMode);

    // Stops the dismiss timer, tells the delegate and takes the card off its view.
    void dismiss();

    void loadXib(const QString &name) override;

public slots:
    void clickActionButton(QObject *sender);

protected:
    QWidget *makeXibContent(const QString &name) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void stopDismissTimer();

    QPointer<QLabel> m_imageView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_textLabel;
    QPointer<QWidget> m_buttonAreaView;
    QPointer<QWidget> m_buttonView;
    std::shared_ptr<ZebNotificationInfo> m_notification;
    ZebNotificationViewDelegate *m_delegate = nullptr;
    QTimer *m_dismissTimer = nullptr;
};
