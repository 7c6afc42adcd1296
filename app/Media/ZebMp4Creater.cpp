/*
 * Records images and PCM chunks into an MP4 file with H.264 video and AAC sound through FFmpeg.
 * Starting builds a Recording and writes the file header on the caller's thread; after that
 * recordImage() and recordAudio() only queue jobs, which encode and mux one after another. The
 * first picture sets time zero in m_startTs, and sound stamped before it is dropped. Stopping
 * takes the recording and the queue away, discards waiting jobs and lets a pool thread flush the
 * encoders and close the file.
 */
#include "Media/ZebMp4Creater.h"

#include "Media/FfmpegHandles.h"
#include "Media/SerialJobQueue.h"
#include "Media/PublishLog.h"
#include "Log/ZNPathManager.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include <QDir>
#include <QFile>
#include <QRunnable>
#include <QThreadPool>
#include <QUuid>

#include <cmath>

namespace {

struct AudioFifoDeleter {
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};

} // namespace

// State of one output file, passed from the start call to the queued jobs and then to the
// finishing task. These stages follow one another, so the fields need no lock; shared ownership
// keeps them alive for whichever stage still holds them.
struct ZebMp4Creater::Recording {
    QString path;
    PcmStreamDescription audioDescription;
    Ffmpeg::OutputContextPtr output;
    Ffmpeg::CodecContextPtr video;
    Ffmpeg::CodecContextPtr audio;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    Ffmpeg::ScaleContextPtr scaler;
    Ffmpeg::ResampleContextPtr resampler;
    std::unique_ptr<AVAudioFifo, AudioFifoDeleter> fifo;
    Ffmpeg::FramePtr videoFrame;
    Ffmpeg::FramePtr audioFrame;
    Ffmpeg::PacketPtr packet;
    // Video times count milliseconds from the first picture; -1 means that no frame has been
    // stamped yet.
    int64_t lastVideoPts = -1;
    int64_t lastKeyPts = -1;
    int64_t keyIntervalMs = 3000;
    // Audio times count samples from the first picture; -1 until the first accepted chunk fixes
    // the position.
    int64_t audioNextPts = -1;
    int64_t videoPackets = 0;
    int64_t audioPackets = 0;
    // Set when the container cannot be written. Later jobs then just report the failure, and the
    // finishing task removes the file.
    bool failed = false;

    // Takes out every packet the encoder has ready. EAGAIN means it wants more input and EOF that
    // a flush is complete, so both count as success; false is returned only when writing to the
    // file failed.
    bool mux(AVCodecContext *codec, AVStream *stream)
    {
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return true; // an encoder hiccup loses this frame only
            // The encoder counts in its own time base, but the muxer may have picked another for
            // the stream when the header was written. With 1/1000 in and 1/16000 out, a time of 40
            // becomes 640.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (stream == videoStream)
                ++videoPackets;
            else
                ++audioPackets;
            // This call takes over the packet's data and leaves the packet blank, so the same one
            // can be filled again on the next turn. It also holds packets back as needed to
            // interleave sound and picture by time.
            if (av_interleaved_write_frame(output.get(), packet.get()) < 0) {
                failed = true;
                return false;
            }
        }
    }
};

ZebMp4Creater::ZebMp4Creater() = default;

ZebMp4Creater::~ZebMp4Creater()
{
    // The queue is moved out under the lock but destroyed after it is released: a running job
    // takes m_mutex in currentDelegate(), so waiting for that job with the lock held would never
    // end.
    std::unique_ptr<SerialJobQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = std::move(m_queue);
        m_delegate = nullptr;
    }
    m_isRecording = false;
    queue.reset(); // drops the queued jobs, waits for the running one
    qCInfo(lcRecording).noquote() << QStringLiteral("-[ZebMp4Creater dealloc]");
}

