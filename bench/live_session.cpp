// A whole live class, offscreen: the live window of a course as the application makes it
// (window controller, screen, live session) against the local stand-in service, a tone (or
// the system's microphone) as the microphone, pen strokes drawn on the board through its pointer overlay, published to
// nginx with its RTMP module. Prints the CPU time per live second, the frames per second
// published, the frames dropped, the time from the first pen event of a stroke until the
// first packet at the server whose picture shows the stroke (a player in this process reads
// the stream back from the server and decodes it), and the resident memory at the start and
// the end of the live. Then the same figures for the bare RTMP engine, fed with the same
// strokes painted into its frames at the same pace, and the ratio of the two CPU figures.
// Figures only; nothing is asserted.
//
// With --microphone system the sound comes from the system's default microphone through its
// sound server (run it inside tests/kit/pulse-session.sh for the test kit's sine), and
// the figures include the share of the live time that sound was published for and the time
// from a sound's capture until the packet holding it was written.
//
//   bench_live_session [--seconds N] [--microphone tone|system]   (60 s by default; 600 for the long run)

#include "Live/DisplaySleepInhibitor.h"
#include "FakeCourseService.h"
#include "Media/PublishConfig.h"
#include "Media/QtAudioDeviceProvider.h"
#include "Media/RtmpConnection.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "SoloLiveCourse.h"
#include "TestEnv.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "Media/ToneAudioInput.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Manager/ZWBToolManager.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Media/ZebRtmpPusher.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Kit/ZebVectorImageView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWbExternalView.h"
#include "Board/ZebWhiteBoardView.h"

#include <QApplication>
#include <QDir>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QAudioDevice>
#include <QMainWindow>
#include <QMediaDevices>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kRoom = 9100;
const QString kMe = QStringLiteral("10001");

// The strokes: one a second, each a zig-zag of 30 pen events 16 ms apart (half a second of
// drawing) inside a cell of a 16 x 8 grid over the board; a full grid goes on to the next
// page of the blank board.
constexpr int kColumns = 16;
constexpr int kRows = 8;
constexpr int kCells = kColumns * kRows;
constexpr int kEventsPerStroke = 30;
constexpr int kEventMs = 16;
constexpr int kStrokeEveryMs = 1000;
// The published frame clock of the live window: one frame each 1/12.2 s.
constexpr int kFrameMs = 82;
// One of the pen colours of the palette, dark on the white board.
const QString kInkName = QStringLiteral("#303033");
const QColor kInk(kInkName);

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The box a stroke in `cell` fills, as fractions of the board.
QRectF strokeBox(int cell)
{
    const double w = 1.0 / kColumns, h = 1.0 / kRows;
    const double x = (cell % kColumns) * w, y = (cell / kColumns) * h;
    return QRectF(x + 0.2 * w, y + 0.2 * h, 0.6 * w, 0.6 * h);
}

// Pen event `i` of a stroke in `box`, as fractions of the board: left to right, up and down
// every five events.
QPointF strokePoint(const QRectF &box, int i)
{
    const int phase = i % 10;
    const double up = phase < 5 ? phase / 5.0 : (10 - phase) / 5.0;
    return QPointF(box.left() + box.width() * i / (kEventsPerStroke - 1), box.top() + box.height() * up);
}

void runLoop(int ms)
{
    TestEnv::waitFor([] { return false; }, ms);
}

// Plays the stream back from the server on a thread of its own and notes, for every stroke,
// when the first packet whose picture shows it was read. A stroke counts once its cell was
// seen blank and then inked, so frames of a previous page never count.
class StreamWatcher
{
public:
    explicit StreamWatcher(QString url) : m_url(std::move(url)) {}
    ~StreamWatcher() { stop(); }

