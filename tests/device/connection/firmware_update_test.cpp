// The firmware update through the real device threads against the emulated
// array's loader: announced once per connection (unsupported without an
// image), flashed only after the go-ahead (a downgrade only when allowed),
// every device from one plan, the result combined over the devices, and the
// new version running after the restart; a device lost mid-transfer fails
// the whole update and keeps its old version.
#include "array/ring/sample_ring.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "device/protocol/byte_order.h"
#include "device/support/counter_packets.h"
#include "recording_events.h"
#include "tests/support/quick_connection_timings.h"

#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using namespace std::chrono_literals;
using test::RecordingEvents;

// The emulated devices start at kOld and the images carry kNew; kNew is the higher word, so the
// verdict is Upgrade.
constexpr uint16_t kOld = 0x0A9F;
constexpr uint16_t kNew = 0x0AAF;

// A small image carrying version at both version words and a run of data.
std::vector<uint8_t> image(uint16_t version) {
    // The buffer is filled with 0xFF and is just long enough to hold the second version word; the
    // data run puts byte i*7 mod 251 at 0x1000 + i, for example i = 40 gives 280 mod 251 = 29.
    std::vector<uint8_t> out(kFirmwareVersionWordOffset2 + 8, 0xFF);
    for (uint32_t i = 0; i < 1000; ++i) {
        out[0x1000 + i] = uint8_t(i * 7 % 251);
    }
    // Both version words are written little-endian with the same value.
    writeLe16(out.data() + kFirmwareVersionWordOffset1, version);
    writeLe16(out.data() + kFirmwareVersionWordOffset2, version);
    return out;
}

// Every test uses a two-device KV32.B array. The destructor calls shutdown, so the device threads
// also end when an ASSERT leaves a test early.
struct Rig {
    explicit Rig(uint32_t device_version)
        : layout(test::layoutNamed("KV32.B")), array([&] {
              EmulatorConfig c;
              c.layout = &layout;
              c.firmware_version = device_version;
              return c;
          }()),
          ring(1 << 16), manager(array, ring, &events, [&] {
              DeviceManagerConfig c;
              c.layout = &layout;
              c.timings = test::quickConnectionTimings();
              // Its own default hot-plug debounce: no hot-plug is tested here.
              c.timings.hotplug_debounce_ms = ConnectionTimings{}.hotplug_debounce_ms;
              return c;
          }()) {}
    ~Rig() { manager.shutdown(); }

    // The check is ">=" so that the wait ends at the first full round of announcements; the tests
    // check the exact count separately.
    bool announcedAll() {
        return events.waitFor([&] { return int(events.announced.size()) >= array.deviceCount(); });
    }

    const array::ArrayLayout& layout;
    EmulatedArray array;
    array::SampleRing ring;
    RecordingEvents events;
    DeviceManager manager;
};

// firmwareVerdict compares the device's version word with the image's: with no image the result is
// Unsupported whatever the device runs, an equal word gives Current, a higher image word gives
// Upgrade and a lower one gives Downgrade.
TEST(FirmwareVerdicts, FollowTheVersionWords) {
    struct Case {
        uint32_t device;
        std::optional<uint16_t> image;
        FirmwareVerdict verdict;
    };
    const Case cases[] = {
        {0x0A9F, std::nullopt, FirmwareVerdict::Unsupported},
        {0x0AAF, 0x0AAF, FirmwareVerdict::Current},
        {0x0A9F, 0x0AAF, FirmwareVerdict::Upgrade},
        {0x09FF, 0x0A00, FirmwareVerdict::Upgrade}, // build wraps into the next patch
        {0x0AB0, 0x0AAF, FirmwareVerdict::Downgrade},
        {0x0B00, 0x0AFF, FirmwareVerdict::Downgrade},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(firmwareVerdict(c.device, c.image), c.verdict);
    }
    EXPECT_EQ(firmwareVersionText(0x0AAF), "v1.1.2.175");
}

