#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace thumbnails {

// Paths worked by a pool of threads in the order asked, with cancellation by generation: the
// scheduling of ThumbnailService, apart from what a path's work is and how a result travels.
class WorkQueue {
public:
    // Makes the result for one path; runs on a worker thread, several at once.
    using Job = std::function<QImage(const QByteArray& path)>;
    // Hands on one result of the generation current when it was made; runs on the worker thread
    // that made it, one at a time.
    using Post = std::function<void(quint64 generation, const QByteArray& path, const QImage& image)>;

    WorkQueue(int threads, Job job, Post post);
    // Drops the queue and waits for the jobs already running; nothing is posted after it returns.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Replaces the queue with `paths`, first = next. A path running for this generation goes on and
    // a path posted in it is left out; repeated paths count once.
    void Request(const QList<QByteArray>& paths);
    // Lets the next Request ask for `path` again although it was posted in this generation.
    void Forget(const QByteArray& path);
    // Drops the queue and starts a new generation: results of jobs still running are not posted,
    // and every path may be asked for again.
    void CancelAll();
    // True while `generation` is the current one, so that a result posted before a CancelAll can
    // be dropped where it arrives.
    bool IsCurrent(quint64 generation) const;

private:
    struct Running {
        QByteArray path;
        quint64 generation;
    };
    bool IsRunning(const QByteArray& path) const;  // under m_mutex
    void Work();

    const Job m_job;
    const Post m_post;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    std::vector<Running> m_running;
    QSet<QByteArray> m_posted;  // in this generation
    quint64 m_nGeneration = 0;
    bool m_bStopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace thumbnails
