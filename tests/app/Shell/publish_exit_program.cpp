// The application itself (orvalisMain), publishing a board and the default microphone to an
// RTMP server as a live does; once a few seconds are out, the publisher is stopped as a live's stop does and
// the program quits at once, its windows closed. The publish exit test runs it.
//
//   publish_exit_program URL
//
// Prints "stopped" when it stopped the publisher. Exit codes: the program's own, 64 bad
// arguments, 3 the publisher failed.
#include "Board/ZebWhiteBoardView.h"
#include "Live/ZebPublishFrameSource.h"
#include "Media/ZebRtmpPusher.h"
#include "Media/ZebRtmpPusherDelegate.h"
#include "Shell/OrvalisMain.h"
#include "SoloLiveCourse.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

QString g_url;

class StopAfterAWhile : public QObject, public ZebRtmpPusherDelegate
{
public:
    explicit StopAfterAWhile(QObject *parent) : QObject(parent) {}

    void rtmp(ZebRtmpPusher *, ZebRtmpPusher::PublishState update) override
    {
        if (update == ZebRtmpPusher::PublishState::failed)
            QCoreApplication::exit(3);
    }
    void rtmp(ZebRtmpPusher *pusher, double duration) override
    {
        if (m_stopped || duration < 4.0)
            return;
        m_stopped = true;
        pusher->stop(false);
        std::puts("stopped");
        std::fflush(stdout);
        // The teacher closes the windows right after the stop.
        QApplication::closeAllWindows();
    }
    void rtmp(ZebRtmpPusher *, ZebRtmpPusher::NetworkStatus) override {}

private:
    bool m_stopped = false;
};

void publish()
{
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto *board = new ZebWhiteBoardView;
    window->setCentralWidget(board);
    window->resize(800, 450);
    window->show();
    // The publisher goes with the window, as a live's goes with its window. Its sound comes
    // from the sound server's default microphone, through the media module.
    auto *pusher = new ZebRtmpPusher(nullptr, window);
    pusher->setDelegate(new StopAfterAWhile(window));
    pusher->setup();
    pusher->setFrameSource(ZebPublishFrameSource::make(window, board));
    pusher->setCourse(SoloLiveCourse::course(88, QStringLiteral("quit"), g_url));
    pusher->publish(window, board);
}

void publishOnceRunning()
{
    QTimer::singleShot(0, qApp, publish);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 64;
    g_url = QString::fromUtf8(argv[1]);
    qAddPreRoutine(publishOnceRunning);
    int one = 1;
    return orvalisMain(one, argv);
}
