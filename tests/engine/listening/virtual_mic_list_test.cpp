// The virtual-microphone list and its operations through the engine: the
// capacity follows the microphone count, ids stay unique and within the
// selection range, bad coordinates are refused, removal keeps the order,
// and the selection by click honours the radius.

#include "engine/listening/virtual_mic_list.h"
#include "listening_test_support.h"

#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Capacity is the microphone count minus one, capped at 31: 2 → 1, 16 → 15, 32 → 31, 64 → 31.
TEST(VirtualMicList, CapacityIsOneLessThanTheMicrophonesAtMost31) {
    for (const auto& [mics, capacity] : {std::pair{2, 1}, {16, 15}, {32, 31}, {64, 31}}) {
        VirtualMicList list;
        list.reset(mics);
        EXPECT_EQ(list.capacity(), capacity) << mics << " microphones";
        for (int i = 0; i < capacity; ++i) {
            // add returns the new entry's index, so filling in order gives 0, 1, 2, and so on,
            // while nextFreeId supplies an unused id each time.
            ASSERT_EQ(list.add(list.nextFreeId(), array::MicPosition{0.1f * i, 0.0f, 2.0f}), i);
        }
        EXPECT_EQ(list.nextFreeId(), -1);
        // Once the list is full, even an unused id is refused with -1 and the count stays at
        // capacity.
        EXPECT_EQ(list.add(999, array::MicPosition{}), -1);
        EXPECT_EQ(list.count(), capacity);
    }
}

TEST(VirtualMicList, IdsPositionsAndOrder) {
    VirtualMicList list;
    list.reset(32);
    EXPECT_EQ(list.nextFreeId(), 0);
    ASSERT_EQ(list.add(0, array::MicPosition{0, 0, 2}), 0);
    ASSERT_EQ(list.add(7, array::MicPosition{1, 0, 2}), 1);
    ASSERT_EQ(list.add(3, array::MicPosition{2, 0, 2}), 2);
    EXPECT_EQ(list.nextFreeId(), 8); // largest in use plus one
    EXPECT_EQ(list.add(7, array::MicPosition{}), -1) << "duplicate id";
    EXPECT_EQ(list.add(-1, array::MicPosition{}), -1);
    EXPECT_EQ(list.add(4096, array::MicPosition{}), -1) << "4096 + id would read as a raw channel";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN coordinate is refused on add and an infinite one on move. A finite move of an existing
    // id succeeds.
    EXPECT_EQ(list.add(9, array::MicPosition{nan, 0, 2}), -1);
    EXPECT_FALSE(list.move(7, array::MicPosition{0, std::numeric_limits<float>::infinity(), 2}));
    EXPECT_TRUE(list.move(7, array::MicPosition{1, 1, 2}));

    // Distances from (1.9, 0.1, 2) are about 1.90 to id 0 at the origin, about 1.27 to id 7 now at
    // (1, 1, 2), and sqrt(0.02) ≈ 0.141 to id 3 at (2, 0, 2), so index 2 is nearest.
    const NearestVirtualMic near = list.nearest(array::MicPosition{1.9f, 0.1f, 2.0f});
    EXPECT_EQ(near.index, 2);
    EXPECT_NEAR(near.distance_m, std::sqrt(0.02f), 1e-5f);

    EXPECT_TRUE(list.remove(7));
    // The second removal of id 7 fails, and the count stays at 2.
    EXPECT_FALSE(list.remove(7));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(1).id, 3) << "later entries move forward";

    // At the top of the id range the smallest unused id is issued.
    list.clear();
    // Id 4096 was refused above, so largest-plus-one cannot follow 4095 and the issued id is 0.
    ASSERT_EQ(list.add(4095, array::MicPosition{}), 0);
    EXPECT_EQ(list.nextFreeId(), 0);
}

// An engine with a two-thread pool and a counting listener, installed on the given number of test
// microphones.
struct EngineWithMics {
    test::CountingListener listener;
    WorkerPool pool;
    AcousticEngine engine;
    // engine is declared after listener and pool, so both already exist when makeHooks takes their
    // addresses in the initialiser. Moving engine above them would hand it pointers to objects not
    // yet constructed.
    explicit EngineWithMics(int mics) : engine(makeHooks()) {
        pool.create(2);
        EXPECT_TRUE(engine.install(test::smallSettings(), test::micsOf(mics)));
    }
    EngineHooks makeHooks() {
        EngineHooks hooks;
        hooks.pool = &pool;
        hooks.listeningListener = &listener;
        return hooks;
    }
};

TEST(VirtualMics, SixteenMicrophonesTakeFifteenAndTheSixteenthAddFails) {
    EngineWithMics e(16);
    ListeningStage& l = e.engine.listening();
    EXPECT_EQ(l.virtualMicCapacity(), 15);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(
            l.addVirtualMic(l.nextFreeVirtualMicId(), array::MicPosition{0.05f * i, 0.0f, 2.0f}),
            i);
    }
    EXPECT_EQ(l.nextFreeVirtualMicId(), -1);
    // Id 15 is unused here, so the refusal comes from the capacity alone.
    EXPECT_EQ(l.addVirtualMic(15, array::MicPosition{0.0f, 0.3f, 2.0f}), -1);
    EXPECT_EQ(l.virtualMicCount(), 15);
    // Every add told the main window, the failed one too.
    EXPECT_EQ(e.listener.changes, 16);
}

TEST(VirtualMics, SelectByClickHonoursTheRadiusAndDeleteClearsTheStage) {
    EngineWithMics e(32);
    ListeningStage& l = e.engine.listening();
    ASSERT_EQ(l.addVirtualMic(4, array::MicPosition{0.5f, 0.0f, 2.0f}), 0);
    ASSERT_EQ(l.addVirtualMic(5, array::MicPosition{-0.5f, 0.0f, 2.0f}), 1);
    // D = 2 m: 0.05 m away is 0.025 D.
    EXPECT_FALSE(l.selectVirtualMicByClick(array::MicPosition{0.45f, 0.0f, 2.0f}, 0.02f));
    EXPECT_EQ(l.selection(), kListenNothing);
    // A radius of 0.03 D = 0.06 m covers the 0.05 m gap. The selection then names id 4 offset by
    // kListenVirtualMicBase, and the listener records exactly one selection.
    EXPECT_TRUE(l.selectVirtualMicByClick(array::MicPosition{0.45f, 0.0f, 2.0f}, 0.03f));
    EXPECT_EQ(l.selection(), kListenVirtualMicBase + 4);
    ASSERT_EQ(e.listener.selections.size(), 1u);

    // Feeding blocks lets the separation stage take up both microphones as sources, so the deletes
    // below can be seen removing them there.
    scene::SceneBlocks blocks(test::sceneFor(e.engine, {}, 0.01), e.engine.frame().hop);
    test::feed(e.engine, blocks);
    EXPECT_EQ(l.separation().sourceCount(), 2);
    EXPECT_TRUE(l.deleteVirtualMic(4));
    EXPECT_FALSE(l.deleteVirtualMic(4));
    EXPECT_EQ(l.separation().sourceCount(), 1);
    EXPECT_EQ(l.separation().source(0).id, 5);
    l.deleteAllVirtualMics();
    EXPECT_EQ(l.virtualMicCount(), 0);
    EXPECT_EQ(l.separation().sourceCount(), 0);
}

} // namespace
} // namespace sonavirex::engine
