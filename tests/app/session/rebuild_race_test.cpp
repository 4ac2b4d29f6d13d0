// Engine rebuilds against the real processing thread while a producer
// hammers the sample ring: no block reaches a destroyed engine, every block
// is processed once, flushed by a rebuild or dropped by a full ring, and
// every wait ends. Meant to run under ThreadSanitizer and AddressSanitizer too.
#include "app/session/session_controller.h"
#include "array/ring/sample_ring.h"
#include "fake_ports.h"

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::app::test {
namespace {

constexpr int kChannels = 4;
constexpr int kHop = 16;
constexpr uint32_t kBlock = kChannels * kHop;

// Each block carries its sequence number in every sample.
class ProducingDevice final : public DevicePort {
public:
    explicit ProducingDevice(array::SampleRing& ring) : ring_(ring) {
        producer_ = std::thread([this] { produce(); });
    }
    ~ProducingDevice() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        producer_.join();
    }
    bool initialise() override { return true; }
    void shutdown() override { stopStreaming(); }
    bool startStreaming() override {
        std::lock_guard lock(mutex_);
        streaming_ = true;
        return true;
    }
    // Returns only when the producer is outside append (it holds mutex_ there).
    void stopStreaming() override {
        std::lock_guard lock(mutex_);
        streaming_ = false;
        fill_at_stop = ring_.fillLevel() / kBlock;
    }
    bool streamingRequested() const override {
        std::lock_guard lock(mutex_);
        return streaming_;
    }
    bool allThreadsRunning() const override { return true; }
    void resetReceiveFifo() override {}
    uint64_t telemetryCount() const override { return 1; }
    bool firmwareUpdateActive() const override { return false; }
    void onMainTimer() override {}
    std::string arrayModelName() const override { return "KV16.A"; }
    int channels() const override { return kChannels; }

    uint64_t produced() const {
        std::lock_guard lock(mutex_);
        return next_;
    }
    uint64_t fill_at_stop = 0; // owner thread: blocks in the ring when streaming stopped

private:
    void produce() {
        int32_t block[kBlock];
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_) {
                    return;
                }
                if (streaming_) {
                    for (int32_t& sample : block) {
                        sample = int32_t(next_);
                    }
                    ring_.append(block, kBlock);
                    ++next_;
                }
            }
            std::this_thread::yield();
        }
    }

    array::SampleRing& ring_;
    mutable std::mutex mutex_;
    bool streaming_ = false; // guarded by mutex_
    bool stop_ = false;      // guarded by mutex_
    uint64_t next_ = 0;      // guarded by mutex_
    std::thread producer_;
};

// An engine whose tables live on the heap, so a block that reached a
// destroyed engine is a use after free under ASan and a race under TSan.
class CheckingEngine final : public EngineHostPort {
public:
    explicit CheckingEngine(ProducingDevice& device) : device_(device) {}
    bool build() override {
        table_ = std::make_unique<int64_t[]>(kBlock);
        return true;
    }
    void destroy() override {
        table_.reset();
        flushed += device_.fill_at_stop;
        device_.fill_at_stop = 0;
    }
    bool exists() const override { return table_ != nullptr; }
    uint32_t blockSamples() const override { return kBlock; }
    int channels() const override { return kChannels; }
    int hop() const override { return kHop; }
    std::string arrayModelName() const override { return "KV16.A"; }
    bool processBlock(const int32_t* block, int channels, int hop) override {
        EXPECT_EQ(channels * hop, int(kBlock));
        for (uint32_t i = 0; i < kBlock; ++i) {
            table_[i] += block[i];
            if (block[i] != block[0]) {
                ++torn;
            }
        }
        if (int64_t(block[0]) <= last_seq) {
            ++repeated;
        }
        last_seq = block[0];
        ++processed;
        return processed % 8 == 0;
    }
    void clearState() override {}
    void setInputFifoLoad(int) override {}
    double cpuRatio() const override { return 2.0; }
    double gpuRatio() const override { return 0.0; }
    std::string sessionDescription() const override { return ""; }

    // Processing thread while it runs; read by the test after it stopped.
    uint64_t processed = 0;
    uint64_t torn = 0;
    uint64_t repeated = 0;
    int64_t last_seq = -1;
    uint64_t flushed = 0; // owner thread

private:
    ProducingDevice& device_;
    std::unique_ptr<int64_t[]> table_; // guarded by the engine lock
};

class RealClock final : public ClockPort {
public:
    int64_t nowTicks() const override { return platform::steadyTicks(); }
};

template <typename Condition>
bool pumpUntil(SessionController& controller, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        controller.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(SessionRebuildRace, NoBlockLostDuplicatedOrSentToADestroyedEngine) {
    Journal journal;
    array::SampleRing ring(1u << 12);
    ProducingDevice device(ring);
    CheckingEngine engine(device);
    FakeCamera camera(journal);
    FakeRecorder recorder(journal);
    FakeReader reader(journal);
    FakeListening listening;
    FakeBrowser browser(journal);
    FakeNotifier notifier(journal);
    FakeDialogs dialogs(journal);
    RealClock clock;
    {
        SessionController controller(SessionPorts{&device, &camera, &engine, &recorder, &reader,
                                                  &listening, &browser, &notifier, &dialogs,
                                                  &clock},
                                     ring);
        controller.startUp();
        ASSERT_TRUE(pumpUntil(controller, [&] { return controller.realTimeRunning(); }));
        for (int round = 0; round < 25; ++round) {
            const uint64_t generation = controller.engineGeneration();
            const uint64_t blocks = controller.processedBlocks();
            controller.post(engineRequest(EngineRequestCode::Rebuild));
            ASSERT_TRUE(pumpUntil(controller,
                                  [&] {
                                      return controller.engineGeneration() > generation &&
                                             controller.realTimeRunning() &&
                                             controller.processedBlocks() > blocks + 4;
                                  }))
                << "round " << round;
        }
        controller.stopRealTime();
        // What is left in the ring is processed, not lost.
        ASSERT_TRUE(
            pumpUntil(controller, [&] { return !controller.busy() && ring.fillLevel() < kBlock; }));
        controller.requestClose();
        EXPECT_TRUE(pumpUntil(controller, [&] { return controller.closed(); }));
    }
    EXPECT_EQ(engine.torn, 0u);
    EXPECT_EQ(engine.repeated, 0u);
    EXPECT_EQ(device.produced(), engine.processed + engine.flushed + ring.droppedBlocks());
}

} // namespace
} // namespace sonavirex::app::test
