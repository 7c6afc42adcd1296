#pragma once

#include <QList>

#include <memory>

class ZebResourceUploadObject;

// The material uploads of this run, so that an upload goes on while the material sheet is
// closed and shows again when it reopens. Used on the GUI thread. Its first use removes the
// work folders that earlier runs left behind.
class ZebResourceUploadManager
{
public:
    static ZebResourceUploadManager &shared();

    QList<std::shared_ptr<ZebResourceUploadObject>> tasks() const { return m_tasks; }
    // Appends the upload unless it is listed.
    void addTask(const std::shared_ptr<ZebResourceUploadObject> &task);
    // Clears the upload's delegate, takes it out of the list and removes its work folder.
    void removeTask(ZebResourceUploadObject *task);

private:
    ZebResourceUploadManager();

    QList<std::shared_ptr<ZebResourceUploadObject>> m_tasks;
};
