// The map pointer on a clock that moves only when the test says so: press,
// drag before and after 0.5 s, release; selecting within 0.03·D, grabbing
// within 0.02·D; the eraser's one hole per click and its tip when the list
// is full; and the context menu's captions and enabled states in a table.
#include "app/mapview/map_menu.h"
#include "app/mapview/map_pointer.h"
#include "list_targets.h"
#include "support/manual_tick_source.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

using test::ListTargets;

// Base distance D in metres. It turns the tests' 0.02·D and 0.03·D into 0.04 m and 0.06 m.
constexpr double kD = 2.0;

// Builds a map point at depth kD.
PlanePoint at(double x, double y) {
    return PlanePoint{x, y, kD};
}

// The members are initialised in declaration order, so clock_ and targets_ exist before pointer_
// takes references to them.
class Pointer : public ::testing::Test {
protected:
    sonavirex::test::ManualTickSource clock_;
    // Gives the targets the same D, so the list distances match the thresholds the tests assume.
    ListTargets targets_{float(kD)};
    MapPointer pointer_{targets_, clock_};
};

TEST_F(Pointer, ClickAwayFromMicrophonesMovesTheListeningPoint) {
    // A press away from any microphone returns true and moves the listening point once.
    EXPECT_TRUE(pointer_.leftPress(at(0.4, -0.2)));
    EXPECT_EQ(targets_.listeningPointChanges, 1);
    EXPECT_FLOAT_EQ(targets_.pointX, 0.4f);
    EXPECT_FLOAT_EQ(targets_.pointY, -0.2f);
    EXPECT_EQ(pointer_.cursor(), MapCursor::Directional);
    EXPECT_FALSE(pointer_.leftRelease(at(0.4, -0.2)));
    // Moving only moves the level cursor.
    pointer_.move(at(0.1, 0.1));
    EXPECT_EQ(targets_.listeningPointChanges, 1);
    EXPECT_TRUE(pointer_.hasCursor());
    EXPECT_EQ(pointer_.cursor(), MapCursor::Level);
}

