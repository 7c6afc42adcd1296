#pragma once

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QProcess;

// The web login page as the login screen holds it: a widget over the screen in whose place
// the helper program orvalis-web-login shows the page. The helper runs the web engine in a
// process of its own, so the application never loads it; it is started by the first load()
// and ends with this widget. Showing, hiding and resizing the widget does the same to the
// page. What the helper reports is read line by line, with a length limit, and only
// addresses that parse are passed on (the receiver decides about them again).
class ZebWebLoginView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebWebLoginView(QWidget *parent = nullptr);
    ~ZebWebLoginView() override;

    // Loads `url` in the page (starting the helper when it is not running) and shows it.
    void load(const QUrl &url);
    // The helper program that shows the page: orvalis-web-login beside the application, or
    // the program ORVALIS_WEB_LOGIN_PROGRAM names.
    static QString helperProgram();

signals:
    // The page navigated to a credentials address and did not load it.
    void credentialsReported(const QUrl &url);
    // The page refused to load an address of another site.
    void refusalReported(const QUrl &url);
    // The helper could not be started or ended by itself.
    void helperFailed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void send(const QByteArray &command);
    void readReports();

    QPointer<QProcess> m_helper;
    QByteArray m_pending;
    bool m_skipLine = false;
};
