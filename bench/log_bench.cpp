// What a log line costs: with nobody listening it must stay near one clock
// read; with a listener it is one datagram per 368 bytes. Run side by side:
//   build/release/bench/infra_bench
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

using sonavirex::DiagnosticLog;
using sonavirex::platform::steadyTickSource;

std::string benchSocketPath(const char* name) {
    return "/tmp/sonavirex-bench-" + std::to_string(::getpid()) + "-" + name;
}

void BM_ClockRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(steadyTickSource().nowTicks());
    }
}
BENCHMARK(BM_ClockRead);

void BM_LogLineWithoutListener(benchmark::State& state) {
    DiagnosticLog log(benchSocketPath("none"), steadyTickSource(), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.print("frame %d took %.3f ms\n", 42, 1.25));
    }
}
BENCHMARK(BM_LogLineWithoutListener);

// A line of a flooding call site that its limiter holds back: a clock read
// and a few atomic operations, nothing formatted or sent.
void BM_LimitedLogLineHeldBack(benchmark::State& state) {
    DiagnosticLog log(benchSocketPath("limited"), steadyTickSource(), false);
    sonavirex::LogRateLimiter limiter(1, INT64_MAX / 2);
    log.printLimited(limiter, "first line %d\n", 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.printLimited(limiter, "frame %d took %.3f ms\n", 42, 1.25));
    }
}
BENCHMARK(BM_LimitedLogLineHeldBack);

void BM_LogLineToListener(benchmark::State& state) {
    const std::string path = benchSocketPath("listener");
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    DiagnosticLog log(path, steadyTickSource(), false);
    char drain[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.print("frame %d took %.3f ms\n", 42, 1.25));
        state.PauseTiming();
        while (::recv(listener, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
        state.ResumeTiming();
    }
    ::close(listener);
    ::unlink(path.c_str());
}
BENCHMARK(BM_LogLineToListener);

} // namespace
