/*
 * Captures the default microphone and delivers its sound to a delegate as PCM bytes in buffers of
 * one fixed size. The input is created, started, stopped and destroyed on a worker thread: the
 * public calls pass their work through runOnQueue() and wait for the result. The order is
 * createCatcher(), then startCatcher() and pauseCatcher() as often as needed, then
 * disposeCatcher(). Samples arrive in consume(), which converts them and gathers them in m_pending
 * until a buffer is full. The delegate pointer has its own mutex, since it is set and read on
 * different threads.
 */
#include "Media/ZebAudioCatcher.h"

#include "Media/AudioDeviceProvider.h"
#include "Media/AudioInput.h"
#include "Media/MediaAuthorization.h"
#include "Media/MediaModule.h"
#include "Media/PublishLog.h"

#include <QMetaObject>

#include <cmath>
#include <cstring>

ZebAudioCatcher::ZebAudioCatcher() : ZebAudioCatcher(22050, 3, 1) {}

// A provider or authorization passed in is not owned and must outlive the catcher.
ZebAudioCatcher::ZebAudioCatcher(double sampleRate, unsigned format, uint32_t channels, AudioDeviceProvider *provider,
                                 MediaAuthorization *authorization)
    : m_description(PcmStreamDescription::make(sampleRate, format, channels)),
      m_bufferSize(uint64_t(m_description.bytesPerFrame) * kFramesPerBuffer), m_provider(provider),
      m_authorization(authorization ? authorization : &MediaAuthorization::standard())
{
    if (!m_provider) {
        m_ownProvider = MediaModule::audioDevices();
        m_provider = m_ownProvider.get();
        // The media backend's device watch is made by the first query and must live on
        // this (the GUI) thread, not on the catcher's.
        (void)m_provider->defaultAudioDevice();
    }
    m_thread.setObjectName(QStringLiteral("ZebAudioCatcher"));
    // An object living on the worker thread, there to give queued calls a target; it is deleted on
    // that thread when the thread finishes.
    m_queue = new QObject;
    m_queue->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_queue, &QObject::deleteLater);
    m_thread.start();
}

ZebAudioCatcher::~ZebAudioCatcher()
{
    // The order matters: without a delegate, later buffers go nowhere, and the input must be
    // disposed of while the worker's event loop still runs, because disposeCatcher() waits for it.
    setDelegate(nullptr);
    disposeCatcher();
    m_thread.quit();
    m_thread.wait();
    qCInfo(lcMediaCapture).noquote() << QStringLiteral("-[ZebAudioCatcher dealloc]");
}

void ZebAudioCatcher::runOnQueue(const std::function<void()> &job)
{
    // A blocking call queued to the current thread would wait for itself forever. Blocking is also
    // what lets the jobs write to the callers' local variables by reference.
    if (QThread::currentThread() == &m_thread)
        job();
    else
        QMetaObject::invokeMethod(m_queue, job, Qt::BlockingQueuedConnection);
}

bool ZebAudioCatcher::createCatcher()
{
    bool ok = false;
    runOnQueue([this, &ok] {
        // An existing input counts as success. Otherwise access must have been granted beforehand:
        // the status is read here, not requested.
        if (m_input) {
            ok = true;
            return;
        }
        if (m_authorization->authorizationStatus(MediaAuthorization::MediaType::audio)
            != MediaAuthorization::Status::authorized)
            return;
        const auto device = m_provider->defaultAudioDevice();
        if (!device)
            return;
        m_input = m_provider->createInput(*device);
        ok = m_input != nullptr;
        m_hasInput = ok;
    });
    return ok;
}

bool ZebAudioCatcher::startCatcher()
{
    bool ok = false;
    runOnQueue([this, &ok] {
        // Starting a running catcher returns false, as does starting one without an input.
        if (m_started || !m_input || m_description.sampleRate <= 0 || m_description.channelsPerFrame == 0)
            return;
        m_pending.clear();
        ok = m_input->start(int(std::lround(m_description.sampleRate)),
                            [this](const float *samples, int count, AudioInput::Clock::time_point) { consume(samples, count); });
        m_started = ok;
    });
    return ok;
}

// The input is kept, so startCatcher() works again without createCatcher(). A partly filled buffer
// is discarded, so old sound is not joined to new.
bool ZebAudioCatcher::pauseCatcher()
{
    bool ok = false;
    runOnQueue([this, &ok] {
        if (!m_started || !m_input)
            return;
        m_input->stop();
        m_pending.clear();
        m_started = false;
        ok = true;
    });
    return ok;
}

void ZebAudioCatcher::disposeCatcher()
{
    runOnQueue([this] {
        if (m_input)
            m_input->stop();
        m_input.reset();
        m_pending.clear();
        m_started = false;
        m_hasInput = false;
    });
}

void ZebAudioCatcher::setDelegate(ZebAudioCatcherDelegate *delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = delegate;
}

ZebAudioCatcherDelegate *ZebAudioCatcher::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_delegate;
}

void ZebAudioCatcher::consume(const float *samples, int count)
{
    const uint32_t channels = m_description.channelsPerFrame;
    // Must equal the number of bytes the matching case below writes, as both the resize and the
    // step of `out` rely on it. The input sample is repeated for each channel: 100 samples become
    // 400 bytes in 16-bit stereo.
    const int sampleBytes = int(m_description.bitsPerChannel / 8);
    const qsizetype start = m_pending.size();
    m_pending.resize(start + qsizetype(count) * channels * sampleBytes);
    char *out = m_pending.data() + start;
    for (int i = 0; i < count; ++i) {
        const float s = std::clamp(samples[i], -1.0f, 1.0f);
        for (uint32_t c = 0; c < channels; ++c) {
            switch (m_description.formatCode) {
            case 1:
                std::memcpy(out, &s, 4);
                break;
            case 2: {
                const double d = s;
                std::memcpy(out, &d, 8);
                break;
            }
            case 4: {
                // Computed in double because float rounds 2147483647 up to 2147483648, and a
                // full-scale sample would then overflow int32_t.
                const int32_t v = int32_t(std::lround(double(s) * 2147483647.0));
                std::memcpy(out, &v, 4);
                break;
            }
            default: {
                // Full scale maps to 32767 and -32767, and 0.5 to 16384.
                const int16_t v = int16_t(std::lround(s * 32767.0f));
                std::memcpy(out, &v, 2);
                break;
            }
            }
            out += sampleBytes;
        }
    }
    const qsizetype size = qsizetype(m_bufferSize);
    qsizetype used = 0;
    // With 1000-byte buffers, 2500 pending bytes give two buffers and leave 500 for the next call.
    while (m_pending.size() - used >= size) {
        const QByteArray buffer = m_pending.mid(used, size);
        used += size;
        std::unique_lock lock(m_delegateMutex);
        ZebAudioCatcherDelegate *delegate = m_delegate;
        // Unlocked before the callback, so the delegate may call setDelegate() without deadlock;
        // in turn, setDelegate() does not wait for a callback already under way.
        lock.unlock();
        if (delegate && !buffer.isEmpty())
            delegate->audioCatcherDidOutputData(this, buffer);
    }
    // Removed once after the loop, so the remainder is shifted a single time.
    m_pending.remove(0, used);
}
