// Measures live publishing to a local nginx RTMP server: CPU per live second, frames
// handed / encoded / dropped, achieved frame rate and the latency from a frame handed to
// its packet written; then the same frames through the ffmpeg program with the same
// encoder settings, for comparison. Whiteboard-like content and camera-like noise. Last,
// how long the publisher takes to notice a server that stops reading (nginx frozen with
// SIGSTOP while its socket stays open).
//
//   bench_publish [--seconds N] [--preset P] [--tune T] [--threads N]
//                 [--content whiteboard|noise|both|stall] [--stall-runs N]

#include "Media/RtmpConnection.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "Media/ToneAudioInput.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// The frame maker, the ticker and the ffmpeg arguments all take their size and rate from these
// three, so a change here reaches both sides of the comparison.
constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 12;

// The clock decides what is counted: CLOCK_PROCESS_CPUTIME_ID sums all threads of the process,
// CLOCK_THREAD_CPUTIME_ID covers only the calling one. Callers use the difference between two
// readings.
double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The n-th frame of the content: a whiteboard (white, a moving stroke, a counter) or noise.
class FrameMaker
{
public:
    explicit FrameMaker(bool noise) : m_noise(noise) {}

    // A whiteboard frame depends only on n, but a noise frame depends on how many frames this
    // object made before. A new FrameMaker asked for 0, 1, 2... therefore repeats the same
    // sequence, which lets ffmpegCpu() encode what publish() handed over.
    QImage frame(int n)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        if (m_noise) {
            // ARGB32 takes exactly four bytes per pixel, so the rows have no padding and the image
            // can be filled as one array of 1280 * 720 = 921600 words.
            auto *p = reinterpret_cast<quint32 *>(image.bits());
            const qsizetype count = qsizetype(width) * height;
            for (qsizetype i = 0; i < count; ++i) {
                // An xorshift generator: its state must never be zero, since zero would only
                // produce zero again. The state carries over between frames, so the noise does not
                // repeat from one frame to the next.
                m_state ^= m_state << 13;
                m_state ^= m_state >> 17;
                m_state ^= m_state << 5;
                // The alpha byte is forced to opaque; the low 24 bits of the state become the
                // colour.
                p[i] = 0xff000000u | (m_state & 0x00ffffffu);
            }
            return image;
        }
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(30, 60, 200), 5, Qt::SolidLine, Qt::RoundCap));
        // A stroke that grows along a wave and starts over every 10 s.
        const int step = n % (fps * 10);
        QPointF last(100, 360);
        for (int i = 1; i <= step; ++i) {
            const QPointF next(100 + i * 9.0, 360 + 150 * std::sin(i / 8.0));
            painter.drawLine(last, next);
            last = next;
        }
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(40);
        painter.setFont(font);
        // The number makes each whiteboard frame differ from the one before, even where the stroke
        // starts over.
        painter.drawText(QRect(40, 30, 400, 60), Qt::AlignLeft, QStringLiteral("Frame %1").arg(n));
        return image;
    }

private:
    bool m_noise;
    quint32 m_state = 2463534242u;
};

struct Options {
    int seconds = 60;
    QString preset = QStringLiteral("veryfast");
    QString tune = QStringLiteral("zerolatency");
    int threads = 1;
};

// When ok is false the times are still zero, so report(), which divides by liveSeconds, must not
// be given such a result; main() returns first.
struct PublishResult {
    bool ok = false;
    double liveSeconds = 0;
    // CPU of all threads from the first frame to the end of the drain, with the drawing included;
    // report() subtracts drawingCpu from it.
    double processCpu = 0;
    double drawingCpu = 0;
    RtmpStreamStatistics stats;
};

