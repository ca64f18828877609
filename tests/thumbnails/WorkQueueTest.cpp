// The service's scheduling with a fake job that runs only when the test lets it, so that every
// interleaving below is fixed rather than left to the threads' timing.
#include "thumbnails/WorkQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using thumbnails::WorkQueue;

constexpr auto kPatience = std::chrono::seconds(30);

// The fake job reports its start and then blocks until its path is released or the gate is opened.
// One mutex guards the lists and flags shared with the workers, and one condition variable serves
// both directions: workers tell the test of progress, the test lets workers go on.
class WorkQueueTest : public testing::Test {
protected:
    struct Post {
        quint64 generation;
        QByteArray path;
        // Lets EXPECT_EQ compare whole lists, so order and generation are checked along with the
        // paths.
        bool operator==(const Post&) const = default;
    };

    void Start(int threads)
    {
        m_queue = std::make_unique<WorkQueue>(
            threads,
            [this](const QByteArray& path) {
                std::unique_lock lock(m_mutex);
                m_started.push_back(path);
                // The test and blocked jobs wait on the same variable for different conditions, so
                // waking just one could wake the wrong one.
                m_changed.notify_all();
                // Waiting gives up the mutex, so other jobs can start meanwhile. A release is
                // remembered in the set and still counts if it comes before the job does.
                m_changed.wait(lock, [&] { return m_bOpen || m_released.count(path) != 0; });
                return QImage();
            },
            [this](quint64 generation, const QByteArray& path, const QImage&) {
                std::lock_guard lock(m_mutex);
                m_posts.push_back({generation, path});
                m_changed.notify_all();
            });
    }

    // There is no way back: after this, running and later jobs finish without waiting.
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }
    void Release(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(path);
        m_changed.notify_all();
    }
    // Counts starts since the beginning of the test, not jobs running now.
    bool WaitStarted(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_started.size() >= count; });
    }
    bool WaitPosted(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_posts.size() >= count; });
    }
    // Returns a copy made under the lock, as workers may still be adding posts.
    std::vector<Post> Posts()
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    std::vector<QByteArray> Started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    void TearDown() override
    {
        // Comes first because a worker held in the fake job could not finish while the queue is
        // being destroyed; this also covers tests that stop at a failed ASSERT.
        Open();
        m_queue.reset();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<QByteArray> m_started;
    std::set<QByteArray> m_released;
    bool m_bOpen = false;
    std::vector<Post> m_posts;
    // Declared last and so destroyed first, while the mutex and lists its callbacks use still
    // exist.
    std::unique_ptr<WorkQueue> m_queue;
};

TEST_F(WorkQueueTest, WorksInTheOrderAskedAndCountsRepeatsOnce)
{
    Start(1);
    Open();
    m_queue->Request({"a", "b", "a", "c", "b"});
    ASSERT_TRUE(WaitPosted(3));
    EXPECT_EQ(Posts(), (std::vector<Post>{{0, "a"}, {0, "b"}, {0, "c"}}));
}

TEST_F(WorkQueueTest, ARequestReplacesTheQueueButNotTheRunningJob)
{
    Start(1);
    m_queue->Request({"a", "b", "c"});
    // Without this wait the second request could replace "a" before it had started.
    ASSERT_TRUE(WaitStarted(1));
    // "a" runs: listed again, it is not queued a second time; "c" is no longer wanted.
    m_queue->Request({"d", "a", "b"});
    Open();
    ASSERT_TRUE(WaitPosted(3));
    // Ends the queue before the lists are compared, so that no later post can change them.
    m_queue.reset();
    EXPECT_EQ(Posts(), (std::vector<Post>{{0, "a"}, {0, "d"}, {0, "b"}}));
    EXPECT_EQ(Started(), (std::vector<QByteArray>{"a", "d", "b"}));
}

// Replacing the queue drops the waiting "b" but not the result of the running "a"; only CancelAll
// does that.
TEST_F(WorkQueueTest, ARunningJobLeftOutOfARequestStillPosts)
{
    Start(1);
    m_queue->Request({"a", "b"});
    ASSERT_TRUE(WaitStarted(1));
    m_queue->Request({"c"});
    Open();
    ASSERT_TRUE(WaitPosted(2));
    m_queue.reset();
    EXPECT_EQ(Posts(), (std::vector<Post>{{0, "a"}, {0, "c"}}));
}

TEST_F(WorkQueueTest, PostedPathsAreNotRedone)
{
    Start(1);
    Open();
    m_queue->Request({"a"});
    // "a" must have been posted by now, or the next request would meet it as queued or running
    // instead.
    ASSERT_TRUE(WaitPosted(1));
    m_queue->Request({"a", "b"});
    ASSERT_TRUE(WaitPosted(2));
    m_queue.reset();
    EXPECT_EQ(Posts(), (std::vector<Post>{{0, "a"}, {0, "b"}}));
}

// CancelAll moves the queue from generation 0 to 1. The running "a" belongs to 0, so its result is
// dropped although the job runs to its end.
TEST_F(WorkQueueTest, CancelAllDropsTheQueueAndTheRunningResult)
{
    Start(1);
    m_queue->Request({"a", "b"});
    ASSERT_TRUE(WaitStarted(1));
    EXPECT_TRUE(m_queue->IsCurrent(0));
    m_queue->CancelAll();
    EXPECT_FALSE(m_queue->IsCurrent(0));
    EXPECT_TRUE(m_queue->IsCurrent(1));
    // In the new generation the running path is asked for again: it is made again, and posted once.
    m_queue->Request({"c", "a"});
    Open();
    ASSERT_TRUE(WaitPosted(2));
    m_queue.reset();
    EXPECT_EQ(Posts(), (std::vector<Post>{{1, "c"}, {1, "a"}}));
    // "a" starts twice but is posted once, after "c", as the new request orders.
    EXPECT_EQ(Started(), (std::vector<QByteArray>{"a", "c", "a"}));
}

// CancelAll also clears the memory of what was posted, so "a" is made again, now under generation
// 1.
TEST_F(WorkQueueTest, CancelAllLetsPostedPathsBeAskedAgain)
{
    Start(1);
    Open();
    m_queue->Request({"a"});
    ASSERT_TRUE(WaitPosted(1));
    m_queue->CancelAll();
    m_queue->Request({"a"});
    ASSERT_TRUE(WaitPosted(2));
    EXPECT_EQ(Posts(), (std::vector<Post>{{0, "a"}, {1, "a"}}));
}

TEST_F(WorkQueueTest, ThreadsRunJobsSideBySide)
{
    Start(3);
    m_queue->Request({"a", "b", "c", "d"});
    // Three start while none has finished; the fourth waits for a free thread.
    ASSERT_TRUE(WaitStarted(3));
    EXPECT_EQ(Posts().size(), 0u);
    // Frees exactly one thread, which must take "d" while "a" and "c" are still held.
    Release("b");
    ASSERT_TRUE(WaitPosted(1));
    ASSERT_TRUE(WaitStarted(4));
    EXPECT_EQ(Started().back(), "d");
    Open();
    ASSERT_TRUE(WaitPosted(4));
    // Only the first post is certain; once the gate opens, the other three may finish in any
    // order.
    EXPECT_EQ(Posts().front(), (Post{0, "b"}));
}

}  // namespace
