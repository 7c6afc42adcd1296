// A program whose microphone still captures when its application object goes, as at the end
// of a process whose live stream was left to take its last sound. The microphone test runs it.
//
// Exit codes: 0 the microphone was closed on its own thread with no warning and its thread is
// gone, 2 no sound came, 3 no microphone, 4 the capture thread outlived the input, 5 Qt warned
// (a timer or device object stopped from another thread).
#include "Media/QtAudioInput.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

std::atomic<int> exitProgramWarnings{0};

void countExitProgramWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++exitProgramWarnings;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

int captureThreads()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "microphone")
            ++n;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return 3;
    auto input = std::make_unique<QtAudioInput>(device);
    std::atomic<int> samples{0};
    input->start(16000, [&samples](const float *, int count, AudioInput::Clock::time_point) { samples += count; });
    const QDeadlineTimer deadline(15000);
    while (samples.load() == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    if (samples.load() == 0)
        return 2;
    qInstallMessageHandler(&countExitProgramWarnings);
    app.reset();
    input.reset(); // stops with no application object left
    // The wait for the thread returns as its run ends; the system thread itself may take a
    // moment more to go on a busy machine. One that stays is the fault.
    const QDeadlineTimer gone(5000);
    while (captureThreads() != 0 && !gone.hasExpired())
        QThread::msleep(5);
    if (captureThreads() != 0)
        return 4;
    return exitProgramWarnings.load() == 0 ? 0 : 5;
}