    void start() { m_thread = std::thread([this] { run(); }); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    bool sawFrame() const { return m_frames.load() > 0; }
    QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    // CPU time of the player's thread so far.
    double cpuSeconds() const { return m_cpu.load(); }

    void strokeStarted(int cell, qint64 atNs)
    {
        std::lock_guard lock(m_mutex);
        m_strokes.push_back({cell, atNs, m_cellBlank[cell]});
    }
    // Milliseconds from each stroke's first pen event to its first packet read back; the
    // number of strokes drawn.
    std::vector<double> latenciesMs(size_t *drawn) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> ms;
        for (const Stroke &s : m_strokes)
            if (s.arrivedNs > 0)
                ms.push_back(double(s.arrivedNs - s.startedNs) / 1e6);
        *drawn = m_strokes.size();
        return ms;
    }

private:
    struct Stroke {
        int cell;
        qint64 startedNs;
        bool blankSeen = false; // the cell was blank in a picture read since the stroke began, or just before
        qint64 arrivedNs = 0;
    };

    static int interrupt(void *opaque) { return static_cast<StreamWatcher *>(opaque)->m_stop.load() ? 1 : 0; }

    void fail(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_error = text;
    }

    // Dark pixels in the stroke box of `cell` on the luma plane of `frame`.
    static int inkIn(const AVFrame *frame, int cell)
    {
        const QRectF box = strokeBox(cell);
        const int x0 = int(box.left() * frame->width), x1 = int(box.right() * frame->width);
        const int y0 = int(box.top() * frame->height), y1 = int(box.bottom() * frame->height);
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(frame->height, y1); ++y) {
            const uint8_t *row = frame->data[0] + qsizetype(y) * frame->linesize[0];
            for (int x = std::max(0, x0); x < std::min(frame->width, x1); ++x)
                n += row[x] < 140 ? 1 : 0;
        }
        return n;
    }

    void examine(const AVFrame *frame, qint64 readNs)
    {
        std::array<int, kCells> ink{};
        for (int cell = 0; cell < kCells; ++cell)
            ink[cell] = inkIn(frame, cell);
        std::lock_guard lock(m_mutex);
        for (int cell = 0; cell < kCells; ++cell)
            m_cellBlank[cell] = ink[cell] <= 2;
        for (Stroke &s : m_strokes) {
            if (s.arrivedNs > 0 || readNs - s.startedNs > 10'000'000'000LL)
                continue;
            if (ink[s.cell] <= 2)
                s.blankSeen = true;
            else if (ink[s.cell] >= 12 && s.blankSeen)
                s.arrivedNs = readNs;
        }
    }

    void run()
    {
        AVFormatContext *input = avformat_alloc_context();
        input->interrupt_callback.callback = &StreamWatcher::interrupt;
        input->interrupt_callback.opaque = this;
        AVDictionary *options = nullptr;
        av_dict_set(&options, "rtmp_live", "live", 0);
        av_dict_set(&options, "fflags", "nobuffer", 0);
        const QByteArray url = m_url.toUtf8();
        int rc = avformat_open_input(&input, url.constData(), nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) {
            fail(QStringLiteral("cannot play the stream back (%1)").arg(rc));
            return;
        }
        AVCodecContext *decoder = nullptr;
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        int video = -1;
        while (!m_stop) {
            rc = av_read_frame(input, packet);
            if (rc == AVERROR(EAGAIN))
                continue;
            if (rc < 0)
                break;
            const qint64 readNs = nowNs();
            const AVStream *stream = input->streams[packet->stream_index];
            // The decoder opens at the first picture packet; the stream's parameters (with the
            // sequence header) are known by then.
            if (video < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
                decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
                // One thread and no reordering: a picture is out as soon as its packet is in.
                if (decoder && avcodec_parameters_to_context(decoder, stream->codecpar) >= 0) {
                    decoder->thread_count = 1;
                    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
                    if (avcodec_open2(decoder, codec, nullptr) >= 0)
                        video = packet->stream_index;
                }
                if (video < 0) {
                    avcodec_free_context(&decoder);
                    fail(QStringLiteral("cannot decode the stream's pictures"));
                    break;
                }
            }
            if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) == 0) {
                    if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
                        examine(frame, readNs);
                        ++m_frames;
                    }
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
            m_cpu = ::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }

    const QString m_url;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_frames{0};
    std::atomic<double> m_cpu{0};
    mutable std::mutex m_mutex;
    std::vector<Stroke> m_strokes;
    std::array<bool, kCells> m_cellBlank{}; // in the last picture read
    QString m_error;
};

