// The math-processor button in the running window: with OpenCL installed on
// PoCL's CPU device and selected, the map comes from OpenCL and the status
// bar says so; clicks cycle through the processors that are there (no CUDA
// on this machine) and the map follows from the next block.
#include "gpu_window_test_support.h"
#include "support/manual_tick_source.h"
#include "ui/processor_button.h"

#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::mapsArrived;
using test::waitFor;

using test::ManualClock;
using test::mappedBy;

TEST(ProcessorButton, CyclesBetweenTheInstalledProcessorsAndTheMapFollows) {
    application();
    app::LiveSessionOptions options = test::openClOptions();
    options.gpu.enableCuda = true; // no driver here: offered only where it installs
    ManualClock clock;
    TFormHalcyra window(options, &clock);
    window.show();
    window.startSession();
    ASSERT_TRUE(test::waitForMapsBy(window, clock, 4, "GPU: OpenCL #1 'pthread"))
        << mappedBy(window).toStdString();
    TProcessorButton& button = window.processorButton();
    EXPECT_EQ(button.text(), "OpenCL");
    EXPECT_TRUE(button.toolTip().startsWith("Math processor for beamforming:\r\n1.CPU: CPU x"));
    EXPECT_TRUE(button.toolTip().contains("2.GPU-OpenCL: pthread"))
        << button.toolTip().toStdString();
    const QList<QAction*> items = button.menu()->actions();
    ASSERT_EQ(items.size(), 5); // the processors, a separator, "GPU Optimization ..."
    EXPECT_EQ(items[4]->text(), "GPU Optimization ...");
    EXPECT_TRUE(items[4]->isEnabled()) << "OpenCL maps and frames arrive";
    EXPECT_TRUE(items[0]->isVisible());
    EXPECT_FALSE(items[1]->isVisible()) << "no CUDA back-end";
    EXPECT_TRUE(items[2]->isVisible());
    EXPECT_TRUE(items[2]->isChecked());

    // OpenCL → CPU (the cycle skips the CUDA that is not there).
    button.click();
    EXPECT_EQ(button.text(), "CPU");
    uint64_t seen = window.session().engineHost().lastPeak().frame;
    ASSERT_TRUE(waitFor([&] { return mapsArrived(window, seen + 2) && mappedBy(window) == "CPU"; }))
        << mappedBy(window).toStdString();
    EXPECT_FALSE(button.selection().useOpenCl);

    // CPU → OpenCL again.
    button.click();
    EXPECT_EQ(button.text(), "OpenCL");
    seen = window.session().engineHost().lastPeak().frame;
    ASSERT_TRUE(waitFor([&] {
        return mapsArrived(window, seen + 2) && mappedBy(window).startsWith("GPU: OpenCL");
    })) << mappedBy(window).toStdString();
    EXPECT_TRUE(button.selection().useOpenCl);
}

} // namespace
} // namespace sonavirex::ui