TEST_F(Pointer, PressNearAMicrophoneSelectsAndGrabsByDistance) {
    ASSERT_TRUE(targets_.addVirtualMic(0, 0.0f, 0.0f));
    struct Case {
        double dx; // from the microphone, metres (D = 2 m)
        bool selected;
        bool grabbed;
    };
    // Grabbing ends between 0.039 and 0.041 m, that is 0.02·D. Selecting ends between 0.059 and
    // 0.061 m, that is 0.03·D. The −0.03 case checks the other side.
    const Case cases[] = {{0.0, true, true},    {0.039, true, true},   {0.041, true, false},
                          {0.059, true, false}, {0.061, false, false}, {-0.03, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        // Clears the selection, so each case sees only its own press.
        targets_.listenToVirtualMic(-1);
        const int points = targets_.listeningPointChanges;
        pointer_.leftPress(at(c.dx, 0.0));
        EXPECT_EQ(targets_.listenedVirtualMic(), c.selected ? 0 : -1);
        EXPECT_EQ(pointer_.grabbed(), c.grabbed ? 0 : -1);
        // A press that selects nothing moves the listening point instead.
        EXPECT_EQ(targets_.listeningPointChanges, points + (c.selected ? 0 : 1));
        pointer_.leftRelease(at(c.dx, 0.0)); // at once: nothing moves
        EXPECT_EQ(pointer_.grabbed(), -1);
        EXPECT_FLOAT_EQ(targets_.virtualMics()[0].x_m, 0.0f);
    }
}

// The clock moves 300 + 199 = 499 ms with no move, then 1 more to reach 500 ms, when moving
// starts. After that it moves 99 ms with no move and 1 more before the next move is allowed.
TEST_F(Pointer, DragStartsAfterHalfASecondAndMovesAtMostEveryTenth) {
    ASSERT_TRUE(targets_.addVirtualMic(3, 0.5f, 0.5f));
    pointer_.leftPress(at(0.51, 0.5));
    ASSERT_EQ(pointer_.grabbed(), 3);
    // Before 0.5 s: no move.
    clock_.advanceMs(300);
    EXPECT_FALSE(pointer_.move(at(0.7, 0.5)));
    EXPECT_EQ(targets_.moves, 0);
    clock_.advanceMs(199);
    EXPECT_FALSE(pointer_.move(at(0.7, 0.5)));
    // At 0.5 s: moves, then not again within 0.1 s.
    clock_.advanceMs(1);
    EXPECT_TRUE(pointer_.move(at(0.7, 0.4)));
    EXPECT_EQ(targets_.moves, 1);
    EXPECT_FLOAT_EQ(targets_.virtualMics()[0].x_m, 0.7f);
    clock_.advanceMs(99);
    EXPECT_FALSE(pointer_.move(at(0.8, 0.4)));
    EXPECT_EQ(targets_.moves, 1);
    clock_.advanceMs(1);
    EXPECT_TRUE(pointer_.move(at(0.9, 0.4)));
    EXPECT_EQ(targets_.moves, 2);
    // The release moves it there one last time and selects it.
    clock_.advanceMs(10);
    // Clears the selection, so the selection made by the release itself can be seen.
    targets_.listenToVirtualMic(-1);
    EXPECT_TRUE(pointer_.leftRelease(at(1.0, 0.3)));
    EXPECT_EQ(targets_.moves, 3);
    EXPECT_FLOAT_EQ(targets_.virtualMics()[0].x_m, 1.0f);
    EXPECT_FLOAT_EQ(targets_.virtualMics()[0].y_m, 0.3f);
    EXPECT_EQ(targets_.listenedVirtualMic(), 3);
    EXPECT_EQ(pointer_.grabbed(), -1);
    EXPECT_EQ(pointer_.cursor(), MapCursor::Default);
}

TEST_F(Pointer, ShortClickSelectsWithoutMoving) {
    ASSERT_TRUE(targets_.addVirtualMic(0, 0.2f, 0.2f));
    pointer_.leftPress(at(0.2, 0.2));
    // One millisecond short of the 500 ms drag threshold.
    clock_.advanceMs(499);
    pointer_.move(at(0.6, 0.6));
    EXPECT_FALSE(pointer_.leftRelease(at(0.6, 0.6)));
    EXPECT_EQ(targets_.moves, 0);
    EXPECT_EQ(targets_.listenedVirtualMic(), 0);
    EXPECT_FLOAT_EQ(targets_.virtualMics()[0].x_m, 0.2f);
}

TEST_F(Pointer, ArmedEraserPlacesExactlyOneHoleAndDisarms) {
    // In the hole records, Large is stored as size 3.
    pointer_.setCursorHoleSize(engine::BlackHoleSize::Large);
    pointer_.armEraser(true, at(0.0, 0.0));
    EXPECT_EQ(pointer_.cursor(), MapCursor::Eraser);
    pointer_.move(at(0.3, 0.1)); // the cursor hole follows
    engine::BlackHoleRecords holes = targets_.holes();
    // Record 0 holds the cursor hole, and placed holes follow it.
    EXPECT_EQ(holes[0].size, 3);
    EXPECT_FLOAT_EQ(holes[0].x, 0.3f);
    EXPECT_TRUE(pointer_.leftPress(at(0.3, 0.1)));
    EXPECT_FALSE(pointer_.eraserArmed());
    holes = targets_.holes();
    EXPECT_EQ(holes[0].size, 0) << "the cursor hole is cleared";
    EXPECT_EQ(targets_.placedHoleCount(), 1);
    EXPECT_EQ(holes[1].size, 3);
    // No tip is queued when the hole is placed.
    EXPECT_EQ(pointer_.takeTip(), "");
    // A second click is an ordinary click again.
    pointer_.leftPress(at(0.5, 0.1));
    EXPECT_EQ(targets_.placedHoleCount(), 1);
    EXPECT_EQ(targets_.listeningPointChanges, 1);
}

TEST_F(Pointer, EraserClickWithEveryRecordInUseShowsATip) {
    // Fills every placed record, spacing the holes 0.045 m apart along x from −1.5 m.
    for (int i = 0; i < engine::kPlacedBlackHoles; ++i) {
        ASSERT_GT(targets_.placeHole(-1.5f + 0.045f * i, 0.0f, false, engine::BlackHoleSize::Small),
                  0);
    }
    pointer_.armEraser(true, at(0.0, 0.5));
    pointer_.leftPress(at(0.0, 0.5));
    // The click fails because no record is free, and it queues the full-list tip.
    EXPECT_EQ(pointer_.takeTip(), MapPointer::kHolesFullTip);
    EXPECT_EQ(pointer_.takeTip(), "") << "told once";
    EXPECT_EQ(targets_.placedHoleCount(), engine::kPlacedBlackHoles);
    // The eraser disarms even though the hole could not be placed.
    EXPECT_FALSE(pointer_.eraserArmed());
}

TEST_F(Pointer, NothingHappensWithoutAnEngine) {
    targets_.installed = false;
    EXPECT_FALSE(pointer_.leftPress(at(0.1, 0.1)));
    EXPECT_EQ(targets_.listeningPointChanges, 0);
}

// An action not in the menu gives a static item captioned "missing", so the test fails on the
// caption instead of reading an invalid reference.
const MapMenuItem& find(const std::vector<MapMenuItem>& menu, MapMenuAction action) {
    for (const MapMenuItem& item : menu) {
        if (item.action == action) {
            return item;
        }
    }
    static const MapMenuItem none{MapMenuAction::ZoomAudio, "missing"};
    return none;
}

TEST_F(Pointer, MenuCaptionsAndEnabledStates) {
    ViewZoom zoom;
    ASSERT_TRUE(targets_.addVirtualMic(0, 0.0f, 0.0f));
    ASSERT_TRUE(targets_.addVirtualMic(1, 1.0f, 0.5f));
    // A Medium hole at (−1, −0.5), which the third case presses just beside.
    ASSERT_GT(targets_.placeHole(-1.0f, -0.5f, false, engine::BlackHoleSize::Medium), 0);

    struct Case {
        const char* name;
        PlanePoint point;
        bool onMap;
        bool installed;
        std::vector<std::pair<MapMenuAction, std::pair<std::string, bool>>> expected;
    };
    using A = MapMenuAction;
    // With microphones 0 and 1 present, the next free id is 2. Delete names microphone 0 only
    // within 0.08 m, that is 0.04·D, which separates 0.079 from 0.081. Off the map, adding is
    // disabled. Without an engine, the captions drop their numbers and the items are disabled.
    const Case cases[] = {
        {"near microphone 0",
         at(0.079, 0.0),
         true,
         true,
         {{A::AddVirtualMic, {"Add Virtual HDR Mic#2", true}},
          {A::DeleteVirtualMic, {"Delete Virtual HDR Mic#0", true}},
          {A::DeleteAllVirtualMics, {"Delete All (2) Virtual HDR Mics", true}},
          {A::AddHoleSmall, {"Add Black Hole (Small)", true}},
          {A::AddHoleMedium, {"Add Black Hole (Menium)", true}},
          {A::AddHoleLarge, {"Add Black Hole (Large)", true}},
          {A::DeleteHole, {"Delete Black Hole", false}},
          {A::DeleteAllHoles, {"Delete All Black Holes (1)", true}},
          {A::EraserEnable, {"Enable", true}},
          {A::ZoomAudio, {"Panorame (audio)", true}}}},
        {"just beyond 0.04 D",
         at(0.081, 0.0),
         true,
         true,
         {{A::DeleteVirtualMic, {"Delete Virtual HDR Mic", false}}}},
        {"on the hole, off the map",
         at(-1.005, -0.5),
         false,
         true,
         {{A::AddVirtualMic, {"Add Virtual HDR Mic#2", false}},
          {A::AddHoleSmall, {"Add Black Hole (Small)", false}},
          {A::DeleteHole, {"Delete Black Hole", true}}}},
        {"no engine",
         at(0.0, 0.0),
         true,
         false,
         {{A::AddVirtualMic, {"Add Virtual HDR Mic", false}},
          {A::DeleteVirtualMic, {"Delete Virtual HDR Mic", false}},
          {A::DeleteAllVirtualMics, {"Delete All Virtual HDR Mics", false}},
          {A::DeleteAllHoles, {"Delete All Black Holes", false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        targets_.installed = c.installed;
        // rightPress stores the point and whether it is on the map, and buildMapMenu reads both.
        pointer_.rightPress(c.point, c.onMap);
        const std::vector<MapMenuItem> menu = buildMapMenu(targets_, pointer_, zoom);
        for (const auto& [action, want] : c.expected) {
            const MapMenuItem& item = find(menu, action);
            EXPECT_EQ(item.caption, want.first);
            EXPECT_EQ(item.enabled, want.second) << item.caption;
        }
    }
    // The last case turned the engine off, so it is turned back on for the checks that follow.
    targets_.installed = true;
    // The zoom items and the cursor sizes, shown only while the eraser is armed.
    pointer_.rightPress(at(0.5, 0.5), true);
    std::vector<MapMenuItem> menu = buildMapMenu(targets_, pointer_, zoom);
    // The cursor-size items stay hidden until the eraser is armed.
    EXPECT_FALSE(find(menu, A::CursorSmall).visible);
    std::vector<std::string> zooms;
    for (const MapMenuItem& item : menu) {
        if (item.action == A::ZoomStep) {
            zooms.push_back(item.caption);
        }
    }
    // After the video panorama, the zoom steps run from x1.20 to x2.00 in steps of 0.10.
    EXPECT_EQ(zooms,
              (std::vector<std::string>{"Panorame (video)", "x1.20", "x1.30", "x1.40", "x1.50",
                                        "x1.60", "x1.70", "x1.80", "x1.90", "x2.00"}));
    // A default ViewZoom has the audio panorama checked.
    EXPECT_TRUE(find(menu, A::ZoomAudio).checked);
    // Running EraserEnable arms the eraser, so the rebuilt menu shows the cursor sizes with Small
    // checked.
    runMapMenuItem(find(menu, A::EraserEnable), targets_, pointer_);
    menu = buildMapMenu(targets_, pointer_, zoom);
    EXPECT_TRUE(find(menu, A::CursorSmall).visible);
    EXPECT_TRUE(find(menu, A::CursorSmall).checked);
    EXPECT_FALSE(find(menu, A::CursorLarge).checked);
    EXPECT_TRUE(find(menu, A::EraserEnable).checked);
}

TEST_F(Pointer, MenuItemsDoWhatTheySay) {
    ViewZoom zoom;
    pointer_.rightPress(at(0.3, 0.2), true);
    // Adds a microphone at the right-press point. As the first free id it gets 0, and it becomes
    // the listened microphone.
    ASSERT_TRUE(
        runMapMenuItem(find(buildMapMenu(targets_, pointer_, zoom), MapMenuAction::AddVirtualMic),
                       targets_, pointer_));
    ASSERT_EQ(targets_.virtualMics().size(), 1u);
    EXPECT_EQ(targets_.listenedVirtualMic(), 0);
    runMapMenuItem(find(buildMapMenu(targets_, pointer_, zoom), MapMenuAction::AddHoleLarge),
                   targets_, pointer_);
    EXPECT_EQ(targets_.placedHoleCount(), 1);
    // Adding is disabled while a hole is already at the pressed point.
    EXPECT_FALSE(find(buildMapMenu(targets_, pointer_, zoom), MapMenuAction::AddHoleSmall).enabled)
        << "a hole is already there";
    runMapMenuItem(find(buildMapMenu(targets_, pointer_, zoom), MapMenuAction::DeleteHole),
                   targets_, pointer_);
    EXPECT_EQ(targets_.placedHoleCount(), 0);
    // Deleting the listened microphone leaves nothing listened.
    runMapMenuItem(find(buildMapMenu(targets_, pointer_, zoom), MapMenuAction::DeleteVirtualMic),
                   targets_, pointer_);
    EXPECT_TRUE(targets_.virtualMics().empty());
    EXPECT_EQ(targets_.listenedVirtualMic(), -1);
    // A disabled item does nothing.
    MapMenuItem disabled =
        find(buildMapMenu(targets_, pointer_, zoom), MapMenuAction::AddVirtualMic);
    // runMapMenuItem itself honours `enabled`, so this copy of the item must do nothing and return
    // false.
    disabled.enabled = false;
    EXPECT_FALSE(runMapMenuItem(disabled, targets_, pointer_));
    EXPECT_TRUE(targets_.virtualMics().empty());
}

} // namespace
} // namespace sonavirex::app
