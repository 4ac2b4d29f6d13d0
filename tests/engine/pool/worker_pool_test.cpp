/*
 * Checks the engine's worker pool against the platform thread registry and against tallies of
 * which items each job touched. A pool created for n threads starts n − 1 workers, with the caller
 * taking the last slot, and a request above 64 is held to 64. run starts a job from a job code, a
 * loop function and its operands. Participants then take work through claimUp, one item at a time
 * counting up, or claimDown, chunks taken from the top of the count given to run. Every test with
 * items checks that each item is done exactly once, however the participants share them.
 */
#include "engine/pool/worker_pool.h"
#include "platform/thread_registry.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// The pool's threads that are alive, from the platform's thread registry.
int processThreads() {
    // Counts registry entries that are both marked as engine workers and named with the
    // EngineWorker prefix; the bool adds as 0 or 1.
    int count = 0;
    for (const platform::ThreadEntry& entry : platform::liveThreads()) {
        count += entry.role == platform::ThreadRole::EngineWorker &&
                 entry.name.starts_with("EngineWorker");
    }
    return count;
}

// The pool threads before a test's pool exists (none: every pool of an
// earlier test was shut down).
int threadsBeforePool() {
    return processThreads();
}

// A job that records, per item, how often it was done and by which slot and
// thread, claiming from the counter as the job codes say.
struct Tally {
    // done holds one atomic counter per item. Atomics cannot be copied, so the vector is sized in
    // the initialiser and each counter is set to zero in the body.
    explicit Tally(int items, bool countUp) : items(items), countUp(countUp), done(size_t(items)) {
        for (auto& d : done) {
            d = 0;
        }
    }
    int items;
    bool countUp;
    std::vector<std::atomic<int>> done;
    std::mutex mutex;
    std::set<int> slots;
    std::set<std::thread::id> threads;

    // Run by every participant. It first records its slot and thread under the mutex, then claims
    // until nothing is left, adding one to each claimed item's counter so a double claim shows as
    // 2.
    static void loop(WorkerPool& pool, const JobOperands& operands, int slot) {
        auto& tally = *static_cast<Tally*>(operands.first);
        {
            std::lock_guard lock(tally.mutex);
            tally.slots.insert(slot);
            tally.threads.insert(std::this_thread::get_id());
        }
        int32_t first = 0;
        int32_t end = 0;
        if (tally.countUp) {
            while (pool.claimUp(tally.items, first)) {
                ++tally.done[size_t(first)];
            }
        } else {
            // claimDown hands out ranges [first, end) of at most two items, taken from the top of
            // the count passed to run.
            while (pool.claimDown(2, first, end)) {
                for (int32_t i = first; i < end; ++i) {
                    ++tally.done[size_t(i)];
                }
            }
        }
    }

    void run(WorkerPool& pool, WorkerJob job) {
        JobOperands operands;
        operands.first = this;
        // claimUp gets its bound from items directly, so the count given to run is 0. claimDown
        // draws on that count, so it is items.
        ASSERT_TRUE(pool.run(job, &Tally::loop, operands, countUp ? 0 : items));
    }

    // A 0 means an item was missed, and a 2 means two claims overlapped.
    bool everyItemOnce() const {
        for (const auto& d : done) {
            if (d != 1) {
                return false;
            }
        }
        return true;
    }
};

TEST(WorkerPool, OneThreadRunsEveryJobOnTheCaller) {
    const int before = threadsBeforePool();
    WorkerPool pool;
    ASSERT_TRUE(pool.create(1));
    EXPECT_EQ(pool.threadCount(), 1);
    // With one thread no worker starts: the caller does every item as slot 0, and the registry
    // count is unchanged.
    EXPECT_EQ(pool.liveWorkers(), 0);
    EXPECT_EQ(processThreads(), before);

    Tally tally(100, true);
    tally.run(pool, WorkerJob::DelayRows);
    EXPECT_TRUE(tally.everyItemOnce());
    EXPECT_EQ(tally.threads, std::set{std::this_thread::get_id()});
    EXPECT_EQ(tally.slots, std::set{0});
}

TEST(WorkerPool, WithoutAPoolTheCallerWorksAlone) {
    WorkerPool pool;
    // An uncreated pool still runs the job, entirely on the caller in slot 0.
    EXPECT_EQ(pool.threadCount(), 0);
    Tally tally(10, false);
    tally.run(pool, WorkerJob::PairCorrelation);
    EXPECT_TRUE(tally.everyItemOnce());
    EXPECT_EQ(tally.slots, std::set{0});
}

