// The real main window through start-up, F7, F5, an engine rebuild and close:
// every step ends in the state it should.
#include "app/session/session_event.h"
#include "ui/form_halcyra.h"
#include "window_test_support.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::knownSourceOptions;
using test::mapsArrived;
using test::waitFor;

TEST(MainWindowNoWait, StartF7F5RebuildAndClose) {
    application();
    auto window = std::make_unique<TFormHalcyra>(knownSourceOptions());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, 2); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    app::SessionController& controller = window->controller();

    QTest::keyClick(window.get(), Qt::Key_F7);
    ASSERT_TRUE(waitFor(
        [&] { return !controller.realTimeRunning() && !window->realTimeButton().isChecked(); }));

    QTest::keyClick(window.get(), Qt::Key_F5);
    uint64_t seen = window->session().engineHost().lastPeak().frame;
    ASSERT_TRUE(waitFor(
        [&] { return window->realTimeButton().isChecked() && mapsArrived(*window, seen + 2); }));

    const uint64_t generation = controller.engineGeneration();
    controller.post(app::engineRequest(app::EngineRequestCode::Rebuild));
    ASSERT_TRUE(waitFor([&] {
        return controller.engineGeneration() > generation && controller.realTimeRunning();
    }));
    seen = window->session().engineHost().lastPeak().frame;
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, seen + 2); }));

    window->close();
    ASSERT_TRUE(waitFor([&] { return controller.closed() && !window->isVisible(); }));
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