TEST(FirmwareUpdateRun, FlashesEveryDeviceAfterTheGoAheadAndRunsTheNewVersion) {
    Rig rig(kOld);
    std::string error;
    ASSERT_TRUE(rig.manager.firmware().setImage(image(kNew), error)) << error;
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.announcedAll());
    // Several statuses later it has still been said once per device, and
    // nothing was flashed without the go-ahead.
    std::this_thread::sleep_for(600ms);
    rig.events.with([&] {
        ASSERT_EQ(int(rig.events.announced.size()), rig.array.deviceCount());
        for (const auto& a : rig.events.announced) {
            EXPECT_EQ(a.version, kOld);
            EXPECT_EQ(a.verdict, FirmwareVerdict::Upgrade);
        }
        EXPECT_TRUE(rig.events.started.empty());
    });
    // The emulated loader on device 0 has not been touched before the go-ahead.
    EXPECT_EQ(rig.array.firmwareState(0), FirmwareLoader::State::Idle);

    // approve returns the number of devices it released. Passing false forbids downgrades, and
    // this is an upgrade, so both devices are released.
    EXPECT_EQ(rig.manager.firmware().approve(false), rig.array.deviceCount());
    ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.finished.empty(); }, 30s));
    rig.events.with([&] {
        // One combined result for the whole update, not one per device.
        EXPECT_EQ(rig.events.finished, std::vector<bool>{true});
        EXPECT_EQ(int(rig.events.started.size()), rig.array.deviceCount());
        for (int d = 0; d < rig.array.deviceCount(); ++d) {
            EXPECT_EQ(rig.events.progress[d], 100) << d;
        }
    });
    EXPECT_EQ(rig.manager.firmware().installedVersion(), std::optional<uint16_t>(kNew));
    EXPECT_EQ(rig.manager.firmware().updatesRunning(), 0);
    EXPECT_GT(rig.manager.firmware().activity(), 2 * rig.array.deviceCount());

    // The new version is read from each emulated device only after the restart.
    ASSERT_TRUE(rig.manager.restart());
    for (int d = 0; d < rig.array.deviceCount(); ++d) {
        EXPECT_EQ(rig.array.firmwareVersion(d), kNew) << d;
    }
    // The new connection starts the counters again; the devices are current.
    EXPECT_EQ(rig.manager.firmware().activity(), 0);
}

// Each row builds its own Rig, so no announcement or approval carries over into the next row.
TEST(FirmwareUpdateRun, GoAheadTable) {
    struct Case {
        const char* name;
        std::optional<uint16_t> image;
        bool allow_downgrade;
        FirmwareVerdict verdict;
        int approved_per_device; // 1 or 0
    };
    const Case cases[] = {
        {"no image: unsupported, nothing to approve", std::nullopt, true,
         FirmwareVerdict::Unsupported, 0},
        {"a downgrade is not approved by default", uint16_t(0x0A8F), false,
         FirmwareVerdict::Downgrade, 0},
        {"a downgrade approved explicitly", uint16_t(0x0A8F), true, FirmwareVerdict::Downgrade, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kOld);
        if (c.image) {
            std::string error;
            ASSERT_TRUE(rig.manager.firmware().setImage(image(*c.image), error)) << error;
        }
        ASSERT_TRUE(rig.manager.initialise());
        ASSERT_TRUE(rig.announcedAll());
        rig.events.with([&] {
            for (const auto& a : rig.events.announced) {
                EXPECT_EQ(a.verdict, c.verdict);
            }
        });
        // Rows approve all devices or none: on this two-device array the explicit downgrade
        // expects 1 * 2 = 2, and the other rows expect 0.
        EXPECT_EQ(rig.manager.firmware().approve(c.allow_downgrade),
                  c.approved_per_device * rig.array.deviceCount());
        // Nothing was released, so there is no update to wait for.
        if (c.approved_per_device == 0) {
            continue;
        }
        ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.finished.empty(); }, 30s));
        ASSERT_TRUE(rig.manager.restart());
        EXPECT_EQ(rig.array.firmwareVersion(0), *c.image);
    }
}

// No image is set, so the verdict is Unsupported. After the restart the count reaches exactly
// twice the device count, which shows one announcement per device per connection, not one per
// status.
TEST(FirmwareUpdateRun, UnsupportedIsSaidOncePerConnection) {
    Rig rig(kOld);
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.announcedAll());
    std::this_thread::sleep_for(600ms);
    rig.events.with([&] { EXPECT_EQ(int(rig.events.announced.size()), rig.array.deviceCount()); });
    ASSERT_TRUE(rig.manager.restart());
    ASSERT_TRUE(rig.events.waitFor(
        [&] { return int(rig.events.announced.size()) == 2 * rig.array.deviceCount(); }));
    EXPECT_TRUE(rig.events.started.empty());
}

TEST(FirmwareUpdateRun, ADeviceLostMidTransferFailsTheUpdateAndKeepsItsVersion) {
    Rig rig(kOld);
    std::string error;
    ASSERT_TRUE(rig.manager.firmware().setImage(image(kNew), error)) << error;
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.announcedAll());
    // Greater than 1 means both devices were released, so device 1 is part of the transfer.
    ASSERT_GT(rig.manager.firmware().approve(false), 1);
    // The test waits until device 1 reports at least 20% so that the unplug falls in the middle of
    // its transfer.
    ASSERT_TRUE(rig.events.waitFor([&] { return rig.events.progress[1] >= 20; }, 30s));
    rig.array.unplug(1);
    ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.finished.empty(); }, 30s));
    rig.events.with([&] {
        EXPECT_EQ(rig.events.finished, std::vector<bool>{false});
        EXPECT_LT(rig.events.progress[1], 100);
    });
    // After a failure the installed version stays empty; after a success it is kNew.
    EXPECT_EQ(rig.manager.firmware().installedVersion(), std::nullopt);
    // Device 1 is plugged back in before its version is read; it still runs kOld.
    rig.array.replug(1);
    EXPECT_EQ(rig.array.firmwareVersion(1), kOld);
}

} // namespace
} // namespace sonavirex::device
