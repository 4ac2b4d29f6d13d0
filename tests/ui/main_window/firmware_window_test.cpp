// The firmware update in the window, offscreen, against the emulated array
// speaking the real protocol: the question names the versions (and says
// when the image is older), No flashes nothing, Yes flashes with a bar per
// device, the window says "Restart in progress!" and closes once the array
// has restarted on the new firmware; without an image the user is told
// once per connection.
#include "app/live/live_device.h"
#include "app/session/event_mailbox.h"
#include "array/layouts/array_layouts.h"
#include "array/ring/sample_ring.h"
#include "device/protocol/byte_order.h"
#include "device/protocol/protocol_constants.h"
#include "platform/no_wait_thread.h"
#include "support/temp_folder.h"
#include "ui/firmware_update_window.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressBar>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using namespace std::chrono_literals;
using test::application;
using test::waitFor;

// Builds a firmware image just long enough for the second version word. It is filled with 0xFF,
// with a 1000-byte pattern from 0x1000 so the body is not blank, and it carries the same version
// at both version offsets.
std::vector<uint8_t> image(uint16_t version) {
    std::vector<uint8_t> out(device::kFirmwareVersionWordOffset2 + 8, 0xFF);
    for (uint32_t i = 0; i < 1000; ++i) {
        out[0x1000 + i] = uint8_t(i * 7 % 251);
    }
    device::writeLe16(out.data() + device::kFirmwareVersionWordOffset1, version);
    device::writeLe16(out.data() + device::kFirmwareVersionWordOffset2, version);
    return out;
}

// The emulated array on old firmware with the window watching it.
struct Rig {
    // Members are built in declaration order, so the mailbox and ring exist before the device that
    // takes them. The window's approval callback reaches the device through this. Without a
    // version, the device gets no image.
    explicit Rig(std::optional<uint16_t> image_version)
        : ring(1 << 16), device(mailbox, ring, array::defaultLayoutForMicCount(64), {}),
          window([this](bool allow_downgrade) {
              return device.approveFirmwareUpdate(allow_downgrade);
          }) {
        device.emulator().setFirmwareVersion(0, 0x0A9F);
        if (image_version) {
            std::string error;
            EXPECT_TRUE(device.setFirmwareImage(image(*image_version), error)) << error;
        }
        device.setFirmwareObserver(&window);
    }
    // The window is declared last and so is destroyed first. The device is shut down and its
    // observer cleared here, before any member is destroyed, so it never holds a destroyed window.
    ~Rig() {
        device.shutdown();
        device.setFirmwareObserver(nullptr);
    }

    app::EventMailbox mailbox;
    array::SampleRing ring;
    app::LiveDevice device;
    FirmwareUpdateWindow window;
};

// A null box fails the test and returns before any click. Otherwise the given button is clicked as
// a user would click it.
void answer(QMessageBox* box, QMessageBox::StandardButton button) {
    ASSERT_NE(box, nullptr);
    box->button(button)->click();
}

