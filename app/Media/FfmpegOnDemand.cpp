// FFmpeg on first use. The application calls FFmpeg only to publish, record and probe media,
// never for its login or main window, yet linking FFmpeg's libraries would load them (and the
// hundred codec, network and graphics libraries behind them) at every start. So the program
// does not link them: each FFmpeg function it calls is defined here and, at its first call,
// loads its library with dlopen and goes on to the library's own function. The definitions
// are checked against FFmpeg's headers by the compiler; a library that cannot be loaded when
// it is first needed ends the program with a message that names it.
#include "Media/FfmpegOnDemand.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QtGlobal>

#include <dlfcn.h>

namespace {

// One value per FFmpeg shared library the wrappers below draw on. A new library needs a value
// here, a case in library() that opens it and an entry in the list preloadFfmpeg() walks; without
// the last it would still load, but only at its first call.
enum class Lib { Util, Codec, Format, Scale, Resample };

// Builds the versioned file name at compile time: "avutil" with a header major of 59 gives
// "libavutil.so.59". The major has to come from the headers this file is compiled with, because
// the program reads and writes FFmpeg structs directly and their layout may change between majors.
// AV_STRINGIFY expands the version macro before quoting it, so the number ends up in the name and
// not the macro's own name.
#define ORVALIS_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

// The library's handle, loaded once (the libraries this program was built against).
void *library(Lib lib)
{
    // Each case has its own static, initialised only when control first reaches it, so asking for
    // one library does not open the others listed here. C++ runs such an initialiser once even
    // when threads race for it: the others wait for the first and then read the same handle.
    switch (lib) {
    case Lib::Util: {
        // RTLD_NOW binds every symbol before dlopen returns, so a library with an unresolved
        // function fails here as a null handle and not in the middle of a recording. RTLD_LOCAL
        // keeps its names out of the lookups of libraries loaded later. A null result is stored
        // like any other, so a failed load is not tried again.
        static void *const h = dlopen(ORVALIS_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        return h;
    }
    // libavcodec itself depends on libavutil, so the dynamic linker brings that in too. A later
    // dlopen of the same libavutil only adds a reference to the copy already loaded, which is why
    // the cases may run in any order and still share one libavutil.
    case Lib::Codec: {
        static void *const h = dlopen(ORVALIS_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        return h;
    }
    // libavformat depends on both libavcodec and libavutil, so the first container or network call
    // pays for loading all three.
    case Lib::Format: {
        static void *const h = dlopen(ORVALIS_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        return h;
    }
    // libswscale needs libavutil but not libavcodec, so converting a picture does not by itself
    // load the codecs.
    case Lib::Scale: {
        static void *const h = dlopen(ORVALIS_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        return h;
    }
    // Kept apart from the codec case for the same reason: resampling sound needs only this library
    // and libavutil.
    case Lib::Resample: {
        static void *const h =
            dlopen(ORVALIS_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        // No handle is ever passed to dlclose. The wrappers keep raw function pointers into these
        // libraries for the rest of the process, and unloading one would leave them dangling.
        return h;
    }
    }
    // Reached only for a value outside the enum; resolve() treats the null like a library that did
    // not load.
    return nullptr;
}

// Turns a library and a function name into an address for the wrappers, each of which calls it
// once and keeps the result. It returns a usable address or does not return at all, so the
// wrappers call the pointer without testing it.
void *resolve(Lib lib, const char *name)
{
    void *handle = library(lib);
    // The null test matters: on Linux a null handle means RTLD_DEFAULT to dlsym, which searches
    // the program's global scope and could find the wrapper of the same name defined below instead
    // of FFmpeg's function. With a real handle the search covers that library and its dependencies
    // only.
    void *fn = handle ? dlsym(handle, name) : nullptr;
    // Covers both a library that did not open and one that opened but lacks the function. qFatal
    // ends the process, so the return below is reached only with a non-null address.
    if (!fn)
        qFatal("FFmpeg is needed but could not be loaded (%s): %s", name, dlerror());
    return fn;
}

} // namespace

// Opens the libraries but looks up no function, so each wrapper still does its own dlsym at its
// first call. If another thread makes an FFmpeg call meanwhile, it waits inside library() for the
// load in progress and does not start a second one.
void preloadFfmpeg()
{
    // The handles are ignored on purpose: a null one stays stored in library() and ends the
    // program only if a function of that library is really called.
    for (Lib lib : {Lib::Util, Lib::Codec, Lib::Format, Lib::Scale, Lib::Resample})
        library(lib);
}

// Defines one forwarding function. params and args come in their own parentheses so that their
// commas do not split the macro's arguments; params gives both the signature and the pointer type,
// args the names passed on. For av_frame_alloc it yields AVFrame *av_frame_alloc(void) with a
// static pointer from resolve(lib, "av_frame_alloc") and return real(). The looked-up name is the
// defined name, so the two cannot drift apart. Returning real's result also works for void
// functions, as C++ allows returning a void expression.
#define ORVALIS_FFMPEG_CALL(lib, ret, name, params, args)                                    \
    ret name params                                                                          \
    {                                                                                        \
        using Fn = ret(*) params;                                                            \
        static const Fn real = reinterpret_cast<Fn>(resolve(lib, #name));                    \
        return real args;                                                                    \
    }

extern "C" {
// To call another FFmpeg function, add it here, or linking fails because the libraries are not
// linked. Choose the library that exports it, not the one its prefix suggests: av_read_frame is in
// libavformat, av_packet_alloc in libavcodec. Naming Lib::Util for a libavcodec function would
// compile but end the program at its first call, since libavutil does not depend on libavcodec. A
// function taking "..." cannot be forwarded by this macro; av_log_format_line2 can, because it
// takes a va_list.
ORVALIS_FFMPEG_CALL(Lib::Util, AVAudioFifo *, av_audio_fifo_alloc, (enum AVSampleFormat sample_fmt, int channels, int nb_samples), (sample_fmt, channels, nb_samples))
ORVALIS_FFMPEG_CALL(Lib::Util, void, av_audio_fifo_free, (AVAudioFifo *af), (af))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_audio_fifo_read, (AVAudioFifo *af, void **data, int nb_samples), (af, data, nb_samples))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_audio_fifo_size, (AVAudioFifo *af), (af))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_audio_fifo_write, (AVAudioFifo *af, void **data, int nb_samples), (af, data, nb_samples))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_channel_layout_copy, (AVChannelLayout *dst, const AVChannelLayout *src), (dst, src))
ORVALIS_FFMPEG_CALL(Lib::Util, void, av_channel_layout_default, (AVChannelLayout *ch_layout, int nb_channels), (ch_layout, nb_channels))
ORVALIS_FFMPEG_CALL(Lib::Util, void, av_channel_layout_uninit, (AVChannelLayout *channel_layout), (channel_layout))
ORVALIS_FFMPEG_CALL(Lib::Util, void, av_dict_free, (AVDictionary **m), (m))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_dict_set, (AVDictionary **pm, const char *key, const char *value, int flags), (pm, key, value, flags))
ORVALIS_FFMPEG_CALL(Lib::Util, AVFrame *, av_frame_alloc, (void), ())
ORVALIS_FFMPEG_CALL(Lib::Util, void, av_frame_free, (AVFrame **frame), (frame))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_frame_get_buffer, (AVFrame *frame, int align), (frame, align))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_frame_make_writable, (AVFrame *frame), (frame))
ORVALIS_FFMPEG_CALL(Lib::Util, void, av_freep, (void *ptr), (ptr))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_get_bytes_per_sample, (enum AVSampleFormat sample_fmt), (sample_fmt))
ORVALIS_FFMPEG_CALL(Lib::Format, int, av_interleaved_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_log_format_line2, (void *ptr, int level, const char *fmt, va_list vl, char *line, int line_size, int *print_prefix), (ptr, level, fmt, vl, line, line_size, print_prefix))
ORVALIS_FFMPEG_CALL(Lib::Util, void, av_log_set_callback, (void (*callback)(void *, int, const char *, va_list)), (callback))
ORVALIS_FFMPEG_CALL(Lib::Codec, AVPacket *, av_packet_alloc, (void), ())
ORVALIS_FFMPEG_CALL(Lib::Codec, AVPacket *, av_packet_clone, (const AVPacket *src), (src))
ORVALIS_FFMPEG_CALL(Lib::Codec, void, av_packet_free, (AVPacket **pkt), (pkt))
ORVALIS_FFMPEG_CALL(Lib::Codec, void, av_packet_rescale_ts, (AVPacket *pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst))
ORVALIS_FFMPEG_CALL(Lib::Codec, void, av_packet_unref, (AVPacket *pkt), (pkt))
ORVALIS_FFMPEG_CALL(Lib::Format, int, av_read_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_opt_set, (void *obj, const char *name, const char *val, int search_flags), (obj, name, val, search_flags))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_opt_set_int, (void *obj, const char *name, int64_t val, int search_flags), (obj, name, val, search_flags))
ORVALIS_FFMPEG_CALL(Lib::Util, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_samples_alloc, (uint8_t **audio_data, int *linesize, int nb_channels, int nb_samples, enum AVSampleFormat sample_fmt, int align), (audio_data, linesize, nb_channels, nb_samples, sample_fmt, align))
ORVALIS_FFMPEG_CALL(Lib::Util, int, av_strerror, (int errnum, char *errbuf, size_t errbuf_size), (errnum, errbuf, errbuf_size))
ORVALIS_FFMPEG_CALL(Lib::Format, int, av_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
ORVALIS_FFMPEG_CALL(Lib::Format, int, av_write_trailer, (AVFormatContext *s), (s))
ORVALIS_FFMPEG_CALL(Lib::Codec, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec))
ORVALIS_FFMPEG_CALL(Lib::Codec, const AVCodec *, avcodec_find_encoder_by_name, (const char *name), (name))
ORVALIS_FFMPEG_CALL(Lib::Codec, void, avcodec_free_context, (AVCodecContext **avctx), (avctx))
ORVALIS_FFMPEG_CALL(Lib::Codec, int, avcodec_open2, (AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options), (avctx, codec, options))
ORVALIS_FFMPEG_CALL(Lib::Codec, int, avcodec_parameters_copy, (AVCodecParameters *dst, const AVCodecParameters *src), (dst, src))
ORVALIS_FFMPEG_CALL(Lib::Codec, int, avcodec_parameters_from_context, (AVCodecParameters *par, const AVCodecContext *codec), (par, codec))
ORVALIS_FFMPEG_CALL(Lib::Codec, int, avcodec_receive_packet, (AVCodecContext *avctx, AVPacket *avpkt), (avctx, avpkt))
ORVALIS_FFMPEG_CALL(Lib::Codec, int, avcodec_send_frame, (AVCodecContext *avctx, const AVFrame *frame), (avctx, frame))
ORVALIS_FFMPEG_CALL(Lib::Format, AVFormatContext *, avformat_alloc_context, (void), ())
ORVALIS_FFMPEG_CALL(Lib::Format, int, avformat_alloc_output_context2, (AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename), (ctx, oformat, format_name, filename))
ORVALIS_FFMPEG_CALL(Lib::Format, void, avformat_close_input, (AVFormatContext **s), (s))
ORVALIS_FFMPEG_CALL(Lib::Format, int, avformat_find_stream_info, (AVFormatContext *ic, AVDictionary **options), (ic, options))
ORVALIS_FFMPEG_CALL(Lib::Format, void, avformat_free_context, (AVFormatContext *s), (s))
ORVALIS_FFMPEG_CALL(Lib::Format, AVStream *, avformat_new_stream, (AVFormatContext *s, const AVCodec *c), (s, c))
ORVALIS_FFMPEG_CALL(Lib::Format, int, avformat_open_input, (AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options), (ps, url, fmt, options))
ORVALIS_FFMPEG_CALL(Lib::Format, int, avformat_write_header, (AVFormatContext *s, AVDictionary **options), (s, options))
ORVALIS_FFMPEG_CALL(Lib::Format, int, avio_closep, (AVIOContext **s), (s))
ORVALIS_FFMPEG_CALL(Lib::Format, int, avio_open, (AVIOContext **s, const char *url, int flags), (s, url, flags))
ORVALIS_FFMPEG_CALL(Lib::Format, int, avio_open2, (AVIOContext **s, const char *url, int flags, const AVIOInterruptCB *int_cb, AVDictionary **options), (s, url, flags, int_cb, options))
ORVALIS_FFMPEG_CALL(Lib::Resample, int, swr_alloc_set_opts2, (struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx), (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx))
ORVALIS_FFMPEG_CALL(Lib::Resample, int, swr_convert, (struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in, int in_count), (s, out, out_count, in, in_count))
ORVALIS_FFMPEG_CALL(Lib::Resample, void, swr_free, (struct SwrContext **s), (s))
ORVALIS_FFMPEG_CALL(Lib::Resample, int, swr_get_out_samples, (struct SwrContext *s, int in_samples), (s, in_samples))
ORVALIS_FFMPEG_CALL(Lib::Resample, int, swr_init, (struct SwrContext *s), (s))
ORVALIS_FFMPEG_CALL(Lib::Resample, int, swr_set_compensation, (struct SwrContext *s, int sample_delta, int compensation_distance), (s, sample_delta, compensation_distance))
ORVALIS_FFMPEG_CALL(Lib::Scale, void, sws_freeContext, (struct SwsContext *swsContext), (swsContext))
ORVALIS_FFMPEG_CALL(Lib::Scale, struct SwsContext *, sws_getCachedContext, (struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param), (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
ORVALIS_FFMPEG_CALL(Lib::Scale, const int *, sws_getCoefficients, (int colorspace), (colorspace))
ORVALIS_FFMPEG_CALL(Lib::Scale, int, sws_scale, (struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t *const dst[], const int dstStride[]), (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
ORVALIS_FFMPEG_CALL(Lib::Scale, int, sws_setColorspaceDetails, (struct SwsContext *c, const int inv_table[4], int srcRange, const int table[4], int dstRange, int brightness, int contrast, int saturation), (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation))
}
