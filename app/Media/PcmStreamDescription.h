#pragma once

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>

// Interleaved linear PCM as the recorder's pieces exchange it, described by a format code:
// 1 32-bit float, 2 64-bit float, 3 16-bit signed integer, 4 32-bit signed integer; any
// other code reads as 3.
struct PcmStreamDescription {
    static constexpr uint32_t kFlagsFloat = 17;  // float, aligned high
    static constexpr uint32_t kFlagsInteger = 20; // signed integer, aligned high

    double sampleRate = 0;
    unsigned formatCode = 3;
    uint32_t formatFlags = kFlagsInteger;
    uint32_t bitsPerChannel = 16;
    uint32_t bytesPerFrame = 2;
    uint32_t bytesPerPacket = 2;
    uint32_t framesPerPacket = 1;
    uint32_t channelsPerFrame = 1;

    static PcmStreamDescription make(double sampleRate, unsigned formatCode, uint32_t channels)
    {
        PcmStreamDescription d;
        d.sampleRate = sampleRate;
        d.formatCode = formatCode >= 1 && formatCode <= 4 ? formatCode : 3;
        d.formatFlags = d.formatCode <= 2 ? kFlagsFloat : kFlagsInteger;
        d.bitsPerChannel = d.formatCode == 2 ? 64 : d.formatCode == 3 ? 16 : 32;
        d.channelsPerFrame = channels;
        d.bytesPerFrame = d.bitsPerChannel / 8 * channels;
        d.bytesPerPacket = d.bytesPerFrame;
        return d;
    }

    // FFmpeg's interleaved sample format for this description.
    AVSampleFormat avSampleFormat() const
    {
        switch (formatCode) {
        case 1:
            return AV_SAMPLE_FMT_FLT;
        case 2:
            return AV_SAMPLE_FMT_DBL;
        case 4:
            return AV_SAMPLE_FMT_S32;
        default:
            return AV_SAMPLE_FMT_S16;
        }
    }
};
