#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Makes a folder read-only for this thread and for the threads it starts from now on, also
// when the tests run as root: the folder loses its write permission, and a thread of root
// gives up the capability that writes past permissions (a thread started later inherits that,
// so a worker started after this cannot write there either). Everything is put back when it
// goes. Meant for the test's own thread, before the object whose workers should fail is made.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(path)
    {
        m_chmodded = QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                       | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (::geteuid() != 0)
            return;
        if (!readCapabilities())
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Whether writing in the folder now fails for this thread and those it starts.
    bool holds() const { return m_chmodded && (::geteuid() != 0 || m_lowered); }

private:
    bool readCapabilities()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0; // this thread
        return ::syscall(SYS_capget, &m_header, m_saved) == 0;
    }

    QString m_path;
    bool m_chmodded = false;
    bool m_lowered = false;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
};
