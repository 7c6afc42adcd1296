/*
 * Inspects MP4 files through libavformat and joins them by copying packets, without decoding. Both
 * merges collect pieces on a pool thread, giving each an offset equal to the summed durations of
 * the pieces before it, and pass them to remux. That sets up the output tracks from the first
 * piece's parameters and has copyTrack fill them one after the other. Offsets and sums stay in
 * integer microseconds and are converted to a stream's time base or to seconds only at the point
 * of use.
 */
#include "Media/ZebRecorderUtils.h"

#include "Media/FfmpegHandles.h"
#include "Media/PublishLog.h"
#include "Log/ZNPathManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <vector>

namespace {

// Closes the file together with the context. avformat_close_input wants the address of a pointer
// and nulls it, which here only touches the local parameter.
struct InputContextDeleter {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

// Returns an opened input whose streams have been probed, or null when either step fails. The
// caller owns it, and the file stays open as long as the pointer lives.
InputContextPtr openInput(const QString &path)
{
    AVFormatContext *raw = nullptr;
    // On failure FFmpeg frees the context itself, so raw is handed to the owning pointer only
    // after success.
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return nullptr;
    InputContextPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return nullptr;
    return input;
}

// Index of the first stream of the given type, or -1 when the file has none; callers test for a
// negative value before indexing streams.
int firstStream(AVFormatContext *input, AVMediaType type)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == type)
            return int(i);
    }
    return -1;
}

// Duration in microseconds: the container's, else the longest stream's.
int64_t durationUs(AVFormatContext *input)
{
    // An unknown duration is AV_NOPTS_VALUE, which is negative, so this test also sends it to the
    // per-stream search.
    if (input->duration > 0)
        return input->duration;
    // Stays 0 when no stream knows its length. A stream of 180000 ticks at 1/90000 counts as
    // 2,000,000 microseconds.
    int64_t longest = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *s = input->streams[i];
        if (s->duration > 0)
            longest = std::max(longest, av_rescale_q(s->duration, s->time_base, AV_TIME_BASE_Q));
    }
    return longest;
}

// One source track to copy: which file's stream, laid at `offsetUs` in the output.
struct Piece {
    QString path;
    int64_t offsetUs = 0;
};

// Copies the packets of every piece's first stream of `type` into `stream` of `output`,
// each piece moved by its offset; time stamps never go backwards.
bool copyTrack(AVFormatContext *output, AVStream *stream, const std::vector<Piece> &pieces, AVMediaType type)
{
    Ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    // Kept across pieces, so the first packet of a piece is also checked against the last one of
    // the piece before.
    int64_t lastDts = AV_NOPTS_VALUE;
    for (const Piece &piece : pieces) {
        InputContextPtr input = openInput(piece.path);
        if (!input)
            return false;
        const int index = firstStream(input.get(), type);
        if (index < 0)
            return false;
        const AVRational inBase = input->streams[index]->time_base;
        // The output stream's time base is read here, after the header was written, because the
        // muxer may replace the one requested. With 1/90000, an offset of 2,500,000 microseconds
        // becomes 225000 ticks.
        const int64_t offset = av_rescale_q(piece.offsetUs, AV_TIME_BASE_Q, stream->time_base);
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            if (packet->stream_index != index) {
                av_packet_unref(packet.get());
                continue;
            }
            // Rescaling comes before the offset is added, since the offset is already in output
            // ticks.
            av_packet_rescale_ts(packet.get(), inBase, stream->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += offset;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += offset;
            // The muxer needs rising decode times, but rounding or overlapping pieces can break
            // the order. After 1000, a packet with dts 998 and pts 1003 is shifted by 3 to dts
            // 1001 and pts 1006. Presentation time moves along and is never left below the decode
            // time.
            if (lastDts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->dts <= lastDts) {
                const int64_t shift = lastDts + 1 - packet->dts;
                packet->dts += shift;
                if (packet->pts != AV_NOPTS_VALUE)
                    packet->pts = std::max(packet->pts + shift, packet->dts);
            }
            lastDts = packet->dts;
            // The packet still carries the index and byte position of its source file; the index
            // must name the output track, and -1 marks the position as unknown.
            packet->stream_index = stream->index;
            packet->pos = -1;
            // av_write_frame leaves the packet with the caller, hence the unref before the result
            // is examined.
            const int rc = av_write_frame(output, packet.get());
            av_packet_unref(packet.get());
            if (rc < 0)
                return false;
        }
    }
    return true;
}

