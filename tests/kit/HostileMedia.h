#pragma once

#include "TestClip.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

// Files that pretend to be a video but lead a media reader elsewhere, and a canary to show
// whether one was followed: a real MPEG-TS clip in a folder of its own, outside the data and
// download folders, watched with inotify from the moment it exists. Any process that opens or
// reads a file in that folder (this one included) shows up in touched().
class OutsideCanary
{
public:
    OutsideCanary()
    {
        if (!m_folder.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        m_clip = m_folder.filePath(QStringLiteral("canary.ts"));
        if (!makeTestClip(2, {QStringLiteral("-f"), QStringLiteral("mpegts"), m_clip}, &m_error))
            return;
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0 || inotify_add_watch(m_fd, QFile::encodeName(m_folder.path()).constData(), IN_OPEN | IN_ACCESS) < 0)
            m_error = QStringLiteral("inotify: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    }
    ~OutsideCanary()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutsideCanary(const OutsideCanary &) = delete;
    OutsideCanary &operator=(const OutsideCanary &) = delete;

    bool isReady() const { return m_error.isEmpty() && m_fd >= 0; }
    QString error() const { return m_error; }
    // The clip, by its absolute path.
    QString path() const { return m_clip; }
    // Whether the folder lies outside the application's data and download folders.
    bool isOutsideTheApplicationsFolders() const
    {
        const QString folder = QDir(m_folder.path()).canonicalPath() + QLatin1Char('/');
        for (const QString &own : {TestEnv::dataDir(), TestEnv::downloadDir()}) {
            const QString root = QDir(own).canonicalPath() + QLatin1Char('/');
            if (folder.startsWith(root) || root.startsWith(folder))
                return false;
        }
        return true;
    }

    // Names of the folder's files opened or read since the last call, one per event.
    QStringList touched()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return names;
    }

private:
    QTemporaryDir m_folder{QDir::tempPath() + QStringLiteral("/orvalis-canary-XXXXXX")};
    QString m_clip;
    QString m_error;
    int m_fd = -1;
};

// An HLS playlist (VOD, ended) with one two-second segment per entry.
inline QByteArray hlsPlaylistNaming(const QStringList &entries)
{
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (const QString &entry : entries)
        text += "#EXTINF:2.0,\n" + entry.toUtf8() + "\n";
    return text + "#EXT-X-ENDLIST\n";
}

// What a web server answers in place of a file it does not have.
inline QByteArray htmlPage()
{
    return "<!DOCTYPE html>\n<html><head><title>Not here</title></head><body><p>No such video.</p></body></html>\n";
}
