// The listening stages allocate nothing per block: every allocation of this
// test executable goes through the counting operator new of support/allocation_counter, which
// counts while a block is processed with two virtual microphones, the directional beam and a sink
// attached.

#include "listening_test_support.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

using sonavirex::test::g_allocations;
using sonavirex::test::g_counting;

namespace sonavirex::engine {
namespace {

TEST(ListeningProcessBlock, AllocatesNothingWithVirtualMicsAndTheBeam) {
    for (int threads : {1, 2}) {
        test::CapturingSink sink;
        sink.samples.reserve(1 << 20);
        WorkerPool pool;
        pool.create(threads);
        EngineHooks hooks;
        hooks.pool = &pool;
        hooks.listeningSink = &sink;
        AcousticEngine engine(hooks);
        ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
        ListeningStage& l = engine.listening();
        ASSERT_EQ(l.addVirtualMic(0, test::micPositionOf(engine, {20, 20})), 0);
        ASSERT_EQ(l.addVirtualMic(1, test::micPositionOf(engine, {60, 30})), 1);
        l.setListeningPoint(test::micPositionOf(engine, {20, 20}));
        l.setCursorLevel(true);
        l.select(kListenVirtualMicBase + 1);
        scene::SceneBlocks blocks(
            test::sceneFor(engine, {{test::positionOf(engine, {20, 20}), scene::noiseSignal(3)}}),
            engine.frame().hop);
        test::runFrames(engine, blocks, 2, [] {}); // the sources join the stage
        for (int i = 0; i < 4; ++i) {
            if (i == 2) {
                l.select(kListenRawChannelBase + 2);
            }
            const SampleBlock block = blocks.next();
            g_allocations.store(0);
            g_counting.store(true);
            const bool processed = engine.processBlock(block);
            g_counting.store(false);
            EXPECT_TRUE(processed);
            EXPECT_EQ(g_allocations.load(), 0) << threads << " threads, block " << i;
        }
        EXPECT_GT(sink.calls, 0);
    }
}

} // namespace
} // namespace sonavirex::engine
