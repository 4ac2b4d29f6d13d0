// The "Sonavirex Config" dialog, offscreen, with real .SXFlashConfig files
// and the emulated array: the record shown, exported byte for byte, damaged
// or wrongly sized files refused with the reason (the shown record stays),
// and an imported record written to the array, which stores it.
#include "app/live/live_device.h"
#include "app/session/event_mailbox.h"
#include "array/layouts/array_layouts.h"
#include "array/ring/sample_ring.h"
#include "device/protocol/array_config_record.h"
#include "support/temp_folder.h"
#include "ui/form_halcyra.h"
#include "ui/sonavirex_config_dialog.h"
#include "window_test_support.h"

#include <QAction>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;
using Record = SonavirexConfigDialog::Record;

// Builds a record for the default 64-microphone layout with the given serial and one camera mode,
// encoded by the protocol's encoder. If encoding fails, the calling test fails with the encoder's
// message, and the zero-initialised record is returned as the encoder left it.
Record sealed(uint16_t serial) {
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    device::ArrayConfigRecord record;
    record.serial_number = serial;
    record.revision = 0x01004;
    record.meteo_board = 2;
    // The camera mode's vendor and product ids, size and rate are what the dialog must print as
    // VID_046d&PID_0825 1280x720@30.
    record.camera_modes.push_back({0x046D, 0x0825, 0, 0, 1280, 720, 30, 0, {}});
    record.geometry = device::RecordGeometry{12, layout.micArrayId, true, layout.positions()};
    Record out{};
    std::string error;
    EXPECT_TRUE(device::encodeArrayConfigRecord(record, out, error)) << error;
    return out;
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConfigDialog, ShowsExportsAndRefusesBadFiles) {
    application();
    sonavirex::test::TempFolder folder;
    const Record record = sealed(7);
    SonavirexConfigDialog dialog(record, nullptr);
    dialog.show();
    // Serial 7 is padded to three digits and meteo board 2 is shown by its sensor names. The text
    // must begin with these three lines in this order.
    EXPECT_TRUE(dialog.recordText().startsWith(
        "serial: 007\nrevision: Rev:01004\nmeteo board: MS5607+HDC2080\n"));
    EXPECT_TRUE(dialog.recordText().contains("camera mode [00] VID_046d&PID_0825 1280x720@30"));
    EXPECT_TRUE(dialog.recordText().contains("geometry: 64 microphones, format 12"));

    const std::string exported = folder.file("SN007.SXFlashConfig");
    ASSERT_TRUE(dialog.exportFile(exported)) << dialog.problem().toStdString();
    // Export must write the record unchanged, so the file must equal the encoded bytes exactly.
    EXPECT_EQ(fileBytes(exported), std::string(record.begin(), record.end()));

    std::string damaged = fileBytes(exported);
    // One flipped bit inside the record keeps the size right, so its refusal cannot come from the
    // size. The short file is the same bytes cut to 4000, and the missing file cannot be opened at
    // all.
    damaged[2500] = char(damaged[2500] ^ 0x40);
    std::ofstream(folder.file("damaged.SXFlashConfig"), std::ios::binary) << damaged;
    std::ofstream(folder.file("short.SXFlashConfig"), std::ios::binary) << damaged.substr(0, 4000);
    for (const std::string name :
         {"damaged.SXFlashConfig", "short.SXFlashConfig", "missing.SXFlashConfig"}) {
        SCOPED_TRACE(name);
        const QString before = dialog.recordText();
        EXPECT_FALSE(dialog.importFile(folder.file(name)));
        EXPECT_FALSE(dialog.problem().isEmpty());
        // A refused import leaves both the shown text and the held record as they were.
        EXPECT_EQ(dialog.recordText(), before);
        EXPECT_EQ(*dialog.record(), record);
    }
    // With no record there is nothing to export: the call fails and no file is left behind.
    SonavirexConfigDialog none(std::nullopt, nullptr);
    EXPECT_FALSE(none.exportFile(folder.file("none.SXFlashConfig")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("none.SXFlashConfig")));
}

TEST(ConfigDialog, AnImportedRecordIsWrittenToTheArray) {
    application();
    sonavirex::test::TempFolder folder;
    app::EventMailbox mailbox;
    array::SampleRing ring(1 << 16);
    app::LiveDevice device(mailbox, ring, array::defaultLayoutForMicCount(64), {});
    ASSERT_TRUE(device.initialise());
    // Writing goes through this callback, which hands the fixed-size record to the device
    // manager's save request.
    SonavirexConfigDialog dialog(sealed(7),
                                 [&](std::span<const uint8_t, device::kFlashRecordBytes> r) {
                                     device.manager().requestRecordSave(r);
                                 });
    const Record other = sealed(9);
    const std::string path = folder.file("SN009.SXFlashConfig");
    // Record 9 is written raw, so the import gets a valid file whose serial differs from the one
    // shown.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
    ASSERT_TRUE(dialog.importFile(path)) << dialog.problem().toStdString();
    EXPECT_TRUE(dialog.recordText().startsWith("serial: 009\n"));
    ASSERT_TRUE(dialog.writeToArray());
    // The test polls until the emulated array holds the imported record in slot 0.
    ASSERT_TRUE(waitFor([&] { return device.emulator().storedRecord(0) == other; }));
    device.shutdown();
}

TEST(ConfigDialog, TheMainWindowOpensItOnTheRecordTheArraySent) {
    application();
    auto window = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return window->session().controller().realTimeRunning(); }));
    auto* action = window->findChild<QAction*>("ActionSonavirexConfig");
    ASSERT_NE(action, nullptr);
    action->trigger();
    SonavirexConfigDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = window->findChild<SonavirexConfigDialog*>();
        return dialog != nullptr && dialog->isVisible();
    }));
    // Both sides are optionals, so this also holds when the array sent no record and the dialog
    // holds none.
    EXPECT_EQ(dialog->record(), window->session().configRecord())
        << "the dialog shows what the array sent, or says there is none";
    dialog->close();
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
