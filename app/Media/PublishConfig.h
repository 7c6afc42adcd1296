#pragma once

// Compiled-in settings of live publishing: encoder values, queue size and time-outs.
namespace PublishConfig {

constexpr int videoWidth = 1280;
constexpr int videoHeight = 720;
constexpr int videoBitRate = 600 * 1024;
constexpr int maxKeyFrameIntervalSeconds = 5;
constexpr unsigned captureFps = 12;
// Low CPU and low latency: no look-ahead, no B-frames, one packet out per frame in.
constexpr const char *x264Preset = "veryfast";
constexpr const char *x264Tune = "zerolatency";
constexpr const char *h264Profile = "high";
// One encoder thread: the least CPU for a 12 fps picture, and the application draws the
// picture on the other cores.
constexpr int encoderThreads = 1;

constexpr int audioSampleRate = 16000;
constexpr int audioBitRate = 32 * 1024;
// The AAC encoder's way of choosing its quantizers. Its default ("twoloop") at this bit rate
// now and then starves one frame of a steady tone a hair off a bin of its transform (a voice's
// or an instrument's held note, a tone resampled to follow the microphone's clock): the tone
// swells to 1.3-2x with its phase thrown about for a tenth of a second. "fast" keeps the tone
// whole at the same bit rate.
constexpr const char *aacCoder = "fast";

// Raw frames waiting for the encoder; the oldest is dropped when a new one finds it full.
constexpr int rawVideoQueueCapacity = 3;
// Microphone samples waiting for the encoder, in milliseconds of sound; beyond it the
// oldest samples are dropped (and said so in the log). A microphone hands over tens of
// milliseconds at a time, some virtual sources two seconds, and on a busy machine two of
// those blocks at once; so this only fills when the encoder or the connection is behind by
// seconds.
constexpr int rawAudioQueueMs = 5000;
// At most one log line about dropped sound per this interval.
constexpr int audioDropLogIntervalMs = 1000;

constexpr int connectTimeoutMs = 10000;
constexpr int audioCheckIntervalMs = 500;
// How often the stream counts the frames it sent (its "current frame rate").
constexpr int fpsCountingIntervalMs = 1000;
// A closing connection gets this long to say goodbye to the server before it is cut.
constexpr int closeGraceMs = 1000;
// At a stop, the microphone is kept until the sound of the stop's moment has arrived, this
// long at most: some sources hand over their sound seconds after it was made (two seconds
// at a time, on a busy machine four), and the stream's last seconds would otherwise have a
// picture and no sound.
constexpr int stopSoundWaitMs = 5000;

// A server that stops reading (or a connection whose far end is gone) never fails a write:
// the socket's buffers take seconds of a stream first, then writes block. The connection is
// given up as closed when bytes wait in our socket and the server has acknowledged none for
// `sendStallTimeoutMs` (checked every `sendProgressCheckMs`, whether or not a write blocks);
// where the socket cannot be watched, when one packet has not gone out for that long; and
// at the latest when one network read or write waits `ioTimeoutMs` (FFmpeg's own I/O
// time-out, which also bounds the handshake; as long as the connect time-out, so a slow
// server gets the same 10 s).
constexpr int sendStallTimeoutMs = 5000;
constexpr int sendProgressCheckMs = 100;
constexpr int ioTimeoutMs = connectTimeoutMs;
// Our socket's send buffer. Left to the system it grows to megabytes, which at our bit rate
// would hide a server that stopped reading for minutes; 64 KiB still carries several times
// the stream's rate over a link with a long round trip.
constexpr int socketSendBufferBytes = 64 * 1024;

} // namespace PublishConfig
