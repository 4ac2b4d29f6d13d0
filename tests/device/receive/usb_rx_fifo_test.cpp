// The receive FIFO across reconnects: a device that leaves and comes back
// frees the FIFO and creates it again. The transfer slots (8 MiB) are the
// same memory every time; taken from the heap anew at each reconnect they
// grew the process by one slot set per reconnect.
#include "array/ring/sample_ring.h"
#include "device/receive/usb_rx_fifo.h"

#include <chrono>
#include <set>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using namespace std::chrono_literals;

// Where the slot set starts, as the slots handed out show it.
const uint8_t* slotSetStart(UsbRxFifo& fifo) {
    const UsbRxFifo::Slot slot = fifo.acquire(100ms);
    EXPECT_GE(slot.index, 0);
    const uint8_t* start = slot.data - static_cast<size_t>(slot.index) * UsbRxFifo::kTransferBytes;
    fifo.release(slot);
    return start;
}

TEST(UsbRxFifo, ReconnectsKeepTheSameSlotSetAndNoSlotIsHandedOutWhileFreed) {
    array::SampleRing ring(1 << 16);
    UsbRxFifo fifo(ring, nullptr, nullptr);
    std::set<const uint8_t*> starts;
    for (int reconnect = 0; reconnect < 5; ++reconnect) {
        // Both families and device counts: the slot set does not depend on them.
        const bool wide = reconnect % 2 == 1;
        ASSERT_TRUE(
            fifo.create(wide ? array::DeviceFamily::Channels64 : array::DeviceFamily::Channels16,
                        wide ? 1 : 1 + reconnect));
        EXPECT_TRUE(fifo.running());
        starts.insert(slotSetStart(fifo));
        fifo.free();
        EXPECT_FALSE(fifo.running());
        EXPECT_LT(fifo.acquire(1ms).index, 0) << "a freed FIFO hands out no slot";
    }
    EXPECT_EQ(starts.size(), 1u);
}

} // namespace
} // namespace sonavirex::device