TEST(WorkerPool, ARequestAbove64Gives64Threads) {
    const int before = threadsBeforePool();
    WorkerPool pool;
    ASSERT_TRUE(pool.create(100));
    // 100 is held to 64, which is 63 workers plus the caller in slot 63.
    EXPECT_EQ(pool.threadCount(), 64);
    EXPECT_EQ(pool.liveWorkers(), 63);
    EXPECT_EQ(processThreads(), before + 63);
    EXPECT_EQ(pool.callerSlot(), 63);

    Tally tally(5000, true);
    tally.run(pool, WorkerJob::GpuLookup);
    EXPECT_TRUE(tally.everyItemOnce());
    for (int slot : tally.slots) {
        EXPECT_GE(slot, 0);
        EXPECT_LE(slot, 63);
    }
    pool.shutdown();
    EXPECT_EQ(processThreads(), before);
}

TEST(WorkerPool, RecreationLeavesNoThreadBehind) {
    const int before = threadsBeforePool();
    WorkerPool pool;
    ASSERT_TRUE(pool.create(4));
    // Each create replaces the previous workers. 4, 2 and 6 threads leave 3, 1 and 5 workers in
    // the registry, not a running total.
    EXPECT_EQ(processThreads(), before + 3);
    ASSERT_TRUE(pool.create(2));
    EXPECT_EQ(pool.threadCount(), 2);
    EXPECT_EQ(processThreads(), before + 1);
    ASSERT_TRUE(pool.create(6));
    EXPECT_EQ(processThreads(), before + 5);
    pool.shutdown();
    pool.shutdown(); // harmless
    EXPECT_FALSE(pool.exists());
    EXPECT_EQ(pool.threadCount(), 0);
    EXPECT_EQ(processThreads(), before);
}

TEST(WorkerPool, FewerItemsThanWorkersStillFinishes) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(8));
    for (int round = 0; round < 20; ++round) {
        // Three items across eight threads, alternating claimUp and claimDown. Several
        // participants find nothing to claim and must still return.
        Tally tally(3, round % 2 == 0);
        tally.run(pool, WorkerJob::Whitening);
        EXPECT_TRUE(tally.everyItemOnce()) << round;
    }
    // With zero items claimDown has nothing to hand out, and run must still return.
    Tally none(0, false); // an empty job
    none.run(pool, WorkerJob::MapSum);
}

TEST(WorkerPool, ManyJobsInARowEachDoEveryItemOnce) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(3));
    for (int round = 0; round < 200; ++round) {
        // 257 is odd, so the last claimDown chunk, [0, 1), holds a single item.
        Tally tally(257, round % 3 == 0);
        tally.run(pool, WorkerJob::LookupDeltas);
        ASSERT_TRUE(tally.everyItemOnce()) << round;
    }
}

TEST(WorkerPool, AnUnknownJobDoesNothing) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(2));
    Tally tally(4, true);
    JobOperands operands;
    operands.first = &tally;
    EXPECT_FALSE(pool.run(WorkerJob::None, &Tally::loop, operands, 0));
    // The None code, code 14 and a null loop are all refused. run returns false and no counter
    // moves.
    EXPECT_FALSE(pool.run(static_cast<WorkerJob>(14), &Tally::loop, operands, 0));
    EXPECT_FALSE(pool.run(WorkerJob::MapSum, nullptr, operands, 0));
    for (const auto& d : tally.done) {
        EXPECT_EQ(d, 0);
    }
    // The pool still answers.
    tally.run(pool, WorkerJob::MapSum);
    EXPECT_TRUE(tally.everyItemOnce());
}

TEST(WorkerPool, ClaimsCoverTheRangeWithoutOverlap) {
    WorkerPool pool;
    int32_t first = 0;
    int32_t end = 0;
    struct Check {
        static void loop(WorkerPool& p, const JobOperands& operands, int) {
            auto& claims = *static_cast<std::vector<std::pair<int32_t, int32_t>>*>(operands.first);
            int32_t a = 0;
            int32_t b = 0;
            // Without a created pool the caller claims alone, so chunks arrive in order. 20 items
            // in sevens from the top give [13, 20), [6, 13) and a short [0, 6).
            while (p.claimDown(7, a, b)) {
                claims.emplace_back(a, b);
            }
        }
    };
    std::vector<std::pair<int32_t, int32_t>> claims;
    JobOperands operands;
    operands.first = &claims;
    ASSERT_TRUE(pool.run(WorkerJob::MapSum, &Check::loop, operands, 20));
    const std::vector<std::pair<int32_t, int32_t>> expected{{13, 20}, {6, 13}, {0, 6}};
    EXPECT_EQ(claims, expected);
    // Once the job has ended, no further claim is granted.
    EXPECT_FALSE(pool.claimDown(7, first, end));
}

TEST(WorkerPool, TheProcessPoolIsOneInstance) {
    // enginePool returns the same object on every call.
    EXPECT_EQ(&enginePool(), &enginePool());
}

} // namespace
} // namespace sonavirex::engine