// Runs the stroke script for `seconds` from now: `pen(kind, point)` with the board fractions of
// each pen event (kind 0 down, 1 drag, 2 up), `stroke(cell)` before each stroke's first event
// and `nextPage()` half a second after the last stroke of a full grid.
void drawStrokes(int seconds, StreamWatcher &watcher, const std::function<void(int, QPointF)> &pen,
                 const std::function<void()> &nextPage)
{
    QElapsedTimer clock;
    clock.start();
    int stroke = -1;
    int sent = 0;
    int pagesTurned = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kEventMs / 2);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 elapsed = clock.elapsed();
        const int k = int(elapsed / kStrokeEveryMs);
        const int phase = int(elapsed % kStrokeEveryMs);
        if (k >= seconds)
            return;
        if (k != stroke && phase < kEventsPerStroke * kEventMs) {
            if (stroke >= 0 && sent < kEventsPerStroke)
                pen(2, strokePoint(strokeBox(stroke % kCells), kEventsPerStroke - 1));
            stroke = k;
            sent = 0;
        }
        if (k == stroke) {
            const QRectF box = strokeBox(stroke % kCells);
            while (sent < kEventsPerStroke && sent * kEventMs <= phase) {
                if (sent == 0)
                    watcher.strokeStarted(stroke % kCells, nowNs());
                pen(sent == 0 ? 0 : sent == kEventsPerStroke - 1 ? 2 : 1, strokePoint(box, sent));
                ++sent;
            }
        }
        if ((k + 1) % kCells == 0 && phase >= 500 && pagesTurned < (k + 1) / kCells) {
            ++pagesTurned;
            nextPage();
        }
    });
    ticker.start();
    runLoop(seconds * 1000);
    ticker.stop();
}

struct Figures {
    QString title;
    double liveSeconds = 0;
    double cpu = 0;
    RtmpStreamStatistics before;
    RtmpStreamStatistics after;
    std::vector<double> latencies;
    size_t strokes = 0;
    long rssStartKb = 0;
    long rssEndKb = 0;

    double cpuPerSecond() const { return cpu / liveSeconds; }
    void print() const
    {
        const auto encoded = after.framesEncoded - before.framesEncoded;
        std::printf("%s\n", qPrintable(title));
        std::printf("  %.1f s live; CPU per live second %.3f s (the process without the player reading the stream back)\n",
                    liveSeconds, cpuPerSecond());
        std::printf("  frames handed %llu, published %llu, dropped %llu; %.2f fps published (the frame clock aims at %.1f)\n",
                    (unsigned long long)(after.framesHanded - before.framesHanded), (unsigned long long)encoded,
                    (unsigned long long)(after.framesDropped - before.framesDropped), double(encoded) / liveSeconds,
                    1000.0 / kFrameMs);
        std::printf("  stroke -> first packet at the server showing it: p50 %.0f ms, p95 %.0f ms, p99 %.0f ms (%zu of %zu strokes seen)\n",
                    percentile(latencies, 0.50), percentile(latencies, 0.95), percentile(latencies, 0.99),
                    latencies.size(), strokes);
        const double soundSeconds = double(after.audioFrames - before.audioFrames) * 1024.0 / PublishConfig::audioSampleRate;
        const std::vector<double> soundLatencies(after.audioLatenciesMs.begin()
                                                     + qsizetype(std::min(before.audioLatenciesMs.size(), after.audioLatenciesMs.size())),
                                                 after.audioLatenciesMs.end());
        std::printf("  sound published: %.1f %% of the live time, %llu samples dropped; sound captured -> packet written: p50 %.0f ms, p95 %.0f ms, p99 %.0f ms\n",
                    100.0 * soundSeconds / liveSeconds, (unsigned long long)(after.audioSamplesDropped - before.audioSamplesDropped),
                    percentile(soundLatencies, 0.50), percentile(soundLatencies, 0.95), percentile(soundLatencies, 0.99));
        std::printf("  resident memory: %.1f MB at the start, %.1f MB at the end\n", rssStartKb / 1024.0,
                    rssEndKb / 1024.0);
        std::fflush(stdout);
    }
};

