#pragma once

#include <QNetworkReply>

// Lets a network reply go, whatever it has told so far: nothing more of it reaches `receiver`,
// and it is deleted on the next turn of its thread's loop, which stops its transfer. It is never
// aborted. An abort counts as the reply's error, and Qt 6.4's reply takes any error its transfer
// tells after it (an error status, a broken connection) for a second one, which it refuses with
// the warning that the error "must only be called once". Checking the reply first does not
// help: the transfer runs on a thread of Qt's own, and its error may already be on its way to
// the reply's thread, where the reply cannot see it yet.
inline void endReply(QNetworkReply *reply, const QObject *receiver)
{
    reply->disconnect(receiver);
    reply->deleteLater();
}
