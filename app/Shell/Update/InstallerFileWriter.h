#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

// Writes downloaded installers on a thread of its own, so that neither a write nor the commit,
// which waits for the disk, ever holds the interface thread. Each file is a job: begun with its
// final path (written next to it through a QSaveFile), fed pieces, then committed (moved into
// place whole) or discarded (nothing of it stays). The caller hands work over and never waits;
// what became of it is reported on the thread of the `context` object, never within a call.
// Jobs are done in the order they were handed over, one at a time.
class InstallerFileWriter
{
public:
    using Piece = std::shared_ptr<const QByteArray>;

    struct Reports {
        // `bytes` of a piece of `job` went to the file.
        std::function<void(quint64 job, qint64 bytes)> written;
        // `job`'s file could not be opened or written; nothing of it stays.
        std::function<void(quint64 job, const QString &error)> failed;
        // `job`'s file is in place (error empty), or could not be moved there (nothing stays).
        std::function<void(quint64 job, const QString &error)> committed;
    };

    // `context` lives on the thread that gets the reports; it must outlive this writer.
    InstallerFileWriter(QObject *context, Reports reports);
    // Does the work still handed over (a discard takes no time), then joins the thread.
    ~InstallerFileWriter();
    InstallerFileWriter(const InstallerFileWriter &) = delete;
    InstallerFileWriter &operator=(const InstallerFileWriter &) = delete;

    void begin(quint64 job, const QString &path);
    void append(quint64 job, Piece piece);
    void commit(quint64 job);
    // Drops the pieces of `job` not written yet and removes what was written; no report of the
    // job follows, unless one already on its way.
    void discard(quint64 job);

private:
    enum class Step { begin, append, commit, discard };
    struct Work {
        Step step = Step::discard;
        quint64 job = 0;
        QString path;
        Piece piece;
    };

    void hand(Work work);
    void run();
    void report(std::function<void()> call);

    QObject *const m_context;
    const Reports m_reports;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Work> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};