// Measures from now for `seconds` while the strokes are drawn.
template <typename Statistics>
Figures measure(const QString &title, int seconds, StreamWatcher &watcher, Statistics statistics,
                const std::function<void(int, QPointF)> &pen, const std::function<void()> &nextPage)
{
    Figures f;
    f.title = title;
    f.rssStartKb = residentKb();
    f.before = statistics();
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - watcher.cpuSeconds();
    QElapsedTimer live;
    live.start();
    drawStrokes(seconds, watcher, pen, nextPage);
    f.liveSeconds = double(live.elapsed()) / 1000.0;
    f.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - watcher.cpuSeconds() - cpu0;
    f.after = statistics();
    f.rssEndKb = residentKb();
    // The last stroke's packets are on their way.
    runLoop(1500);
    f.latencies = watcher.latenciesMs(&f.strokes);
    return f;
}

bool waitForFirstPicture(StreamWatcher &watcher)
{
    if (!TestEnv::waitFor([&] { return watcher.sawFrame() || !watcher.error().isEmpty(); }, 30000)
        || !watcher.error().isEmpty()) {
        std::fprintf(stderr, "reading the stream back: %s\n",
                     qPrintable(watcher.error().isEmpty() ? QStringLiteral("no picture") : watcher.error()));
        return false;
    }
    // Past the player's start.
    runLoop(1000);
    return true;
}