TEST(FirmwareWindow, AskedThenFlashedWithProgressAndClosedAfterTheRestart) {
    application();
    Rig rig(0x0AAF);
    ASSERT_TRUE(rig.device.initialise());
    ASSERT_TRUE(
        waitFor([&] { return rig.window.question() && rig.window.question()->isVisible(); }));
    // The question names the running version and the offered one while the window itself is still
    // hidden.
    EXPECT_TRUE(rig.window.lastOffer().contains("runs firmware v1.1.2.159"));
    EXPECT_TRUE(rig.window.lastOffer().contains("Install v1.1.2.175?"));
    EXPECT_FALSE(rig.window.isVisible());

    answer(rig.window.question(), QMessageBox::Yes);
    // The window appears only after Yes.
    ASSERT_TRUE(waitFor([&] { return rig.window.isVisible(); }));
    EXPECT_EQ(rig.window.windowTitle(), "Firmware Update");
    EXPECT_EQ(rig.window.caption1(), "TrelmorisK60 firmware update:");
    EXPECT_EQ(rig.window.caption2(), "v1.1.2.159 -> v1.1.2.175");
    EXPECT_EQ(rig.window.waitText(), "Please wait!");
    // The test polls until the caption switches to the restart text. By then the single device's
    // bar stands at 100 and every other bar is hidden.
    ASSERT_TRUE(waitFor([&] { return rig.window.caption1() == "Restart in progress!"; }));
    EXPECT_EQ(rig.window.bar(0)->value(), 100);
    EXPECT_TRUE(rig.window.bar(0)->isVisibleTo(&rig.window));
    for (int slot = 1; slot < FirmwareUpdateWindow::kBars; ++slot) {
        EXPECT_FALSE(rig.window.bar(slot)->isVisibleTo(&rig.window)) << slot;
    }
    // The window closes by itself after the restart. The emulator and the manager must then both
    // report the new version.
    ASSERT_TRUE(waitFor([&] { return !rig.window.isVisible(); }));
    EXPECT_EQ(rig.device.emulator().firmwareVersion(0), 0x0AAFu);
    EXPECT_EQ(rig.device.manager().firmware().installedVersion(), std::optional<uint16_t>(0x0AAF));

    // The session heard it too: started, progress and the result.
    bool started = false;
    bool finished_ok = false;
    // Draining empties the mailbox. A finished event counts as success only with value 0.
    for (const app::SessionEvent& e : rig.mailbox.drain()) {
        started = started || e.message == app::SessionMessage::FirmwareStarted;
        finished_ok =
            finished_ok || (e.message == app::SessionMessage::FirmwareFinished && e.value == 0);
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(finished_ok);
}

TEST(FirmwareWindow, OffersThatFlashNothing) {
    struct Case {
        const char* name;
        std::optional<uint16_t> image;
        const char* said;
        bool question;
    };
    const Case cases[] = {
        {"No to an upgrade", uint16_t(0x0AAF), "Install v1.1.2.175?", true},
        {"an older image says so", uint16_t(0x0A8F), "Install v1.1.2.143 (an OLDER version)?",
         true},
        {"no image: unsupported", std::nullopt, "does not support, and no firmware image", false},
    };
    application();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.image);
        ASSERT_TRUE(rig.device.initialise());
        ASSERT_TRUE(waitFor([&] {
            // Offers that have an image come as a question; the case without an image comes only
            // as a notice.
            QMessageBox* shown = c.question ? rig.window.question() : rig.window.notice();
            return shown != nullptr && shown->isVisible();
        }));
        EXPECT_TRUE(rig.window.lastOffer().contains(c.said))
            << rig.window.lastOffer().toStdString();
        if (c.question) {
            answer(rig.window.question(), QMessageBox::No);
        }
        // Statuses keep coming; the user is not asked again in this connection.
        QTest::qWait(600);
        // After the pause, the question must still be closed and the window hidden. No update may
        // be running, and the emulated loader must still be idle.
        if (c.question) {
            EXPECT_FALSE(rig.window.question()->isVisible());
        }
        EXPECT_FALSE(rig.window.isVisible());
        EXPECT_EQ(rig.device.manager().firmware().updatesRunning(), 0);
        EXPECT_EQ(rig.device.emulator().firmwareState(0), device::FirmwareLoader::State::Idle);
    }
}

// The shown message box titled title, if any.
QMessageBox* shownBox(const QString& title) {
    // Only visible boxes count, so a closed box with the same title is skipped. The first match is
    // returned.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->windowTitle() == title) {
            return box;
        }
    }
    return nullptr;
}

TEST(FirmwareWindow, TheMainWindowOffersTheImageOfTheSettingAndFlashes) {
    application();
    sonavirex::test::TempFolder folder;
    const std::string path = folder.file("array.bin");
    const std::vector<uint8_t> bytes = image(0x0AAF);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    app::LiveSessionOptions options = test::knownSourceOptions();
    options.firmware_image = path;
    // The count is read before the window exists, so the check at the end covers the whole start
    // and flash.
    const uint64_t waits_before = platform::noWaitViolations();
    auto window = std::make_unique<TFormHalcyra>(options);
    // The version is set before the session starts, so the array reports old firmware from its
    // first status and the offer is made.
    window->session().device().emulator().setFirmwareVersion(0, 0x0A9F);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return shownBox("Firmware Update") != nullptr; }));
    EXPECT_TRUE(shownBox("Firmware Update")->text().contains("Install v1.1.2.175?"));
    answer(shownBox("Firmware Update"), QMessageBox::Yes);
    // The manager reporting an installed version is awaited first; the emulator's own version is
    // checked separately after that.
    ASSERT_TRUE(waitFor([&] {
        return window->session().device().manager().firmware().installedVersion().has_value();
    }));
    ASSERT_TRUE(waitFor(
        [&] { return window->session().device().emulator().firmwareVersion(0) == 0x0AAF; }));
    EXPECT_EQ(platform::noWaitViolations(), waits_before);
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
