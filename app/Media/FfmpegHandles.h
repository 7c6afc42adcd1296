#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

// Owning handles for the FFmpeg objects the publishing code uses, so that every exit
// path (errors, aborts, exceptions) releases them exactly once.
namespace Ffmpeg {

struct OutputContextDeleter {
    void operator()(AVFormatContext *context) const
    {
        if (!context)
            return;
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScaleContextDeleter {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
struct ResampleContextDeleter {
    void operator()(SwrContext *context) const { swr_free(&context); }
};

using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextDeleter>;
using ResampleContextPtr = std::unique_ptr<SwrContext, ResampleContextDeleter>;

// An option dictionary that frees itself; pass `&dict.raw` where FFmpeg takes AVDictionary **.
struct Dictionary {
    AVDictionary *raw = nullptr;
    Dictionary() = default;
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;
    ~Dictionary() { av_dict_free(&raw); }
    void set(const char *key, const QString &value) { av_dict_set(&raw, key, value.toUtf8().constData(), 0); }
};

// FFmpeg's text for an error code.
QString errorText(int code);

} // namespace Ffmpeg
