// Virtual microphones kept in a settings file and across engine
// re-installs: the coordinates are stored divided by the base distance, so
// every microphone keeps its direction when the distance changes.

#include "engine/listening/global_virtual_mic_storage.h"
#include "infra/ini/ini_file.h"
#include "listening_test_support.h"
#include "support/temp_folder.h"

#include <fstream>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Small test settings with only the base distance changed; stored coordinates are divided by this
// D.
EngineSettings atDistance(float distance_m) {
    EngineSettings s = test::smallSettings();
    s.baseDistance_m = distance_m;
    return s;
}

// Two positions point the same way when each coordinate divided by its own base distance agrees.
// For example, 0.4 at 2 m and 1.0 at 5 m both give 0.2.
void expectSameDirection(const array::MicPosition& a, float da, const array::MicPosition& b,
                         float db) {
    EXPECT_NEAR(a.x / da, b.x / db, 1e-5f);
    EXPECT_NEAR(a.y / da, b.y / db, 1e-5f);
    EXPECT_NEAR(a.z / da, b.z / db, 1e-5f);
}

// The ids are not ascending, so the reads below also check that entries come back in placement
// order rather than sorted.
const std::vector<VirtualMic> kPlaced = {{2, array::MicPosition{0.4f, -0.2f, 2.0f}},
                                         {0, array::MicPosition{-0.6f, 0.3f, 2.0f}},
                                         {5, array::MicPosition{0.0f, 0.0f, 2.0f}}};

TEST(VirtualMicPersistence, ExportThenImportAtAnotherDistanceKeepsDirections) {
    sonavirex::test::TempFolder folder;
    const std::string path = folder.path() + "/project.SXProj";
    ASSERT_TRUE(iniWriteString(path, "Project", "Name", "kept")); // other keys survive
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(atDistance(2.0f), test::micsOf(32)));
    for (const VirtualMic& m : kPlaced) {
        ASSERT_GE(engine.listening().addVirtualMic(m.id, m.position), 0);
    }
    ASSERT_TRUE(engine.listening().exportVirtualMics(path));
    // Export writes the count under VMics and each coordinate divided by D, so 0.4 m at D = 2 m is
    // stored as 0.2.
    EXPECT_EQ(iniReadInt(path, "VirtualMics", "VMics", -1), 3);
    EXPECT_NEAR(iniReadReal(path, "VirtualMics", "VM0.X", 0.0), 0.2, 1e-6);

    for (const float distance : {1.0f, 5.0f}) {
        AcousticEngine other;
        ASSERT_TRUE(other.install(atDistance(distance), test::micsOf(32)));
        // The engine at the new distance starts with id 9 at index 0. The import replaces it, so
        // exactly the three stored entries are read back.
        ASSERT_EQ(other.listening().addVirtualMic(9, array::MicPosition{}), 0); // cleared by import
        ASSERT_EQ(other.listening().importVirtualMics(path), 3);
        const std::vector<VirtualMic> read = other.listening().virtualMics();
        ASSERT_EQ(read.size(), kPlaced.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].id, kPlaced[i].id);
            // A stored 0.2 comes back as 0.2 m at D = 1 m and as 1.0 m at D = 5 m.
            expectSameDirection(read[i].position, distance, kPlaced[i].position, 2.0f);
        }
    }
    std::string name;
    EXPECT_TRUE(iniReadString(path, "Project", "Name", name, 64, ""));
    EXPECT_EQ(name, "kept");

    // A shorter list replaces the longer one: nothing stale is read back.
    engine.listening().deleteVirtualMic(5);
    ASSERT_TRUE(engine.listening().exportVirtualMics(path));
    AcousticEngine again;
    ASSERT_TRUE(again.install(atDistance(2.0f), test::micsOf(32)));
    // Two entries were exported after three, so the import must stop at two. A result of 3 would
    // mean the earlier export's third entry was read.
    EXPECT_EQ(again.listening().importVirtualMics(path), 2);
}

