// processBlock allocates nothing: every allocation of this test executable
// goes through the counting operator new of support/allocation_counter, which counts while a block
// is processed, with the pool at one and at two threads.

#include "scene_fixture.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

using sonavirex::test::g_allocations;
using sonavirex::test::g_counting;

namespace sonavirex::engine {
namespace {

TEST(ProcessBlock, AllocatesNothingWithOneOrTwoThreadsAndAHole) {
    // The hook is live: a plain allocation is counted.
    g_allocations.store(0);
    g_counting.store(true);
    // Kept in a volatile so the compiler cannot elide the pair.
    int* volatile probe = new int(1);
    delete probe;
    g_counting.store(false);
    ASSERT_EQ(g_allocations.load(), 1);

    for (int threads : {1, 2}) {
        WorkerPool pool;
        pool.create(threads);
        AcousticEngine engine(EngineHooks{&pool});
        ASSERT_TRUE(engine.install(test::smallSettings(48000, 2, Weighting::A), test::micsOf(32)));
        engine.setZetaMode(true);
        engine.blackHoles().place(0.1f, 0.1f, false, BlackHoleSize::Large);
        scene::SceneBlocks blocks(
            test::sceneFor(engine, {{test::positionOf(engine, {20, 20}), scene::noiseSignal(3)}}),
            engine.frame().hop);
        engine.processBlock(blocks.next()); // first use of every path
        engine.setBand(500.0f, 8000.0f);
        for (int i = 0; i < 4; ++i) {
            const SampleBlock block = blocks.next();
            g_allocations.store(0);
            g_counting.store(true);
            const bool processed = engine.processBlock(block);
            g_counting.store(false);
            EXPECT_TRUE(processed);
            EXPECT_EQ(g_allocations.load(), 0) << threads << " threads, block " << i;
        }
    }
}

} // namespace
} // namespace sonavirex::engine
