#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one at a time, in the order they were added, on one thread of its own. The
// queue holds at most `capacity` waiting jobs: a job that finds it full is refused, so a
// slow consumer drops work instead of piling it up. Jobs may add further jobs.
class SerialJobQueue
{
public:
    using Job = std::function<void()>;

    explicit SerialJobQueue(size_t capacity = 64) : m_capacity(capacity)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~SerialJobQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
            m_jobs.clear();
        }
        m_wake.notify_all();
        m_thread.join();
    }
    SerialJobQueue(const SerialJobQueue &) = delete;
    SerialJobQueue &operator=(const SerialJobQueue &) = delete;

    // False when the queue is full (the job is dropped).
    bool add(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit || m_jobs.size() >= m_capacity)
                return false;
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
        return true;
    }
    // Added even when the queue is full (a job that must not be lost, such as a stop).
    void addAlways(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }
    // Drops the jobs that have not started; the running one finishes.
    void cancelPending()
    {
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
    }
    // Waits until no job is queued or running (not from a job of this queue).
    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    }
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit)
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
            lock.unlock();
            job();
            lock.lock();
            m_running = false;
            if (m_jobs.empty())
                m_idle.notify_all();
        }
    }

    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};
