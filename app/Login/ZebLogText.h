#pragma once

#include <QString>
#include <QVariantMap>

// Forms of sign-in data that may go to the log: phone numbers masked, secrets left out.
namespace ZebLogText {

// "13800138000" -> "138****8000" (longer texts alike); shorter texts show at most half of
// their characters around the stars.
QString maskedPhone(const QString &phone);

// A service answer as JSON text for the log: every "token" key is left out and every
// "phone" or "mobile" value masked, at any depth.
QString loggableAnswer(const QVariantMap &answer);

} // namespace ZebLogText