// The live class through the live window.
std::optional<Figures> liveSession(RtmpServer &server, FakeCourseService &service, int seconds, bool systemMicrophone)
{
    SoloLiveCourse::serve(service, kRoom, kMe);

    const QString key = QStringLiteral("live-session");
    const ZebCourseModelPtr course = SoloLiveCourse::course(kRoom, QStringLiteral("Bench class"), server.publishUrl(key));

    ZebCourseLiveObject::Dependencies dependencies;
    if (systemMicrophone)
        dependencies.audioDevices = std::make_shared<QtAudioDeviceProvider>();
    else
        dependencies.audioDevices = std::make_shared<ToneAudioDeviceProvider>();
    std::unique_ptr<ZebCoursePublishWindowController> controller(
        ZebCoursePublishWindowController::make(course, std::move(dependencies)));
    QPointer<QMainWindow> window = controller->window();
    QPointer<ZebCoursePublishViewController> screen = controller->screen();
    auto session = std::dynamic_pointer_cast<ZebCourseLiveObject>(screen->delegate());
    if (!session) {
        std::fprintf(stderr, "the live window has no live session\n");
        return std::nullopt;
    }
    window->show();
    // The best size, as on a wide screen: a 1280 x 720 board.
    window->setMinimumSize(0, 0);
    window->resize(1408, 796);
    if (!TestEnv::waitFor([&] {
            return screen->isViewLoaded() && screen->whiteBoardView()->width() > 0
                   && session->teacherCtrl()->teachers().size() > 0;
        })) {
        std::fprintf(stderr, "the live window did not load its board and teachers (board %d x %d, %d teachers)\n",
                     screen->whiteBoardView()->width(), screen->whiteBoardView()->height(),
                     int(session->teacherCtrl()->teachers().size()));
        return std::nullopt;
    }

    session->rtmpPusher()->rtmpStream()->setLatencyRecording(true);
    // The window is placed inside the screen it is on, so the board may be smaller than that.
    std::printf("board %d x %d\n", screen->whiteBoardView()->width(), screen->whiteBoardView()->height());
    // Start as the teacher does, countdown included.
    screen->videoControlButton()->click();
    if (!TestEnv::waitFor(
            [&] {
                return session->liveStatus() == CourseLiveStatusCommand::start
                       && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
            },
            30000)) {
        std::fprintf(stderr, "the live did not start: %s\n", qPrintable(server.errorLog().right(2000)));
        return std::nullopt;
    }
    StreamWatcher watcher(server.publishUrl(key));
    watcher.start();
    if (!waitForFirstPicture(watcher))
        return std::nullopt;

    // The pen, chosen with the window's tool button; its colour and width as the tool popover sets them.
    screen->toolPencilButton()->click();
    ZWBToolManager::sharedManager().setLineColor(kInkName);
    ZWBToolManager::sharedManager().setLineWidthIndex(2);
    ZebWbExternalView *overlay = screen->wbExternalView();
    ZebWhiteBoardView *board = screen->whiteBoardView();
    // Pen events reach the board through its pointer overlay, as the mouse's do.
    const auto pen = [&](int kind, QPointF at) {
        const QPointF onBoard(at.x() * board->width(), at.y() * board->height());
        const QPointF local = overlay->mapFrom(window, board->mapTo(window, onBoard.toPoint()));
        const QPointF global = overlay->mapToGlobal(local);
        const QEvent::Type type = kind == 0 ? QEvent::MouseButtonPress
                                  : kind == 1 ? QEvent::MouseMove
                                              : QEvent::MouseButtonRelease;
        QMouseEvent event(type, local, global, kind == 1 ? Qt::NoButton : Qt::LeftButton,
                          kind == 2 ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &event);
    };
    const auto nextPage = [&] { screen->nextPageButton()->click(); };
    RtmpStream *stream = session->rtmpPusher()->rtmpStream();
    Figures figures = measure(QStringLiteral("live session: live window and live session object, nginx RTMP module"),
                              seconds, watcher, [stream] { return stream->statistics(); }, pen, nextPage);
    watcher.stop();

    // Stop from the live menu.
    screen->videoControlButton()->click();
    if (QMenu *menu = session->menu()) {
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("停止直播"))
                action->trigger();
    }
    TestEnv::waitFor([&] { return session->isRemoved(); }, 15000);
    if (!session->isRemoved())
        session->removeFromMemory();
    if (window)
        window->close();
    controller.reset();
    runLoop(200);
    return figures;
}

