#include "Media/LocalMediaFile.h"

#include "Media/FfmpegHandles.h"

#include <QFile>

#include <cerrno>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace LocalMediaFile {

Verdict check(const QString &path)
{
    Verdict verdict;
    const auto refuse = [&verdict](const QString &detail) {
        verdict.problem = QStringLiteral("不是可播放的视频文件");
        verdict.detail = detail;
        return verdict;
    };
    AVFormatContext *context = avformat_alloc_context();
    if (!context) {
        verdict.problem = QStringLiteral("无法读取文件");
        verdict.detail = QStringLiteral("out of memory");
        return verdict;
    }
    AVDictionary *options = nullptr;
    // The file itself and nothing else: no other protocol, and only readers of one file. The
    // format is refused as soon as it is recognised, before its reader starts.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kContainerFormats, 0);
    // "file:" first, so that no part of the path is ever taken for another protocol's name.
    const QByteArray location = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&context, location.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) || opened == AVERROR(EISDIR)) {
        verdict.problem = QStringLiteral("无法读取文件");
        verdict.detail = Ffmpeg::errorText(opened);
        return verdict;
    }
    if (opened < 0) // avformat_open_input frees the context on failure
        return refuse(QStringLiteral("not a container of %1: %2")
                          .arg(QLatin1String(kContainerFormats), Ffmpeg::errorText(opened)));
    const QString format = QString::fromLatin1(context->iformat->name);
    const int found = avformat_find_stream_info(context, nullptr);
    bool tracks = false;
    for (unsigned i = 0; found >= 0 && i < context->nb_streams; ++i) {
        const AVCodecParameters *codec = context->streams[i]->codecpar;
        if ((codec->codec_type == AVMEDIA_TYPE_VIDEO || codec->codec_type == AVMEDIA_TYPE_AUDIO)
            && codec->codec_id != AV_CODEC_ID_NONE)
            tracks = true;
    }
    avformat_close_input(&context);
    if (found < 0)
        return refuse(QStringLiteral("%1 whose tracks cannot be read: %2").arg(format, Ffmpeg::errorText(found)));
    if (!tracks)
        return refuse(QStringLiteral("%1 without an audio or video track").arg(format));
    verdict.playable = true;
    verdict.detail = format;
    return verdict;
}

} // namespace LocalMediaFile
