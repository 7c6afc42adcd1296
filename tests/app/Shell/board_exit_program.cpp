// The application itself (orvalisMain), with a board window opened on a course as the live
// window shows it. The exit test runs it.
//
//   board_exit_program quit STROKES
//     draws STROKES strokes, then closes the board window (saving it, as the live window
//     does) and every other window at once, so that the program quits.
//   board_exit_program exit STROKES
//     draws STROKES strokes and, once the board has drawn them, ends the process with exit(1)
//     from inside the event loop, as Qt does when the X11 connection breaks (the display went
//     away).
//   board_exit_program wait STROKES [SAVE_INTERVAL_MS]
//     draws STROKES strokes, prints "drawn", and waits to be ended from outside; the board's
//     save interval is SAVE_INTERVAL_MS when given.
//   board_exit_program redraw STROKES
//     draws STROKES strokes, prints "drawn", and keeps the board's workers drawing whole
//     redraws until it is ended from outside, as by its display going away.
//   board_exit_program twice STROKES
//     as wait, and a SIGTERM comes once more while the program's end runs its shutdown list
//     (when the application's delegate goes).
//
// The course is room 77 of the public user under ORVALIS_DATA_DIR; the page is page 1 of
// board 1. Exit codes: the program's own, 64 bad arguments.
#include "Board/ZebWBLineView.h"
#include "Board/ZebWhiteBoardView.h"
#include "Course/ZebCourseModel.h"
#include "Manager/ZWBToolManager.h"
#include "Shell/AppDelegate.h"
#include "Shell/OrvalisMain.h"
#include "Storage/ZWBVectorStorage.h"
#include "TestBoardPages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray g_mode;
int g_strokes = 0;

class BoardWindow : public QMainWindow
{
public:
    BoardWindow()
    {
        setAttribute(Qt::WA_DeleteOnClose);
        m_board = new ZebWhiteBoardView;
        setCentralWidget(m_board);
        setWindowTitle(QStringLiteral("board"));
        resize(800, 450);
    }
    ZebWhiteBoardView *board() const { return m_board; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // As the live window does before it goes.
        if (ZWBVectorStorage *storage = m_board->storage())
            storage->saveFile(true);
        QMainWindow::closeEvent(event);
    }

private:
    ZebWhiteBoardView *m_board;
};

// The display goes away while the board stands still (its workers have drawn the strokes).
void exitOnceDrawn(ZebWhiteBoardView *board)
{
    if (board->lineView()->isDrawing()) {
        QTimer::singleShot(10, qApp, [board] { exitOnceDrawn(board); });
        return;
    }
    std::exit(1);
}

// The board takes another size each time it has drawn the last, from a cycle longer than its
// cache of pictures: every step is a whole redraw. The board, not the window, changes size, so
// that the redraws go on without the display.
void redrawForEver(ZebWhiteBoardView *board, int step)
{
    if (!board->lineView()->isDrawing()) {
        board->resize(560 + step % 7 * 40, 300 + step % 6 * 30);
        ++step;
    }
    QTimer::singleShot(5, board, [board, step] { redrawForEver(board, step); });
}

void drawAndGo()
{
    auto *window = new BoardWindow;
    ZebCourseModel course;
    course.roomID = 77;
    course.addtime = 1700000000;
    ZebWhiteBoardView *board = window->board();
    board->setCourse(course);
    if (!board->storage()) {
        std::fputs("no store\n", stdout);
        QCoreApplication::exit(3);
        return;
    }
    board->storage()->setIgnoreChanges(false);
    window->show();
    board->switchPage(TestBoardPages::switchPage(1, 1, 1700000100));
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    for (int i = 0; i < g_strokes; ++i) {
        const QPointF from(20 + i % 40 * 15, 20 + i / 40 * 15);
        board->externalMouseDown(from);
        board->externalMouseDragged(from + QPointF(5, 3));
        board->externalMouseDragged(from + QPointF(10, 6));
        board->externalMouseUp(from + QPointF(12, 8));
    }
    if (g_mode == "twice") {
        // Goes with the delegate, at the start of the shutdown list.
        struct SignalAtEnd : QObject {
            using QObject::QObject;
            ~SignalAtEnd() override { std::raise(SIGTERM); }
        };
        new SignalAtEnd(AppDelegate::current());
    }
    std::printf("drawn %d\n", g_strokes);
    std::fflush(stdout);
    if (g_mode == "quit")
        QApplication::closeAllWindows();
    else if (g_mode == "exit")
        exitOnceDrawn(board);
    else if (g_mode == "redraw")
        redrawForEver(board, 0);
}

void openBoardOnceRunning()
{
    QTimer::singleShot(0, qApp, drawAndGo);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    g_mode = argv[1];
    g_strokes = QByteArray(argv[2]).toInt();
    if ((g_mode != "quit" && g_mode != "exit" && g_mode != "wait" && g_mode != "redraw" && g_mode != "twice") || g_strokes < 0)
        return 64;
    if (argc > 3)
        ZWBVectorStorage::setDefaultSaveInterval(std::chrono::milliseconds(QByteArray(argv[3]).toInt()));
    qAddPreRoutine(openBoardOnceRunning);
    int one = 1;
    return orvalisMain(one, argv);
}
