#pragma once

#include "Media/FfmpegHandles.h"

#include <vector>

// Turns interleaved PCM of a common sample format, rate and channel count into mono float
// samples at another rate (libswresample).
class PcmConverter
{
public:
    enum class SampleFormat { uint8, int16, int32, float32 };

    PcmConverter(SampleFormat format, int channels, int inputRate, int outputRate);
    bool isValid() const { return m_resampler != nullptr; }
    int bytesPerFrame() const { return m_bytesPerFrame; }

    // Converts `frames` frames at `data` and appends the result to `out`.
    void convert(const void *data, int frames, std::vector<float> &out);

private:
    Ffmpeg::ResampleContextPtr m_resampler;
    int m_bytesPerFrame = 0;
};
