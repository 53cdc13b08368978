// Throughput of cutting the server's output into lines, for short and long lines.
// Run: build/bench/receive_benchmark
#include <benchmark/benchmark.h>

#include <string>

#include "server/StartupLineProtocol.h"

namespace {

using namespace wendlow;

Bytes chunkOfLines(std::size_t lineLength, std::size_t chunkSize) {
    Bytes chunk;
    chunk.reserve(chunkSize);
    while (chunk.size() + lineLength + 1 <= chunkSize) {
        chunk.insert(chunk.end(), lineLength, 'x');
        chunk.push_back('\n');
    }
    return chunk;
}

void receiveLines(benchmark::State& state) {
    StartupLineProtocol protocol;
    Bytes chunk = chunkOfLines(static_cast<std::size_t>(state.range(0)), 64 * 1024);
    for (auto _ : state) {
        auto answer = protocol.take(chunk, true);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
    if (!protocol.pending().empty()) state.SkipWithError("unexpected state");
}
BENCHMARK(receiveLines)->Arg(1)->Arg(80)->Arg(4096);

// While the probe is in flight every announcement line is dropped; none may cost a new scan.
void receiveAnnouncementsWhileChecking(benchmark::State& state) {
    StartupLineProtocol protocol;
    Bytes chunk;
    while (chunk.size() < 64 * 1024 - 64) {
        std::string line = "Tallowby已启动：http://127.0.0.1:5001/\n";
        chunk.insert(chunk.end(), line.begin(), line.end());
    }
    for (auto _ : state) {
        auto answer = protocol.take(chunk, false);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
    if (!protocol.pending().empty()) state.SkipWithError("unexpected state");
}
BENCHMARK(receiveAnnouncementsWhileChecking);

// A server printing without line feeds: every chunk is appended, the limit keeps it bounded.
void receiveWithoutLineFeeds(benchmark::State& state) {
    StartupLineProtocol protocol;
    Bytes chunk(64 * 1024, 'x');
    for (auto _ : state) {
        auto answer = protocol.take(chunk, true);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(receiveWithoutLineFeeds);

}  // namespace

BENCHMARK_MAIN();
