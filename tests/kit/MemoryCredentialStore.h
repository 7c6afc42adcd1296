#pragma once

#include "Common/CredentialStore.h"

#include <QPointer>

#include <map>

// Secrets in memory only. Answers come in a later turn of the event loop, as the real
// store's do, so code that expects a read to answer within the call fails here too.
// `setAvailable(false)` behaves like a machine without a Secret Service: writes are lost
// and reads find nothing.
class MemoryCredentialStore : public CredentialStore
{
public:
    void read(const QString &key, QObject *context, ReadHandler handler) override
    {
        const std::optional<QString> secret = value(key);
        QPointer<QObject> receiver(context);
        QMetaObject::invokeMethod(
            &m_context,
            [receiver, handler = std::move(handler), secret] {
                if (receiver && handler)
                    handler(secret);
            },
            Qt::QueuedConnection);
    }
    void write(const QString &key, const QString &secret) override
    {
        if (m_available)
            m_entries[key] = secret;
    }
    void remove(const QString &key) override { m_entries.erase(key); }
    bool hasPendingWrites() const override { return false; }
    void whenSettled(QObject *context, SettledHandler handler, int = 10000) override
    {
        QPointer<QObject> receiver(context);
        const bool ok = m_available;
        QMetaObject::invokeMethod(
            &m_context,
            [receiver, handler = std::move(handler), ok] {
                if (receiver && handler)
                    handler(ok);
            },
            Qt::QueuedConnection);
    }

    // What the store holds now (for checks in tests).
    std::optional<QString> value(const QString &key) const
    {
        const auto it = m_entries.find(key);
        if (!m_available || it == m_entries.end())
            return std::nullopt;
        return it->second;
    }
    void setAvailable(bool available) { m_available = available; }
    const std::map<QString, QString> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    std::map<QString, QString> m_entries;
    bool m_available = true;
    QObject m_context;
};