// Waits by running a nested event loop rather than sleeping, so timers and status listeners on
// this thread fire during the call and may change variables the caller is polling.
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Connects, hands over frames from a timer for options.seconds, waits for the encoder to catch up
// and only then takes the figures. The server must already be running.
PublishResult publish(RtmpServer &server, bool noise, const Options &options)
{
    PublishResult result;
    // Declared before the stream, which holds a pointer to it, so that it is destroyed after the
    // stream.
    RtmpConnection connection;
    RtmpStream stream(&connection);
    auto tone = std::make_unique<ToneAudioInput>();
    stream.attachAudio(std::move(tone));
    RtmpVideoSettings video;
    video.preset = options.preset;
    video.tune = options.tune;
    video.threads = options.threads;
    stream.setVideoSettings(video);
    stream.setLatencyRecording(true);

    bool connected = false;
    bool failed = false;
    // Any status other than a successful connect counts as failure, which ends the wait below
    // early instead of letting it run to its 15 s limit.
    connection.addEventListener(RtmpEvent::rtmpStatus, &connection, [&](const RtmpEvent &e) {
        const QString code = e.data.toMap().value(QStringLiteral("code")).toString();
        connected = code == RtmpStatusCode::connectSuccess;
        failed = !connected;
    });
    connection.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.rtmpPort()),
                         noise ? QStringLiteral("bench-noise") : QStringLiteral("bench-board"));
    QElapsedTimer waited;
    waited.start();
    while (!connected && !failed && waited.elapsed() < 15000)
        runLoop(10);
    if (!connected) {
        std::fprintf(stderr, "cannot connect to the local RTMP server\n");
        return result;
    }
    stream.publish();

    FrameMaker maker(noise);
    int n = 0;
    QElapsedTimer live;
    // The CPU and wall clocks start together once the connection stands, so the time spent
    // connecting is in neither.
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    live.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Integer division gives 83 ms, slightly more than 12 ticks a second: a 60 s run hands over
    // about 722 frames. The precise timer type avoids the 5 % tolerance Qt allows a coarse timer.
    ticker.setInterval(1000 / fps);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        // The thread clock is needed here: other threads may be working while this one draws, and
        // the process clock would charge their time to the drawing.
        const double drawStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const QImage image = maker.frame(n++);
        result.drawingCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - drawStart;
        stream.appendVideoFrame(image, live.elapsed());
    });
    ticker.start();
    // The ticker's handler runs inside this call, on this thread.
    runLoop(options.seconds * 1000);
    ticker.stop();
    // Let the encoder finish what it was handed.
    QElapsedTimer drain;
    drain.start();
    for (;;) {
        // With the ticker stopped framesHanded no longer grows, so the loop ends once every frame
        // is accounted for: 722 handed is reached by, say, 700 encoded and 22 dropped. After 5 s
        // it gives up and the figures are taken as they are.
        const RtmpStreamStatistics s = stream.statistics();
        if (s.framesEncoded + s.framesDropped >= s.framesHanded || drain.elapsed() > 5000)
            break;
        runLoop(5);
    }
    // Time and CPU are both read after the drain, so their quotient covers one and the same
    // period. The achieved frame rate is divided by this slightly longer time too.
    result.liveSeconds = double(live.elapsed()) / 1000.0;
    result.processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    result.stats = stream.statistics();
    result.ok = true;
    stream.close();
    connection.close();
    return result;
}