// All cases are written to one file and imported into one engine. After each import the count
// equals that import's result, so every import replaces what the previous case left.
TEST(VirtualMicPersistence, ImportStopsAtTheFirstIncompleteEntry) {
    sonavirex::test::TempFolder folder;
    const std::string path = folder.path() + "/mics.ini";
    struct Case {
        const char* text;
        int expected;
    };
    // A negative id stops the import at once, giving 0, and a file without the VirtualMics section
    // also gives 0.
    const Case cases[] = {
        {"[VirtualMics]\nVM0.ID=1\nVM0.X=0.1\nVM0.Y=0\nVM0.Z=1\n"
         "VM1.ID=2\nVM1.X=0.2\nVM1.Z=1\nVM2.ID=3\nVM2.X=0\nVM2.Y=0\nVM2.Z=1\n",
         1}, // VM1.Y missing
        {"[VirtualMics]\nVM0.ID=-4\nVM0.X=0\nVM0.Y=0\nVM0.Z=1\n", 0},
        {"[VirtualMics]\nVM0.ID=1\nVM0.X=0\nVM0.Y=0\nVM0.Z=1\n"
         "VM1.ID=2\nVM1.X=123456\nVM1.Y=0\nVM1.Z=1\n",
         1}, // absurd coordinate
        {"[VirtualMics]\nVMics=1\nVM0.ID=1\nVM0.X=0\nVM0.Y=0\nVM0.Z=1\n"
         "VM1.ID=2\nVM1.X=0\nVM1.Y=0\nVM1.Z=1\n",
         1}, // the count is honoured
        {"[VirtualMics]\nVM0.ID=1\nVM0.X=0\nVM0.Y=0\nVM0.Z=1\n"
         "VM1.ID=1\nVM1.X=0.3\nVM1.Y=0\nVM1.Z=1\n",
         1}, // a repeated id is skipped
        {"[Other]\nKey=1\n", 0},
    };
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the import reads it.
        std::ofstream(path, std::ios::trunc) << c.text;
        EXPECT_EQ(engine.listening().importVirtualMics(path), c.expected) << c.text;
        EXPECT_EQ(engine.listening().virtualMicCount(), c.expected);
    }
}

TEST(VirtualMicPersistence, PushAndPopCarryTheMicrophonesAcrossAReinstall) {
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(atDistance(2.0f), test::micsOf(32)));
    for (const VirtualMic& m : kPlaced) {
        ASSERT_GE(engine.listening().addVirtualMic(m.id, m.position), 0);
    }
    // Push copies the three entries into process-wide storage that is still there after uninstall.
    engine.listening().pushGlobalStorage();
    EXPECT_EQ(globalVirtualMicStorage().count(), 3);
    engine.uninstall();
    ASSERT_TRUE(engine.install(atDistance(4.0f), test::micsOf(32)));
    // A fresh install starts empty; the microphones come back only through popGlobalStorage.
    EXPECT_EQ(engine.listening().virtualMicCount(), 0);
    EXPECT_EQ(engine.listening().popGlobalStorage(), 3);
    const std::vector<VirtualMic> popped = engine.listening().virtualMics();
    ASSERT_EQ(popped.size(), 3u);
    for (size_t i = 0; i < popped.size(); ++i) {
        EXPECT_EQ(popped[i].id, kPlaced[i].id);
        // Positions scale with the new distance: 0.4 m pushed at 2 m returns as 0.8 m at 4 m.
        expectSameDirection(popped[i].position, 4.0f, kPlaced[i].position, 2.0f);
    }
    // A smaller array takes only what fits.
    engine.uninstall();
    const std::vector<array::MicPosition> sixteen = test::micsOf(16);
    // Three physical microphones leave room for two virtual ones, so pop restores two of the three
    // stored.
    ASSERT_TRUE(engine.install(
        atDistance(2.0f), std::vector<array::MicPosition>(sixteen.begin(), sixteen.begin() + 3)));
    EXPECT_EQ(engine.listening().popGlobalStorage(), 2);
    // The storage is process-wide, so it is emptied to keep later tests from popping these
    // entries.
    globalVirtualMicStorage().clear();
}

} // namespace
} // namespace sonavirex::engine
