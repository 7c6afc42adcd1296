#include "Shell/Update/InstallerFileWriter.h"

#include <QMetaObject>
#include <QObject>
#include <QSaveFile>

#include <utility>

InstallerFileWriter::InstallerFileWriter(QObject *context, Reports reports)
    : m_context(context), m_reports(std::move(reports)), m_thread([this] { run(); })
{
}

InstallerFileWriter::~InstallerFileWriter()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void InstallerFileWriter::begin(quint64 job, const QString &path) { hand({Step::begin, job, path, {}}); }

void InstallerFileWriter::append(quint64 job, Piece piece) { hand({Step::append, job, {}, std::move(piece)}); }

void InstallerFileWriter::commit(quint64 job) { hand({Step::commit, job, {}, {}}); }

void InstallerFileWriter::discard(quint64 job)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // What of the job has not been started is not started any more: its file is never made,
        // its pieces are never written, its commit never moves it into place.
        std::erase_if(m_work, [job](const Work &w) { return w.job == job; });
        m_work.push_back({Step::discard, job, {}, {}});
    }
    m_wake.notify_one();
}

void InstallerFileWriter::hand(Work work)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void InstallerFileWriter::report(std::function<void()> call)
{
    QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

namespace {

// Writes all of `piece`, or fails with the file's error. A write that fills the disk (or reaches
// the file size limit) first writes what fits and reports no error; only the write of the rest
// fails, with the system's reason ("No space left on device"), which the error string then holds.
bool writeWhole(QSaveFile &file, const QByteArray &piece)
{
    qint64 written = 0;
    while (written < piece.size()) {
        const qint64 n = file.write(piece.constData() + written, piece.size() - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

void InstallerFileWriter::run()
{
    std::unique_ptr<QSaveFile> file;
    quint64 fileJob = 0;
    const auto drop = [&file] {
        if (file) {
            // The file has no name until it is committed: nothing of it stays.
            file->cancelWriting();
            file.reset();
        }
    };
    const auto reportFailure = [this, &file, &drop](quint64 job) {
        const QString error = file->errorString();
        drop();
        report([failed = m_reports.failed, job, error] {
            if (failed)
                failed(job, error);
        });
    };
    for (;;) {
        Work work;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_work.empty(); });
            if (m_work.empty())
                break;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        const bool ofThisFile = file && fileJob == work.job;
        switch (work.step) {
        case Step::begin:
            drop();
            file = std::make_unique<QSaveFile>(work.path);
            fileJob = work.job;
            if (!file->open(QIODevice::WriteOnly))
                reportFailure(work.job);
            break;
        case Step::append:
            if (!ofThisFile)
                break;
            if (!writeWhole(*file, *work.piece)) {
                reportFailure(work.job);
                break;
            }
            report([written = m_reports.written, job = work.job, bytes = qint64(work.piece->size())] {
                if (written)
                    written(job, bytes);
            });
            break;
        case Step::commit: {
            if (!ofThisFile)
                break;
            const bool moved = file->commit();
            const QString error = moved ? QString() : file->errorString();
            file.reset();
            report([committed = m_reports.committed, job = work.job,
                    error = moved || !error.isEmpty() ? error : QStringLiteral("commit failed")] {
                if (committed)
                    committed(job, error);
            });
            break;
        }
        case Step::discard:
            if (ofThisFile)
                drop();
            break;
        }
    }
    drop();
}