// The bare engine with the same strokes painted into its frames at the live window's pace.
std::optional<Figures> bareEngine(RtmpServer &server, int seconds, bool systemMicrophone)
{
    const QString key = QStringLiteral("bare-engine");
    RtmpConnection connection;
    RtmpStream stream(&connection);
    if (systemMicrophone) {
        QtAudioDeviceProvider devices;
        const auto device = devices.defaultAudioDevice();
        stream.attachAudio(device ? devices.createInput(*device) : nullptr);
    } else {
        stream.attachAudio(std::make_unique<ToneAudioInput>());
    }
    stream.setLatencyRecording(true);
    RtmpCaptureSettings capture;
    capture.fps = 12;
    stream.setCaptureSettings(capture);
    bool connected = false;
    bool failed = false;
    connection.addEventListener(RtmpEvent::rtmpStatus, &connection, [&](const RtmpEvent &e) {
        const QString code = e.data.toMap().value(QStringLiteral("code")).toString();
        connected = code == RtmpStatusCode::connectSuccess;
        failed = !connected;
    });
    connection.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.rtmpPort()), key);
    if (!TestEnv::waitFor([&] { return connected || failed; }, 15000) || !connected) {
        std::fprintf(stderr, "the bare engine cannot connect to the RTMP server\n");
        return std::nullopt;
    }
    stream.publish();

    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QElapsedTimer live;
    live.start();
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    frames.setInterval(kFrameMs);
    QObject::connect(&frames, &QTimer::timeout, &frames, [&] { stream.appendVideoFrame(canvas.copy(), live.elapsed()); });
    frames.start();

    StreamWatcher watcher(server.publishUrl(key));
    watcher.start();
    if (!waitForFirstPicture(watcher))
        return std::nullopt;

    QPointF last;
    const auto pen = [&](int kind, QPointF at) {
        const QPointF p(at.x() * canvas.width(), at.y() * canvas.height());
        if (kind != 0) {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(kInk, ZWBToolManager::lineWidth(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(last, p);
        }
        last = p;
    };
    const auto nextPage = [&] { canvas.fill(Qt::white); };
    Figures figures = measure(QStringLiteral("bare RTMP engine: the same strokes painted into frames at the same pace"),
                              seconds, watcher, [&stream] { return stream.statistics(); }, pen, nextPage);
    watcher.stop();
    frames.stop();
    stream.close();
    connection.close();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen on a 1920x1080 screen: the live window keeps itself inside the screen, and the
    // offscreen platform's default screen (800x600) would leave the board a fraction of its size.
    // Also when the environment asks for the plain offscreen platform, as the test sessions do.
    QString screenConfig;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QString config = screenConfig = QDir::temp().filePath(
            QStringLiteral("orvalis-bench-screen-%1.json").arg(QCoreApplication::applicationPid()));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    // Course files, settings and the diagnostic log go to a scratch folder, never the user's.
    TestEnv::prepareProcess();
    QApplication app(argc, argv);
    if (!screenConfig.isEmpty())
        QFile::remove(screenConfig); // read while the application object was made
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Live seconds of each run."), QStringLiteral("n"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("microphone"),
                      QStringLiteral("tone (a tone made in the process) or system (the system's default microphone through its sound server)."),
                      QStringLiteral("kind"), QStringLiteral("tone")});
    parser.process(app);
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    const bool systemMicrophone = parser.value(QStringLiteral("microphone")) == QLatin1String("system");
    if (systemMicrophone && QMediaDevices::defaultAudioInput().isNull()) {
        std::fprintf(stderr, "no microphone: run inside tests/kit/pulse-session.sh or a desktop with one\n");
        return 1;
    }

    RtmpServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the RTMP server (nginx with its RTMP module): %s\n", qPrintable(error));
        return 1;
    }
    FakeCourseService service;
    if (!service.listen()) {
        std::fprintf(stderr, "stand-in service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    SoloLiveCourse::signIn(kMe, QStringLiteral("老师"));
    ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
    connection.setApiServerUrl(service.url());
    connection.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    if (!TestEnv::waitFor([&] { return connection.isOpen(); })) {
        std::fprintf(stderr, "no connection to the stand-in service\n");
        return 1;
    }
    std::printf("RTMP server: nginx with its RTMP module on 127.0.0.1:%u; %d s per run; strokes of %d pen events, one a second; microphone: %s\n",
                unsigned(server.rtmpPort()), seconds, kEventsPerStroke,
                systemMicrophone ? qPrintable(QMediaDevices::defaultAudioInput().description()) : "a tone made in the process");
    std::fflush(stdout);

    const std::optional<Figures> session = liveSession(server, service, seconds, systemMicrophone);
    if (!session)
        return 1;
    session->print();
    const std::optional<Figures> bare = bareEngine(server, seconds, systemMicrophone);
    if (!bare)
        return 1;
    bare->print();
    std::printf("CPU per live second, live session / bare engine: %.2f\n", session->cpuPerSecond() / bare->cpuPerSecond());
    connection.close();
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    return 0;
}
