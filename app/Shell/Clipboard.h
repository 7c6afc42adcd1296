#pragma once

#include <QString>

#include <memory>

// The clipboard as the screens use it: text goes in and is read back, so that a copy that did
// not take is seen. The application installs the desktop's clipboard at start-up; tests
// install their own. With nothing installed every copy fails. GUI thread.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // Puts `text` on the clipboard; true when reading it back gives the same text.
    virtual bool setText(const QString &text) = 0;
    // The clipboard's text now (empty when it holds none).
    virtual QString text() const = 0;

    static void setShared(std::shared_ptr<Clipboard> clipboard);
    static std::shared_ptr<Clipboard> shared();
    // Through the installed clipboard; false when none is installed.
    static bool copyText(const QString &text);
};

// The desktop's clipboard (QGuiApplication::clipboard()).
class SystemClipboard final : public Clipboard
{
public:
    bool setText(const QString &text) override;
    QString text() const override;
};
