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
    // Makes the output longer (a positive share) or shorter (negative) by that share of its
    // length from now on, by resampling: follows a source whose clock runs faster or slower
    // than ours without cutting or repeating a sample. Bounded to one percent.
    void setRateCorrection(double share);

private:
    Ffmpeg::ResampleContextPtr m_resampler;
    int m_bytesPerFrame = 0;
    int m_outputRate = 0;
    double m_correction = 0;
};
