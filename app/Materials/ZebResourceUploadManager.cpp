/*
 * Keeps the shared list of uploads and deletes their files: the whole upload root when the
 * instance is made, one work folder when a task is removed. The first call of shared() therefore
 * has to come before an upload makes its folder there. The list holds shared pointers, which keeps
 * a listed upload alive.
 */
#include "Materials/ZebResourceUploadManager.h"

#include "Materials/CourseMaterialsLog.h"
#include "Log/ZNPathManager.h"
#include "Materials/ZebResourceUploadObject.h"

#include <QDir>
#include <QFileInfo>

ZebResourceUploadManager &ZebResourceUploadManager::shared()
{
    static ZebResourceUploadManager manager;
    return manager;
}

ZebResourceUploadManager::ZebResourceUploadManager()
{
    // Uploads do not outlive a run; their page images would only pile up.
    ZNPathManager::sharedManager().removeFolderOrFile(ZebResourceUploadObject::uploadRoot());
}

void ZebResourceUploadManager::addTask(const std::shared_ptr<ZebResourceUploadObject> &task)
{
    if (task && !m_tasks.contains(task))
        m_tasks.append(task);
}

void ZebResourceUploadManager::removeTask(ZebResourceUploadObject *task)
{
    if (!task)
        return;
    task->setDelegate(nullptr);
    // The list may hold the last reference; this one keeps the upload alive while its folder path
    // is read below.
    std::shared_ptr<ZebResourceUploadObject> removed;
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].get() == task) {
            removed = m_tasks.takeAt(i);
            break;
        }
    }
    // Only a folder inside the upload root is ever removed.
    const QString folder = task->tempImagePath();
    const QString root = QFileInfo(ZebResourceUploadObject::uploadRoot()).absoluteFilePath();
    const QFileInfo info(folder);
    if (!folder.isEmpty() && info.absolutePath() == root)
        ZNPathManager::sharedManager().removeFolderOrFile(info.absoluteFilePath());
}
