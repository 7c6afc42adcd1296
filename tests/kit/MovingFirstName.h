#pragma once

#include "RemoteTlsSource.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// A source elsewhere whose first name later answers with this machine. On `elsewhere`, over
// https, a master under media.test names a variant under cdn.test that leads to
// http://127.0.0.1:`herePort`/secret/seg.ts: by naming it ("names"), or by a segment that
// redirects there ("redirects"). lookUp() answers names as a relay's look-up hook:
// media.test elsewhere for its first two look-ups since restart(), then 127.0.0.1; cdn.test
// always elsewhere.
class MovingFirstName
{
public:
    bool listen(const QHostAddress &elsewhere, quint16 herePort, QString *error);
    QUrl master(const QByteArray &variant) const;
    std::optional<QList<QHostAddress>> lookUp(const QString &name);
    void restart() { m_firstLookups = 0; }
    const RemoteTlsSource &source() const { return m_source; }

private:
    RemoteTlsSource m_source;
    QHostAddress m_elsewhere;
    int m_firstLookups = 0;
};
