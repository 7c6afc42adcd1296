#pragma once

#include "Shell/FileManagerReveal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <memory>

// Records the files the application asks to show in the file manager, and answers at once
// (on the next turn of the event loop, as the desktop's does at best).
class RecordingFileManagerReveal : public FileManagerReveal
{
public:
    void reveal(const QString &path, std::function<void()> done) override
    {
        paths.append(path);
        if (done)
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
    }

    // Installs a fresh recorder as the application's reveal and returns it.
    static std::shared_ptr<RecordingFileManagerReveal> install()
    {
        auto recorder = std::make_shared<RecordingFileManagerReveal>();
        FileManagerReveal::setShared(recorder);
        return recorder;
    }

    QStringList paths;
};