void ZebMp4Creater::setDelegate(ZebMp4CreaterDelegate *delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

// Hands out the pointer and releases the lock before the delegate is called, so that a delegate
// may call back into this object without blocking on the mutex.
ZebMp4CreaterDelegate *ZebMp4Creater::currentDelegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

QString ZebMp4Creater::outputPath() const
{
    std::lock_guard lock(m_mutex);
    return m_outputPath;
}

bool ZebMp4Creater::startRecord()
{
    return startRecordWithSize(QSizeF(1024, 768), 22050, 3, 1);
}

bool ZebMp4Creater::startRecordWithSize(QSizeF size, double sampleRate, unsigned format, uint32_t channels,
                                        const QString &path)
{
    // A second start during a recording succeeds without doing anything: its size, format and path
    // are ignored, and the current file goes on.
    if (m_isRecording)
        return true;
    // Negative means that no picture has arrived; videoJob() replaces it with the first picture's
    // time.
    m_startTs = -1.0;
    const QString file = path.isEmpty()
                             ? QDir::temp().filePath(QStringLiteral("video_%1.mp4")
                                                         .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)))
                             : path;
    {
        std::lock_guard lock(m_mutex);
        m_outputPath = file;
    }
    qCInfo(lcRecording).noquote() << file;

    auto recording = std::make_shared<Recording>();
    recording->path = file;
    AVFormatContext *raw = nullptr;
    const QByteArray fileName = QFile::encodeName(file);
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", fileName.constData());
    recording->output.reset(raw);
    if (rc < 0 || !raw) {
        qCWarning(lcRecording).noquote() << QStringLiteral("error = %1").arg(Ffmpeg::errorText(rc));
        return false;
    }
    rc = avio_open(&raw->pb, fileName.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        qCWarning(lcRecording).noquote() << QStringLiteral("error = %1").arg(Ffmpeg::errorText(rc));
        return false;
    }

    // Video: H.264 Baseline, BT.709, 2·w·h bit/s, a key frame every iFrameInterval seconds.
    const int width = int(size.width()) & ~1;
    // Clearing the lowest bit rounds down to an even number, as 4:2:0 colour planes have half the
    // size in both directions: 1023 becomes 1022, while 1 becomes 0 and is refused below.
    const int height = int(size.height()) & ~1;
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    bool videoOk = h264 && width >= 2 && height >= 2;
    if (videoOk) {
        recording->video.reset(avcodec_alloc_context3(h264));
        AVCodecContext *v = recording->video.get();
        const int fps = int(std::max<uint64_t>(1, frameRate()));
        v->width = width;
        v->height = height;
        v->pix_fmt = AV_PIX_FMT_YUV420P;
        v->time_base = {1, 1000};
        v->framerate = {fps, 1};
        v->bit_rate = videoBitRate(size);
        v->gop_size = int(std::max<int64_t>(1, keyFrameInterval()));
        v->max_b_frames = 0;
        v->color_primaries = AVCOL_PRI_BT709;
        v->color_trc = AVCOL_TRC_BT709;
        v->colorspace = AVCOL_SPC_BT709;
        v->color_range = AVCOL_RANGE_MPEG;
        // MP4 keeps the codec's parameter sets in the file header rather than in the packets, and
        // the encoder must know this before it is opened.
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Ffmpeg::Dictionary options;
        options.set("profile", QStringLiteral("baseline"));
        options.set("preset", QStringLiteral("veryfast"));
        videoOk = avcodec_open2(v, h264, &options.raw) >= 0;
        // Seconds become milliseconds, the unit of the video times. videoJob() forces key frames
        // by this interval, since gop_size counts frames and pictures need not arrive evenly.
        recording->keyIntervalMs = int64_t(std::max<uint64_t>(1, iFrameInterval())) * 1000;
        if (videoOk) {
            recording->videoStream = avformat_new_stream(raw, nullptr);
            // Copied after the encoder was opened, because opening is what fills in the header
            // data the stream needs.
            videoOk = recording->videoStream
                      && avcodec_parameters_from_context(recording->videoStream->codecpar, v) >= 0;
            if (videoOk)
                recording->videoStream->time_base = v->time_base;
        }
        recording->videoFrame.reset(av_frame_alloc());
        if (videoOk && recording->videoFrame) {
            recording->videoFrame->format = v->pix_fmt;
            recording->videoFrame->width = v->width;
            recording->videoFrame->height = v->height;
            videoOk = av_frame_get_buffer(recording->videoFrame.get(), 0) >= 0;
        }
    }
    if (!videoOk) {
        qCWarning(lcRecording).noquote() << QStringLiteral("can't add video input");
        // Releasing the context closes the file first; some platforms refuse to remove a file that
        // is still open.
        recording->output.reset();
        QFile::remove(file);
        return false;
    }

    // Audio: AAC at the input's rate and channel count; without it the file has video only.
    recording->audioDescription = PcmStreamDescription::make(sampleRate, format, channels);
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    const int rate = int(sampleRate);
    bool audioOk = aac && rate > 0 && channels > 0 && channels <= 8;
    if (audioOk) {
        recording->audio.reset(avcodec_alloc_context3(aac));
        AVCodecContext *a = recording->audio.get();
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = rate;
        av_channel_layout_default(&a->ch_layout, int(channels));
        a->bit_rate = 64000;
        // One tick is one sample, so audioJob() can advance the time simply by adding sample
        // counts.
        a->time_base = {1, rate};
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        audioOk = avcodec_open2(a, aac, nullptr) >= 0;
        SwrContext *swr = nullptr;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, int(channels));
        // Rate and layout are the same on both sides, so only the sample format changes, from the
        // interleaved input to planar float, and as many samples come out as go in.
        if (audioOk)
            audioOk = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, rate, &layout,
                                          recording->audioDescription.avSampleFormat(), rate, 0, nullptr)
                          >= 0
                      && swr_init(swr) >= 0;
        recording->resampler.reset(swr);
        av_channel_layout_uninit(&layout);
        if (audioOk) {
            recording->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(channels), a->frame_size * 4));
            recording->audioFrame.reset(av_frame_alloc());
            recording->audioStream = avformat_new_stream(raw, nullptr);
            audioOk = recording->fifo && recording->audioFrame && recording->audioStream
                      && avcodec_parameters_from_context(recording->audioStream->codecpar, a) >= 0;
            if (audioOk) {
                recording->audioStream->time_base = a->time_base;
                AVFrame *f = recording->audioFrame.get();
                f->format = a->sample_fmt;
                f->nb_samples = a->frame_size;
                f->sample_rate = a->sample_rate;
                audioOk = av_channel_layout_copy(&f->ch_layout, &a->ch_layout) >= 0 && av_frame_get_buffer(f, 0) >= 0;
            }
        }
        if (!audioOk && recording->audioStream) {
            // A stream already added cannot be taken back.
            qCWarning(lcRecording).noquote() << QStringLiteral("can't add audio input");
            recording->output.reset();
            QFile::remove(file);
            return false;
        }
    }
    // The recording goes on with video alone. The empty audio context is what makes audioJob()
    // skip its chunks.
    if (!audioOk) {
        qCWarning(lcRecording).noquote() << QStringLiteral("can't add audio input");
        recording->audio.reset();
        recording->resampler.reset();
        recording->fifo.reset();
    }

    recording->packet.reset(av_packet_alloc());
    // The streams must all be in place by now, as the header describes them. This call may also
    // change their time bases, which is why mux() converts each packet.
    rc = recording->packet ? avformat_write_header(raw, nullptr) : AVERROR(ENOMEM);
    if (rc < 0) {
        qCWarning(lcRecording).noquote() << QStringLiteral("error = %1").arg(Ffmpeg::errorText(rc));
        recording->output.reset();
        QFile::remove(file);
        return false;
    }

    {
        // The recording and its queue become visible to the record calls only once the header is
        // written, so no job can reach a half-built file.
        std::lock_guard lock(m_mutex);
        m_recording = recording;
        m_queue = std::make_unique<SerialJobQueue>(kQueueCapacity);
    }
    m_isRecording = true;
    return true;
}