// Writes `target` from a video track made of `video` pieces and an audio track made of
// `audio` pieces (may be empty). The result is written beside the target and renamed
// over it only when complete.
bool remux(const std::vector<Piece> &video, const std::vector<Piece> &audio, const QString &target)
{
    if (video.empty())
        return false;
    // The first piece of each track supplies the codec parameters and time base for the whole
    // track. Packets of later pieces are written under those same parameters, so the pieces need
    // matching encoder settings.
    InputContextPtr videoTemplate = openInput(video.front().path);
    InputContextPtr audioTemplate = audio.empty() ? nullptr : openInput(audio.front().path);
    if (!videoTemplate || (!audio.empty() && !audioTemplate))
        return false;
    const int videoIndex = firstStream(videoTemplate.get(), AVMEDIA_TYPE_VIDEO);
    const int audioIndex = audioTemplate ? firstStream(audioTemplate.get(), AVMEDIA_TYPE_AUDIO) : -1;
    if (videoIndex < 0 || (audioTemplate && audioIndex < 0))
        return false;

    // In the target's own folder, so the final rename does not have to move data between file
    // systems.
    const QString partial = target + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", partialName.constData()) < 0 || !raw)
        return false;
    Ffmpeg::OutputContextPtr output(raw);
    AVStream *videoStream = avformat_new_stream(raw, nullptr);
    if (!videoStream
        || avcodec_parameters_copy(videoStream->codecpar, videoTemplate->streams[videoIndex]->codecpar) < 0)
        return false;
    // The tag copied from the source belongs to its container; 0 lets the MP4 muxer choose its
    // own.
    videoStream->codecpar->codec_tag = 0;
    videoStream->time_base = videoTemplate->streams[videoIndex]->time_base;
    AVStream *audioStream = nullptr;
    if (audioTemplate) {
        audioStream = avformat_new_stream(raw, nullptr);
        if (!audioStream
            || avcodec_parameters_copy(audioStream->codecpar, audioTemplate->streams[audioIndex]->codecpar) < 0)
            return false;
        audioStream->codecpar->codec_tag = 0;
        audioStream->time_base = audioTemplate->streams[audioIndex]->time_base;
    }
    // The partial file may exist from here on, so failures clear ok instead of returning, and the
    // removal at the end is reached.
    bool ok = avio_open(&raw->pb, partialName.constData(), AVIO_FLAG_WRITE) >= 0;
    Ffmpeg::Dictionary options;
    options.set("movflags", QStringLiteral("+faststart")); // ready for playback over the network
    ok = ok && avformat_write_header(raw, &options.raw) >= 0;
    // Tracks are written one after the other (the index places each sample), so no
    // track is held in memory waiting for the other.
    ok = ok && copyTrack(raw, videoStream, video, AVMEDIA_TYPE_VIDEO);
    ok = ok && (!audioStream || copyTrack(raw, audioStream, audio, AVMEDIA_TYPE_AUDIO));
    ok = ok && av_write_trailer(raw) >= 0;
    // The output context is released before the file is renamed or removed.
    output.reset();
    if (ok) {
        // QFile::rename refuses to overwrite an existing file, so the old target has to go first.
        // This happens only once the trailer has been written.
        QFile::remove(target);
        ok = QFile::rename(partial, target);
    }
    if (!ok)
        QFile::remove(partial);
    return ok;
}

} // namespace

