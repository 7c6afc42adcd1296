/*
 * Holds one process-wide clipboard object that static copies go through, and implements the
 * version backed by Qt's clipboard.
 */
#include "Shell/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

std::shared_ptr<Clipboard> &installed()
{
    static std::shared_ptr<Clipboard> clipboard;
    return clipboard;
}

} // namespace

void Clipboard::setShared(std::shared_ptr<Clipboard> clipboard)
{
    installed() = std::move(clipboard);
}

std::shared_ptr<Clipboard> Clipboard::shared()
{
    return installed();
}

bool Clipboard::copyText(const QString &text)
{
    // The local pointer keeps the object alive for the call, even if another one is installed
    // meanwhile.
    const auto clipboard = shared();
    return clipboard && clipboard->setText(text);
}

bool SystemClipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // Emptied first, so that old text equal to the new one cannot make a refused write look like a
    // success.
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

QString SystemClipboard::text() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}
