#pragma once

#include "Media/PublishConfig.h"

#include <QString>

// What a stream is told before it publishes.
struct RtmpCaptureSettings {
    unsigned fps = PublishConfig::captureFps;
};

struct RtmpAudioSettings {
    int sampleRate = PublishConfig::audioSampleRate;
    int bitRate = PublishConfig::audioBitRate;
    bool muted = false;
};

struct RtmpVideoSettings {
    // H.264 profile; the level is left to the encoder.
    QString profile = QString::fromLatin1(PublishConfig::h264Profile);
    double width = PublishConfig::videoWidth;
    double height = PublishConfig::videoHeight;
    int bitRate = PublishConfig::videoBitRate;
    // Accepted for callers that ask for it; this client always encodes in software.
    bool hardwareEncoderEnabled = true;
    int maxKeyFrameIntervalDuration = PublishConfig::maxKeyFrameIntervalSeconds;
    QString preset = QString::fromLatin1(PublishConfig::x264Preset);
    QString tune = QString::fromLatin1(PublishConfig::x264Tune);
    int threads = PublishConfig::encoderThreads; // 0: as many as the encoder likes
};

struct RtmpStreamSettings {
    RtmpCaptureSettings capture;
    RtmpAudioSettings audio;
    RtmpVideoSettings video;
    int rawVideoQueueCapacity = PublishConfig::rawVideoQueueCapacity;
    int rawAudioQueueMs = PublishConfig::rawAudioQueueMs;
};
