#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// No interface file is loaded here, despite the name: the content is built in code.
// The base of views whose content is drawn up once, as a whole, by name. A subclass calls
// loadXib() with its own class name from its constructor; loadXib() asks makeXibContent()
// for the content (the subclass builds its widgets there and keeps its outlets), pins it to
// all four edges and keeps it in containsView(). A subclass that must style itself after the
// content exists overrides loadXib(), calls the base first and then does its own work.
class XibNSView : public QWidget
{
    Q_OBJECT
public:
    explicit XibNSView(QWidget *parent = nullptr);

    QWidget *containsView() const { return m_containsView; }

    // Builds the content at most once; nothing happens when there is none for `name`.
    virtual void loadXib(const QString &name);

protected:
    // The content for `name`, or null when there is none; the caller takes ownership.
    virtual QWidget *makeXibContent(const QString &name);

private:
    QPointer<QWidget> m_containsView;
};
