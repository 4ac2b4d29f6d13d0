// The render controls beside the map, a real widget offscreen: each control
// sets the render state the next map is drawn with; the edits show what the
// renderer used; the kept keys go to the settings and come back.
#include "engine/render/render_state.h"
#include "ui/render_controls.h"
#include "window_test_support.h"

#include <QDoubleSpinBox>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <functional>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;

// Each case gets a fresh RenderState and fresh controls, drives one control, and checks the
// state's atomics; SCOPED_TRACE names the case that failed.
TEST(RenderControls, EachControlSetsTheRenderState) {
    application();
    struct Case {
        const char* name;
        std::function<void(TRenderControls&)> act;
        std::function<bool(const engine::RenderState&)> holds;
    };
    // The expected values fix the scales. One click up gives 15.25 and two down give 14.5, so the
    // range starts at 15.0 dB and steps by 0.25 dB. Typed values are clamped, with the range at 30
    // and the top at 180. The transparency is 255 minus the bar position, and the position is
    // capped at 230: bar 100 gives 155, and bar 400 is held at 230 and gives 25.
    const Case cases[] = {
        {"Max off", [](TRenderControls& c) { c.maxButton().click(); },
         [](const engine::RenderState& r) { return !r.followMax.load(); }},
        {"range +", [](TRenderControls& c) { c.rangeUp().click(); },
         [](const engine::RenderState& r) { return r.range_db.load() == 15.25f; }},
        {"range - twice",
         [](TRenderControls& c) {
             // Two clicks down from 15.0 at 0.25 dB each reach 14.5.
             c.rangeDown().click();
             c.rangeDown().click();
         },
         [](const engine::RenderState& r) { return r.range_db.load() == 14.5f; }},
        {"range edit clamps", [](TRenderControls& c) { c.rangeEdit().setValue(99.0); },
         [](const engine::RenderState& r) { return r.range_db.load() == 30.0f; }},
        {"top edit holds the top", [](TRenderControls& c) { c.topEdit().setValue(92.5); },
         [](const engine::RenderState& r) {
             // A typed top value also turns Max following off, so the renderer keeps the typed top
             // instead of following the maximum.
             return r.top_db.load() == 92.5f && !r.followMax.load();
         }},
        {"top edit clamps", [](TRenderControls& c) { c.topEdit().setValue(500.0); },
         [](const engine::RenderState& r) { return r.top_db.load() == 180.0f; }},
        {"colours", [](TRenderControls& c) { c.colourButton().click(); },
         [](const engine::RenderState& r) { return r.colourMode.load(); }},
        {"peak", [](TRenderControls& c) { c.peakButton().click(); },
         [](const engine::RenderState& r) { return r.peakHold.load() && r.historyReset.load(); }},
        {"persistence 1.0 s", [](TRenderControls& c) { c.persistenceBar().setValue(10); },
         [](const engine::RenderState& r) { return r.persistence_s.load() == 1.0f; }},
        {"transparency", [](TRenderControls& c) { c.transparencyBar().setValue(100); },
         [](const engine::RenderState& r) { return r.transparency.load() == 155; }},
        {"transparency at most 230", [](TRenderControls& c) { c.transparencyBar().setValue(400); },
         [](const engine::RenderState& r) { return r.transparency.load() == 25; }},
        {"Auto held",
         [](TRenderControls& c) { QTest::mousePress(&c.autoButton(), Qt::LeftButton); },
         [](const engine::RenderState& r) {
             // A press with no release leaves the range in AutoHeld and raises autoJustPressed for
             // the renderer to see.
             return r.rangeMode.load() == engine::RangeMode::AutoHeld && r.autoJustPressed.load();
         }},
        {"Auto released",
         [](TRenderControls& c) {
             // After a full press and release, the range returns to Fixed and Max following is
             // left off.
             QTest::mousePress(&c.autoButton(), Qt::LeftButton);
             QTest::mouseRelease(&c.autoButton(), Qt::LeftButton);
         },
         [](const engine::RenderState& r) {
             return r.rangeMode.load() == engine::RangeMode::Fixed && !r.followMax.load();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::RenderState render;
        // historyReset is cleared before the controls exist, so the peak case can only pass if
        // clicking Peak sets it again.
        render.historyReset.store(false);
        // The controls write into this case's own state, so no case sees another case's edits.
        TRenderControls controls(render);
        controls.show();
        c.act(controls);
        EXPECT_TRUE(c.holds(render));
    }
}

// Each click moves the weighting one step through Z-W, A-W, C-W and back to Z-W. Each new
// weighting is passed to the handler, and Z-W is passed as None.
TEST(RenderControls, WeightingCyclesAndOtherButtonsCallTheirHandlers) {
    application();
    engine::RenderState render;
    TRenderControls controls(render);
    std::vector<engine::Weighting> seen;
    controls.setWeightingHandler([&](engine::Weighting w) { seen.push_back(w); });
    bool zeta = false;
    controls.setZetaHandler([&](bool on) { zeta = on; });
    EXPECT_EQ(controls.weightingButton().text(), "Z-W");
    for (const char* caption : {"A-W", "C-W", "Z-W"}) {
        controls.weightingButton().click();
        EXPECT_EQ(controls.weightingButton().text(), caption);
    }
    EXPECT_EQ(seen, (std::vector<engine::Weighting>{engine::Weighting::A, engine::Weighting::C,
                                                    engine::Weighting::None}));
    controls.zetaButton().click();
    // The Zeta handler receives the button's new state, which is on after one click.
    EXPECT_TRUE(zeta);
}

TEST(RenderControls, EditsShowTheWindowTheRendererUsed) {
    application();
    engine::RenderState render;
    TRenderControls controls(render);
    render.shownTop_db.store(84.0f);
    render.shownBottom_db.store(70.0f);
    render.scaleChanged.store(true);
    // poll() takes the window the renderer flagged with scaleChanged. The top edit shows 84, and
    // the range edit shows 84 − 70 = 14 dB.
    controls.poll();
    EXPECT_DOUBLE_EQ(controls.topEdit().value(), 84.0);
    EXPECT_DOUBLE_EQ(controls.rangeEdit().value(), 14.0);
    // Showing it is not a user edit: Max stays on.
    EXPECT_TRUE(render.followMax.load());
}

TEST(RenderControls, KeptKeysGoToTheSettingsAndComeBack) {
    application();
    engine::RenderState render;
    TRenderControls controls(render);
    // Bar position 80 stores a transparency of 255 − 80 = 175. One click each stores colour mode
    // 1, and weighting 1, which is A.
    controls.transparencyBar().setValue(80);
    controls.colourButton().click();
    controls.weightingButton().click();
    SettingsValues settings;
    TRenderControls::storeInto(controls.state(), settings);
    EXPECT_EQ(settings.transparency, 175);
    EXPECT_EQ(settings.color_mode, 1);
    EXPECT_EQ(settings.beamforming_weighting, 1);

    engine::RenderState fresh;
    TRenderControls again(fresh);
    // Settings read back into a fresh state restore the same transparency, the colour mode and the
    // A-W caption.
    again.apply(TRenderControls::fromSettings(settings));
    EXPECT_EQ(fresh.transparency.load(), 175);
    EXPECT_TRUE(fresh.colourMode.load());
    EXPECT_EQ(again.weightingButton().text(), "A-W");
    // An α below the floor in the file reads as the floor.
    settings.transparency = 3;
    // 255 − 3 = 252 is past the bar's 230 limit, so the position reads as 230.
    EXPECT_EQ(TRenderControls::fromSettings(settings).transparencyPosition, 230);
}

} // namespace
} // namespace sonavirex::ui
