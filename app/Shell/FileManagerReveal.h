#pragma once

#include <QString>

#include <functional>
#include <memory>

// Shows a file selected in the desktop's file manager. Asking never blocks: the request goes
// out and the call returns at once. The application installs one implementation at start-up
// (the desktop's file manager over D-Bus); tests install a recording one. With nothing
// installed, nothing is shown.
class FileManagerReveal
{
public:
    virtual ~FileManagerReveal() = default;

    // Shows `path` selected in the file manager, or opens its folder when the file manager
    // does not offer that. `done`, when given, is called once on the GUI thread after the
    // request has been handed on (or given up), never within the call.
    virtual void reveal(const QString &path, std::function<void()> done) = 0;

    static void setShared(std::shared_ptr<FileManagerReveal> reveal);
    static std::shared_ptr<FileManagerReveal> shared();

    // Through the installed implementation; `done` is still called when none is installed.
    static void revealFile(const QString &path, std::function<void()> done = {});
};
