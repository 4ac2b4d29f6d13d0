// The counter pattern through the emulator's packer, the USB transport, our
// transfer walk, join and unpacker, into the sample ring: every sample exact.
#include "device/emulator/emulated_array.h"
#include "device/support/host_receiver.h"

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

// model names a built-in layout, and packets_per_transfer sets how many USB packets the emulator
// puts in one bulk transfer. This exercises the host's transfer walk with one packet and with
// several.
struct StreamCase {
    const char* model;
    int packets_per_transfer;
};

class CounterStream : public testing::TestWithParam<StreamCase> {};

const array::ArrayLayout& layoutNamed(std::string_view name) {
    for (const array::ArrayLayout& l : array::builtInLayouts()) {
        if (l.name == name) {
            return l;
        }
    }
    // Throwing makes a misspelt model name fail the test instead of running a wrong layout.
    throw std::runtime_error("no layout");
}

TEST_P(CounterStream, EverySampleArrivesInItsChannelAndFrame) {
    const array::ArrayLayout& layout = layoutNamed(GetParam().model);
    EmulatorConfig config;
    config.layout = &layout;
    config.packets_per_transfer = GetParam().packets_per_transfer;
    EmulatedArray array(config);
    array::SampleRing ring(1 << 20);
    test::HostReceiver host(array, layout, ring);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.start(48000));
    for (int k = 0; k < layout.devices; ++k) {
        EXPECT_TRUE(array.streaming(k));
    }
    EXPECT_EQ(array.sampleRate(), 48000u);

    constexpr int kBlocks = 600;
    EXPECT_GE(host.pump(kBlocks), kBlocks); // a transfer may carry a few blocks more
    EXPECT_EQ(host.lost(), 0);
    EXPECT_EQ(host.badTransfers(), 0);
    const std::vector<uint32_t>& blocks = host.appendedBlocks();
    ASSERT_GE(blocks.size(), static_cast<size_t>(kBlocks));
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i], i); // from 0 on START, none missing
    }
    // 64-channel devices carry 5 frames per block and the other families 21. checkCounterBlocks
    // needs this to place every sample, and it returns an empty string when nothing is out of
    // place.
    const int frames = layout.family == array::DeviceFamily::Channels64 ? 5 : 21;
    EXPECT_EQ(test::checkCounterBlocks(ring, host.appendedBlocks(), layout.micCount(), frames), "");

    ASSERT_TRUE(host.stop());
    for (int k = 0; k < layout.devices; ++k) {
        EXPECT_FALSE(array.streaming(k));
    }
    // A second start begins again at block 0.
    ASSERT_TRUE(host.start(48000));
    // The count taken before the restart shows that new blocks arrive after a stop and start.
    const size_t before = host.appendedBlocks().size();
    host.pump(3);
    ASSERT_GT(host.appendedBlocks().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Models, CounterStream,
                         testing::Values(StreamCase{"KV16.A", 1}, StreamCase{"KV32.B", 1},
                                         StreamCase{"KV48", 1}, StreamCase{"KV64.D", 1},
                                         StreamCase{"KV16.A", 3}, StreamCase{"KV48", 4},
                                         StreamCase{"KV64.D", 7}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             std::string name = info.param.model;
                             // gtest parameter names allow only letters, digits and underscores,
                             // so the dots are dropped: KV64.D with 7 becomes KV64D_7PerTransfer.
                             name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                             return name + "_" + std::to_string(info.param.packets_per_transfer) +
                                    "PerTransfer";
                         });

} // namespace
} // namespace sonavirex::device
