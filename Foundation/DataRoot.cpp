/*
 * Finds the two root folders and checks the names and paths placed below them. A root comes from
 * its environment variable or else from the standard location, and is cleaned either way. The
 * component and path checks work on text alone and touch no file, so callers can run them before
 * anything is created.
 */
#include "DataRoot.h"

#include <QDir>
#include <QStandardPaths>

namespace DataRoot {

static QString fromEnvOr(const char *var, QStandardPaths::StandardLocation fallback)
{
    const QString env = qEnvironmentVariable(var);
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(env).absolutePath());
    return QDir::cleanPath(QStandardPaths::writableLocation(fallback));
}

QString dataRoot() { return fromEnvOr("ORVALIS_DATA_DIR", QStandardPaths::AppDataLocation); }

QString downloadRoot() { return fromEnvOr("ORVALIS_DOWNLOAD_DIR", QStandardPaths::DownloadLocation); }

bool isSafeComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString decimalComponent(const QString &value)
{
    // Nineteen digits at most stay below 2^64, so the conversion cannot overflow.
    if (value.isEmpty() || value.size() > 19)
        return {};
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    bool ok = false;
    const qulonglong n = value.toULongLong(&ok);
    return ok ? QString::number(n) : QString();
}

QString resolveInside(const QString &base, const QString &relative)
{
    const QString cleanBase = QDir::cleanPath(QDir(base).absolutePath());
    const QString joined = QDir::cleanPath(cleanBase + QLatin1Char('/') + relative);
    // The added slash keeps a sibling out: with base "/data/a", "/data/ab" shares the prefix but
    // is refused.
    if (joined == cleanBase || joined.startsWith(cleanBase + QLatin1Char('/')))
        return joined;
    return {};
}

} // namespace DataRoot