// CPU seconds (user + sys) of the ffmpeg program encoding `frames` frames of the content
// with the same settings; negative when it could not run.
double ffmpegCpu(bool noise, int frames, const Options &options)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::SeparateChannels);
    // Raw frames come in on standard input; bgra is how ARGB32 lies in memory on a little-endian
    // machine. -benchmark makes ffmpeg print the times parsed below, -g 60 puts key frames at most
    // 5 s apart, and the output is thrown away so that no disk is involved.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-benchmark"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"), QStringLiteral("%1x%2").arg(width).arg(height),
                  QStringLiteral("-r"), QString::number(fps), QStringLiteral("-i"), QStringLiteral("-"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), options.preset,
                  QStringLiteral("-tune"), options.tune, QStringLiteral("-profile:v"), QStringLiteral("high"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-b:v"), QStringLiteral("614400"),
                  QStringLiteral("-maxrate"), QStringLiteral("614400"), QStringLiteral("-bufsize"), QStringLiteral("614400"),
                  QStringLiteral("-g"), QString::number(fps * 5), QStringLiteral("-bf"), QStringLiteral("0"),
                  QStringLiteral("-threads"), QString::number(options.threads), QStringLiteral("-f"), QStringLiteral("flv"),
                  QStringLiteral("-y"), QStringLiteral("/dev/null")});
    if (!ffmpeg.waitForStarted(5000))
        return -1;
    FrameMaker maker(noise);
    for (int i = 0; i < frames; ++i) {
        const QImage image = maker.frame(i);
        ffmpeg.write(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        // Emptying the buffer after each frame keeps only one, 3686400 bytes, queued in this
        // process. Without it the frames would pile up in memory faster than ffmpeg encodes them.
        while (ffmpeg.bytesToWrite() > 0)
            ffmpeg.waitForBytesWritten(1000);
    }
    // End of input is what tells ffmpeg to finish; without it the wait below would run into its
    // two-minute limit.
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return -1;
    const QString report = QString::fromUtf8(ffmpeg.readAllStandardError());
    // User and system time are added: utime=12.5s stime=0.5s gives 13.0. A report without this
    // line counts as a failed run.
    const QRegularExpression bench(QStringLiteral("bench: utime=([0-9.]+)s stime=([0-9.]+)s"));
    const QRegularExpressionMatch m = bench.match(report);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toDouble() + m.captured(2).toDouble();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void report(const char *content, const Options &options, const PublishResult &r, double ffmpeg)
{
    // Drawing is taken out because ffmpeg's own times do not contain it either: 9 s of process
    // time with 3 s of drawing over 60 s live makes 0.1.
    const double ours = (r.processCpu - r.drawingCpu) / r.liveSeconds;
    std::printf("%s, preset %s, tune %s, %d encoder thread(s), %.1f s live\n", content, qPrintable(options.preset),
                qPrintable(options.tune), options.threads, r.liveSeconds);
    std::printf("  CPU per live second: %.3f s (process %.3f, of which drawing the frames %.3f)\n", ours,
                r.processCpu / r.liveSeconds, r.drawingCpu / r.liveSeconds);
    std::printf("  frames handed %llu, encoded %llu, dropped %llu; achieved %.2f fps; audio frames %llu, samples dropped %llu\n",
                (unsigned long long)r.stats.framesHanded, (unsigned long long)r.stats.framesEncoded,
                (unsigned long long)r.stats.framesDropped, double(r.stats.framesEncoded) / r.liveSeconds,
                (unsigned long long)r.stats.audioFrames, (unsigned long long)r.stats.audioSamplesDropped);
    std::printf("  latency handed -> written: median %.1f ms, 95th percentile %.1f ms\n",
                percentile(r.stats.latenciesMs, 0.5), percentile(r.stats.latenciesMs, 0.95));
    if (ffmpeg >= 0) {
        // ffmpeg is fed as fast as it reads, so its wall time says nothing. The live time is
        // derived from the frames instead: 720 frames at 12 fps stand for 60 s.
        const double ffmpegPerLive = ffmpeg / (double(r.stats.framesHanded) / fps);
        std::printf("  ffmpeg program, same frames and settings (video only): %.3f s CPU per live second; ours / ffmpeg = %.2f\n",
                    ffmpegPerLive, ours / ffmpegPerLive);
    } else {
        std::printf("  ffmpeg program: could not run\n");
    }
    std::fflush(stdout);
}

// Publishes the whiteboard for a few seconds, freezes the server and measures the time
// until the connection reports itself closed; negative when it never does within `limitMs`.
// `sinceServerProgress`: from the last moment the server acknowledged our bytes until then
// (negative when the socket could not be watched).
double stallDetectionSeconds(QString *closedWith, quint64 *audioDropped, double *sinceServerProgress, int limitMs)
{
    // A server of its own for each call, so the freeze does not touch the one main() started.
    // Failing to start, connect or freeze also returns -1.
    RtmpServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the RTMP server: %s\n", qPrintable(error));
        return -1;
    }
    RtmpConnection connection;
    RtmpStream stream(&connection);
    stream.attachAudio(std::make_unique<ToneAudioInput>());
    bool connected = false;
    bool closed = false;
    std::chrono::steady_clock::time_point closedAt;
    connection.addEventListener(RtmpEvent::rtmpStatus, &connection, [&](const RtmpEvent &e) {
        const QVariantMap data = e.data.toMap();
        const QString code = data.value(QStringLiteral("code")).toString();
        if (code == RtmpStatusCode::connectSuccess) {
            connected = true;
        } else {
            closed = true;
            // Stamped in the listener, so the polling step of the loop below adds nothing to it.
            // It must be steady_clock because serverProgressAt is subtracted from it.
            closedAt = std::chrono::steady_clock::now();
            *closedWith = code + QStringLiteral(" (") + data.value(QStringLiteral("description")).toString()
                          + QLatin1Char(')');
        }
    });
    connection.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.rtmpPort()), QStringLiteral("bench-stall"));
    QElapsedTimer waited;
    waited.start();
    while (!connected && !closed && waited.elapsed() < 15000)
        runLoop(10);
    if (!connected) {
        std::fprintf(stderr, "cannot connect to the local RTMP server\n");
        return -1;
    }
    stream.publish();
    FrameMaker maker(false);
    int n = 0;
    QElapsedTimer live;
    live.start();
    QTimer ticker;
    ticker.setInterval(1000 / fps);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { stream.appendVideoFrame(maker.frame(n++), live.elapsed()); });
    ticker.start();
    // Three seconds of normal publishing, about 36 frames, come before the freeze. The ticker is
    // left running afterwards, so the stream still gets new frames while the server is stopped.
    runLoop(3000);
    if (!server.freeze() || closed)
        return -1;
    QElapsedTimer frozen;
    frozen.start();
    while (!closed && frozen.elapsed() < limitMs)
        runLoop(10);
    // The loop looks every 10 ms, so this may be later than the actual close by about that much.
    const double seconds = double(frozen.elapsed()) / 1000.0;
    ticker.stop();
    // Read before the server is thawed, so that nothing it takes after waking up changes the
    // figures.
    const RtmpStreamStatistics stats = stream.statistics();
    *audioDropped = stats.audioSamplesDropped;
    *sinceServerProgress = closed && stats.serverProgressAt
                               ? std::chrono::duration<double>(closedAt - *stats.serverProgressAt).count()
                               : -1.0;
    // Resumed before closing, so that the stream and the connection do not shut down against a
    // stopped process.
    server.thaw();
    stream.close();
    connection.close();
    return closed ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept. Both variables must be set before QApplication is
    // constructed, as it reads the platform then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The diagnostic log goes to a scratch folder, never the user's data.
    QTemporaryDir scratch;
    qputenv("ORVALIS_DATA_DIR", scratch.path().toUtf8());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Live seconds per content."), QStringLiteral("n"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("preset"), QStringLiteral("x264 preset."), QStringLiteral("name"), QStringLiteral("veryfast")});
    parser.addOption({QStringLiteral("tune"), QStringLiteral("x264 tune."), QStringLiteral("name"), QStringLiteral("zerolatency")});
    parser.addOption({QStringLiteral("threads"), QStringLiteral("Encoder threads (0: automatic)."), QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("stall-runs"), QStringLiteral("Frozen-server measurements."), QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("content"), QStringLiteral("whiteboard, noise, both, or stall (only the frozen-server measurement)."), QStringLiteral("kind"), QStringLiteral("both")});
    parser.process(app);
    Options options;
    // Text that is not a number parses as 0, so it becomes 1 second here and automatic threads
    // below.
    options.seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    options.preset = parser.value(QStringLiteral("preset"));
    options.tune = parser.value(QStringLiteral("tune"));
    options.threads = std::max(0, parser.value(QStringLiteral("threads")).toInt());
    const QString content = parser.value(QStringLiteral("content"));

    RtmpServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the RTMP server: %s\n", qPrintable(error));
        return 1;
    }
    for (const bool noise : {false, true}) {
        // Only the three named kinds skip anything; "both", or any unknown word, runs the two
        // contents. The frozen-server runs follow whichever was chosen.
        if ((noise && content == QLatin1String("whiteboard")) || (!noise && content == QLatin1String("noise"))
            || content == QLatin1String("stall"))
            continue;
        const PublishResult r = publish(server, noise, options);
        if (!r.ok)
            return 1;
        // ffmpeg runs only after publishing has ended, so the two do not compete for the CPU. It
        // gets the number of frames handed, including those the publisher dropped.
        report(noise ? "camera-like noise" : "whiteboard", options, r, ffmpegCpu(noise, int(r.stats.framesHanded), options));
    }
    const int limitMs = 120000;
    const int stallRuns = std::max(1, parser.value(QStringLiteral("stall-runs")).toInt());
    for (int run = 0; run < stallRuns; ++run) {
        QString closedWith;
        quint64 audioDropped = 0;
        double sinceProgress = -1;
        const double stall = stallDetectionSeconds(&closedWith, &audioDropped, &sinceProgress, limitMs);
        // The first run without a result ends the program with an error, skipping the remaining
        // ones.
        if (stall < 0) {
            std::printf("frozen server: not noticed within %d s\n", limitMs / 1000);
            return 1;
        }
        std::printf("frozen server (SIGSTOP, socket open): noticed %.2f s after the freeze, ", stall);
        if (sinceProgress >= 0)
            std::printf("%.2f s after the last byte the server took,", sinceProgress);
        else
            std::printf("(the socket was not watched),");
        std::printf(" as %s; %llu microphone samples dropped meanwhile\n", qPrintable(closedWith),
                    (unsigned long long)audioDropped);
        std::fflush(stdout);
    }
    return 0;
}