void ZebMp4Creater::recordImage(const QImage &image, double timeStamp)
{
    // The lock stays held across add(), so a stop cannot take the queue away between the test and
    // its use. The job keeps its own reference to the recording.
    std::lock_guard lock(m_mutex);
    if (!m_isRecording || !m_queue || image.isNull())
        return;
    m_queue->add([this, recording = m_recording, image, timeStamp] { videoJob(recording, image, timeStamp); });
}

void ZebMp4Creater::recordAudio(const QByteArray &pcm, double timeStamp)
{
    std::lock_guard lock(m_mutex);
    if (!m_isRecording || !m_queue || pcm.isEmpty())
        return;
    m_queue->add([this, recording = m_recording, pcm, timeStamp] { audioJob(recording, pcm, timeStamp); });
}

void ZebMp4Creater::reportFailure()
{
    if (ZebMp4CreaterDelegate *delegate = currentDelegate())
        delegate->mp4CreaterWriteFailed(this);
}

void ZebMp4Creater::videoJob(const std::shared_ptr<Recording> &r, const QImage &image, double ts)
{
    // A job that begins after the recording was ended does nothing.
    if (!m_isRecording)
        return;
    if (m_startTs < 0)
        m_startTs = ts;
    m_latestTs = ts;
    if (r->failed) {
        reportFailure();
        return;
    }
    AVCodecContext *v = r->video.get();
    // Whatever the image's format, the encoder reads 32-bit B G R X pixels.
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    // The cached call returns the same context while the picture size is unchanged; otherwise it
    // frees the old one and makes another. Ownership is therefore released to it and taken back
    // from the result, as keeping the old pointer would free it twice.
    SwsContext *scaler = sws_getCachedContext(r->scaler.release(), pixels.width(), pixels.height(), AV_PIX_FMT_BGRA,
                                              v->width, v->height, v->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    r->scaler.reset(scaler);
    // The encoder may still hold a reference to the pixels of the previous frame; this gives the
    // frame a buffer of its own before it is overwritten.
    if (!scaler || av_frame_make_writable(r->videoFrame.get()) < 0)
        return;
    // Full-range RGB in, limited-range BT.709 YUV out, matching the stream's colour tags.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    const uint8_t *planes[4] = {pixels.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(pixels.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, pixels.height(), r->videoFrame->data, r->videoFrame->linesize);

    // Seconds since the first picture become milliseconds: 12.75 with a start of 12.5 gives 250.
    int64_t pts = int64_t((ts - m_startTs) * 1000.0);
    if (r->lastVideoPts >= 0 && pts <= r->lastVideoPts)
        pts = r->lastVideoPts + 1; // two frames in one millisecond still get their own time
    r->lastVideoPts = pts;
    r->videoFrame->pts = pts;
    // The first picture is a key frame, and then the first one at least an interval after the last
    // key. With 3000 ms and pictures at 0, 2990 and 3040, the keys are 0 and 3040, and the next
    // comes no earlier than 6040.
    const bool key = r->lastKeyPts < 0 || pts - r->lastKeyPts >= r->keyIntervalMs;
    r->videoFrame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key)
        r->lastKeyPts = pts;
    if (avcodec_send_frame(v, r->videoFrame.get()) < 0) {
        qCWarning(lcRecording).noquote() << QStringLiteral("append pixel failed");
        return;
    }
    if (!r->mux(v, r->videoStream)) {
        reportFailure();
        return;
    }
    // Length up to this picture, reported on the queue's thread after its packets were written.
    // The delegate may stop the recording from inside this call.
    const double duration = m_latestTs - m_startTs;
    if (ZebMp4CreaterDelegate *delegate = currentDelegate())
        delegate->mp4CreaterRecordDuration(this, duration);
}