bool ZebRecorderUtils::isSafeName(const QString &name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "..".
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QString> ZebRecorderUtils::pathInFolder(const QString &folder, const QString &name)
{
    if (!isSafeName(name) || folder.isEmpty())
        return std::nullopt;
    // Both paths are made absolute and normalised, so the prefix comparison below works on plain
    // text. It does not resolve symbolic links.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    // The added slash makes the match end at a folder boundary: with base "/a/rec", the path
    // "/a/rec2/x" does not pass.
    if (!path.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

bool ZebRecorderUtils::checkMp4FileValid(const QString &path, bool requireAudio)
{
    if (path.isEmpty())
        return false;
    InputContextPtr input = openInput(path);
    if (!input) {
        qCWarning(lcRecording).noquote() << QStringLiteral("generate AVURLAsset failed, file: %1").arg(path);
        return false;
    }
    const int video = firstStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (video < 0) {
        qCWarning(lcRecording).noquote() << QStringLiteral("obtain video track fail, reason: no video track");
        return false;
    }
    const int audio = firstStream(input.get(), AVMEDIA_TYPE_AUDIO);
    if (requireAudio && audio < 0) {
        qCWarning(lcRecording).noquote() << QStringLiteral("obtain audio track fail, reason: no audio track");
        return false;
    }
    // Audio that is not required counts as seen from the start, so the loop can stop at the first
    // video packet.
    bool videoSeen = false, audioSeen = !requireAudio;
    Ffmpeg::PacketPtr packet(av_packet_alloc());
    // Reads only until each needed track has delivered a packet, so a good file is seldom read
    // far. A failed packet allocation skips the loop and the file counts as invalid.
    while (packet && !(videoSeen && audioSeen) && av_read_frame(input.get(), packet.get()) >= 0) {
        videoSeen = videoSeen || packet->stream_index == video;
        audioSeen = audioSeen || packet->stream_index == audio;
        av_packet_unref(packet.get());
    }
    if (!videoSeen)
        qCWarning(lcRecording).noquote() << QStringLiteral("obtain video track fail, reason: the video track is empty");
    else if (!audioSeen)
        qCWarning(lcRecording).noquote() << QStringLiteral("obtain audio track fail, reason: the audio track is empty");
    return videoSeen && audioSeen;
}

double ZebRecorderUtils::obtainDurationWithMp4s(const QStringList &names, const QString &folder)
{
    int64_t total = 0;
    for (const QString &name : names) {
        const auto path = pathInFolder(folder, name);
        if (!path || !ZNPathManager::sharedManager().isFileExist(*path))
            continue;
        // A file that cannot be opened adds nothing, and an unknown length adds 0. Two files of
        // 1,500,000 and 2,250,000 microseconds return 3.75.
        if (InputContextPtr input = openInput(*path))
            total += std::max<int64_t>(0, durationUs(input.get()));
    }
    return double(total) / AV_TIME_BASE;
}

void ZebRecorderUtils::mergeMp4s(const QStringList &names, const QString &folder, const QString &target,
                                 Completion completion)
{
    // The arguments are captured by value because the job can outlive the caller's copies.
    QThreadPool::globalInstance()->start([names, folder, target, completion] {
        std::vector<Piece> pieces;
        int64_t insertion = 0;
        for (const QString &name : names) {
            const auto path = pathInFolder(folder, name);
            if (!path) {
                qCWarning(lcRecording).noquote() << QStringLiteral("refused segment name %1").arg(name);
                continue;
            }
            if (!ZNPathManager::sharedManager().isFileExist(*path))
                continue;
            InputContextPtr input = openInput(*path);
            if (!input) {
                qCWarning(lcRecording).noquote() << QStringLiteral("generate AVURLAsset failed, file: %1").arg(*path);
                // Pieces gathered so far are still merged; if there are none, remux rejects the
                // empty list and the merge fails.
                break;
            }
            if (firstStream(input.get(), AVMEDIA_TYPE_VIDEO) < 0) {
                qCWarning(lcRecording).noquote() << QStringLiteral("obtain video track fail, reason: no video track in %1").arg(*path);
                if (completion)
                    completion(std::nullopt, 0.0);
                return;
            }
            if (firstStream(input.get(), AVMEDIA_TYPE_AUDIO) < 0) {
                qCWarning(lcRecording).noquote() << QStringLiteral("obtain audio track fail, reason: no audio track in %1").arg(*path);
                if (completion)
                    completion(std::nullopt, 0.0);
                return;
            }
            // The offset is taken before this file's length is added: files of 4 s and 6 s start
            // at 0 and 4,000,000. Skipped names leave no gap.
            pieces.push_back({*path, insertion});
            insertion += std::max<int64_t>(0, durationUs(input.get()));
        }
        // The same list serves both tracks, so each segment's picture and sound get the same
        // offset.
        const bool ok = remux(pieces, pieces, target);
        if (!ok)
            qCWarning(lcRecording).noquote() << QStringLiteral("merge into %1 failed").arg(target);
        if (completion)
            completion(ok ? std::optional<QString>(target) : std::nullopt, ok ? double(insertion) / AV_TIME_BASE : 0.0);
    });
}

void ZebRecorderUtils::mergeMP4(const QString &name, Completion completion)
{
    const QString folder = ZNPathManager::sharedManager().cacheDirectory();
    const auto result = pathInFolder(folder, name + QStringLiteral(".mp4"));
    const auto audioPath = pathInFolder(folder, name + QStringLiteral(".aac"));
    // The bare name needs its own check: an empty one would become ".mp4", which passes, and the
    // segment paths below are built from it directly. A refusal completes on the calling thread.
    if (!isSafeName(name) || !result || !audioPath) {
        qCWarning(lcRecording).noquote() << QStringLiteral("refused recording name %1").arg(name);
        if (completion)
            completion(std::nullopt, 0.0);
        return;
    }
    QThreadPool::globalInstance()->start([name, folder, result = *result, audioPath = *audioPath, completion] {
        std::vector<Piece> video;
        int64_t insertion = 0;
        // Only a missing index ends the search. An existing but unusable segment is passed over
        // without advancing the offset, so the next one follows directly.
        for (int index = 0;; ++index) {
            const QString path = QStringLiteral("%1/%2-%3.mp4").arg(folder, name).arg(index);
            if (!QFileInfo::exists(path))
                break;
            InputContextPtr input = openInput(path);
            if (!input || firstStream(input.get(), AVMEDIA_TYPE_VIDEO) < 0)
                continue; // counts as nothing
            video.push_back({path, insertion});
            insertion += std::max<int64_t>(0, durationUs(input.get()));
        }
        if (QFileInfo::exists(result) && !QFile::remove(result))
            qCWarning(lcRecording).noquote() << QStringLiteral("reomove old output file failed.");
        // Stays empty without a sound file, and remux then creates no audio track. Otherwise one
        // piece at offset 0 runs under all the video segments.
        std::vector<Piece> audio;
        if (QFileInfo::exists(audioPath))
            audio.push_back({audioPath, 0});
        const bool ok = remux(video, audio, result);
        if (!ok)
            qCWarning(lcRecording).noquote() << QStringLiteral("merge into %1 failed").arg(result);
        if (completion)
            completion(ok ? std::optional<QString>(result) : std::nullopt, 0.0);
    });
}
