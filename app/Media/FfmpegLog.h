#pragma once

#include <QString>

// FFmpeg's own warnings and errors go to the diagnostic log instead of the console, with
// every registered secret (the stream names being published) replaced by "***". The
// publishing code registers a stream name for as long as a connection uses it.
namespace FfmpegLog {

// Installs the log bridge once per process; later calls do nothing.
void install();

// Secrets are counted, so two connections may register the same name.
void addSecret(const QString &secret);
void removeSecret(const QString &secret);

// `text` with every registered secret replaced, also where it is percent-encoded in whole
// or in part.
QString redact(const QString &text);

// A server address fit for a log line: user name, password, query and fragment removed.
QString loggableUrl(const QString &url);

} // namespace FfmpegLog