void ZebMp4Creater::audioJob(const std::shared_ptr<Recording> &r, const QByteArray &pcm, double ts)
{
    // Sound needs the time zero set by the first picture; chunks that come before it are dropped.
    if (!m_isRecording || m_startTs < 0 || ts < m_startTs)
        return;
    m_latestTs = ts;
    if (r->failed) {
        reportFailure();
        return;
    }
    AVCodecContext *a = r->audio.get();
    if (!a || r->audioDescription.bytesPerFrame == 0)
        return;
    // Counts whole sample frames: 2048 bytes of 16-bit mono are 1024 frames. Leftover bytes of an
    // incomplete frame are ignored.
    const int frames = int(pcm.size() / r->audioDescription.bytesPerFrame);
    if (frames <= 0)
        return;
    // Just the first chunk's stamp is used; later sound follows by sample count, so uneven stamps
    // cause no gaps. At 22050 Hz, 1024 frames stamped 0.5 s after the start begin at 11025 - 1024
    // = 10001; a negative result becomes 0.
    if (r->audioNextPts < 0) {
        // The chunk was stamped when it arrived, at the end of its samples.
        r->audioNextPts = std::max<int64_t>(0, std::llround((ts - m_startTs) * a->sample_rate) - frames);
    }
    std::vector<uint8_t *> planes(size_t(a->ch_layout.nb_channels));
    if (av_samples_alloc(planes.data(), nullptr, a->ch_layout.nb_channels, frames, AV_SAMPLE_FMT_FLTP, 0) < 0)
        return;
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(pcm.constData())};
    const int converted = swr_convert(r->resampler.get(), planes.data(), frames, in, frames);
    if (converted > 0)
        av_audio_fifo_write(r->fifo.get(), reinterpret_cast<void **>(planes.data()), converted);
    // The channel planes were allocated as one block that begins at the first pointer, so freeing
    // that one frees them together.
    av_freep(&planes[0]);
    // The encoder takes frames of exactly frame_size samples, while chunks can have any length;
    // the remainder waits in the FIFO for the next chunk.
    while (av_audio_fifo_size(r->fifo.get()) >= a->frame_size) {
        if (av_frame_make_writable(r->audioFrame.get()) < 0)
            return;
        av_audio_fifo_read(r->fifo.get(), reinterpret_cast<void **>(r->audioFrame->data), a->frame_size);
        r->audioFrame->pts = r->audioNextPts;
        // Advanced before sending, so a frame the encoder refuses leaves a gap instead of shifting
        // the later sound against the picture.
        r->audioNextPts += a->frame_size;
        if (avcodec_send_frame(a, r->audioFrame.get()) < 0) {
            qCWarning(lcRecording).noquote() << QStringLiteral("append audio failed");
            continue;
        }
        if (!r->mux(a, r->audioStream)) {
            reportFailure();
            return;
        }
    }
}

