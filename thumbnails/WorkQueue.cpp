/*
 * Worker threads take paths from the front of one queue, run the job unlocked and post its result
 * under the mutex that guards all shared state. Each job remembers the generation it started in,
 * and its result is posted only if that is still current. Cancelling therefore never interrupts a
 * job.
 */
#include "thumbnails/WorkQueue.h"

#include <algorithm>

namespace thumbnails {

WorkQueue::WorkQueue(int threads, Job job, Post post)
    : m_job(std::move(job))
    , m_post(std::move(post))
{
    // Workers start using the other members at once, so those must be initialised before this loop
    // runs.
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { Work(); });
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
        m_queue.clear();
        ++m_nGeneration;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkQueue::Request(const QList<QByteArray>& paths)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        QSet<QByteArray> listed;
        for (const QByteArray& path : paths) {
            // Only current-generation runs count: after CancelAll, a path still running from
            // generation 0 is queued again for generation 1.
            if (m_posted.contains(path) || listed.contains(path) || IsRunning(path))
                continue;
            listed.insert(path);
            m_queue.push_back(path);
        }
    }
    m_wake.notify_all();
}

void WorkQueue::Forget(const QByteArray& path)
{
    std::lock_guard lock(m_mutex);
    m_posted.remove(path);
}

void WorkQueue::CancelAll()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_posted.clear();
    ++m_nGeneration;
}

bool WorkQueue::IsCurrent(quint64 generation) const
{
    std::lock_guard lock(m_mutex);
    return generation == m_nGeneration;
}

bool WorkQueue::IsRunning(const QByteArray& path) const
{
    return std::any_of(m_running.begin(), m_running.end(), [&](const Running& running) {
        return running.generation == m_nGeneration && running.path == path;
    });
}

void WorkQueue::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
        if (m_bStopping)
            return;
        const QByteArray path = m_queue.front();
        m_queue.pop_front();
        const quint64 generation = m_nGeneration;
        m_running.push_back({path, generation});
        lock.unlock();

        const QImage image = m_job(path);

        lock.lock();
        // The entry is there and unique, since Request never queues a path already running in this
        // generation.
        m_running.erase(std::find_if(m_running.begin(), m_running.end(), [&](const Running& running) {
            return running.generation == generation && running.path == path;
        }));
        if (generation != m_nGeneration)
            continue;
        // Recorded before posting, still under the non-recursive mutex, so m_post must not call
        // back into this queue directly.
        m_posted.insert(path);
        // Under the lock, so that a CancelAll or the destructor never overtakes a post under way.
        m_post(generation, path, image);
    }
}

}  // namespace thumbnails
