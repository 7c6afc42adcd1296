#include "Media/PcmConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

AVSampleFormat toAv(PcmConverter::SampleFormat format)
{
    switch (format) {
    case PcmConverter::SampleFormat::uint8:
        return AV_SAMPLE_FMT_U8;
    case PcmConverter::SampleFormat::int16:
        return AV_SAMPLE_FMT_S16;
    case PcmConverter::SampleFormat::int32:
        return AV_SAMPLE_FMT_S32;
    case PcmConverter::SampleFormat::float32:
        return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_S16;
}

} // namespace

PcmConverter::PcmConverter(SampleFormat format, int channels, int inputRate, int outputRate)
{
    if (channels < 1 || channels > 16 || inputRate <= 0 || outputRate <= 0)
        return;
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, channels);
    av_channel_layout_default(&outLayout, 1);
    SwrContext *raw = nullptr;
    const AVSampleFormat inFormat = toAv(format);
    if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, outputRate, &inLayout, inFormat, inputRate, 0,
                            nullptr)
        < 0) {
        swr_free(&raw);
    }
    Ffmpeg::ResampleContextPtr resampler(raw);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // Always through the resampler, also at equal rates, so that a rate correction can be
    // set later without the context being set up again (which would lose what it holds).
    if (resampler)
        av_opt_set_int(resampler.get(), "flags", SWR_FLAG_RESAMPLE, 0);
    if (!resampler || swr_init(resampler.get()) < 0)
        return;
    m_resampler = std::move(resampler);
    m_bytesPerFrame = av_get_bytes_per_sample(inFormat) * channels;
    m_outputRate = outputRate;
    // The resampler rebuilds its filters for the first correction it is given; done here, before
    // any sound, the first real correction does not put a step into the sound.
    swr_set_compensation(m_resampler.get(), 1, std::numeric_limits<int>::max());
}

void PcmConverter::setRateCorrection(double share)
{
    if (!m_resampler)
        return;
    m_correction = std::clamp(share, -0.01, 0.01);
    // Spread over a stretch far longer than the caller takes to set it again, so the
    // correction holds until changed.
    const int distance = m_outputRate * 600;
    swr_set_compensation(m_resampler.get(), int(std::lround(m_correction * distance)), distance);
}

void PcmConverter::convert(const void *data, int frames, std::vector<float> &out)
{
    if (!m_resampler || frames <= 0)
        return;
    // A correction may make the output a little longer than the rates alone say.
    const int capacity = swr_get_out_samples(m_resampler.get(), frames) * 102 / 100 + 16;
    if (capacity <= 0)
        return;
    const size_t old = out.size();
    out.resize(old + size_t(capacity));
    auto *outPlane = reinterpret_cast<uint8_t *>(out.data() + old);
    const auto *inPlane = static_cast<const uint8_t *>(data);
    const int produced = swr_convert(m_resampler.get(), &outPlane, capacity, &inPlane, frames);
    out.resize(old + size_t(std::max(0, produced)));
}