void ZebMp4Creater::stopRecordWithHandler(Handler handler)
{
    std::shared_ptr<Recording> recording;
    std::unique_ptr<SerialJobQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        // Moving both out under the lock stops further jobs from being added and lets one caller
        // alone finish the file; another stop finds no recording and gets its answer at once,
        // without a path.
        if (m_isRecording) {
            recording = std::move(m_recording);
            queue = std::move(m_queue);
        }
    }
    if (!recording) {
        if (handler)
            handler(std::nullopt, m_latestTs - m_startTs);
        return;
    }
    queue->cancelPending();
    // When a delegate stops from inside a job, this is the queue's own thread, and waiting here
    // would mean waiting for itself.
    if (!queue->isCurrentThread())
        queue->waitUntilIdle();
    m_isRecording = false;
    // Read after the wait, so it covers a job that was still running, and handed on by value
    // because the finishing task does not use this object.
    const double duration = m_latestTs - m_startTs;

    // Finishing flushes the encoders and writes the index; it runs on a worker thread so the
    // caller does not wait for it. The queue goes along, as a stop may come from one of its jobs.
    auto shared = std::make_shared<std::unique_ptr<SerialJobQueue>>(std::move(queue));
    QThreadPool::globalInstance()->start([recording, shared, handler, duration] {
        // Destroying the queue waits for a job that may have made the stop call, so nothing else
        // uses the encoders from here on.
        shared->reset();
        Recording &r = *recording;
        // A null frame tells the encoder that no more input follows; mux() then collects the
        // frames it was still holding back.
        if (!r.failed && r.video && avcodec_send_frame(r.video.get(), nullptr) >= 0)
            r.mux(r.video.get(), r.videoStream);
        if (!r.failed && r.audio && avcodec_send_frame(r.audio.get(), nullptr) >= 0)
            r.mux(r.audio.get(), r.audioStream);
        // The trailer comes after both flushes, since its index has to cover the last packets. A
        // recording without a single video packet counts as failed.
        bool completed = !r.failed && r.videoPackets > 0 && av_write_trailer(r.output.get()) >= 0;
        r.output.reset(); // closes the file
        if (!completed) {
            qCWarning(lcRecording).noquote() << QStringLiteral("record failed path %1").arg(r.path);
            ZNPathManager::sharedManager().removeFolderOrFile(r.path);
        }
        // The handler runs on the pool thread, after the file is closed or removed.
        if (handler)
            handler(completed ? std::optional<QString>(r.path) : std::nullopt, duration);
    });
}
