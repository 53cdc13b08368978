// Throughput of cutting the server's output into lines, for short and long lines.
// Run: build/bench/receive_benchmark
#include <benchmark/benchmark.h>

#include <memory>

#include "app/WendlowApp.h"
#include "platform/fake/FakePlatform.h"

namespace {

using namespace wendlow;

// A controller that has launched its server and waits for the announcement.
struct StartingShell {
    StartingShell() {
        fake.bundle.directory = "/src/build";
        fake.fileSystem.paths.insert("/src/tallowby/server.py");
        app = std::make_shared<WendlowApp>(platform);
        fake.application.setDelegate(app.get());
        fake.application.run();
    }
    FakePlatform fake;
    Platform platform = fake.platform();
    std::shared_ptr<WendlowApp> app;
};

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
    StartingShell shell;
    Bytes chunk = chunkOfLines(static_cast<std::size_t>(state.range(0)), 64 * 1024);
    for (auto _ : state) {
        shell.app->receive(chunk);
        benchmark::DoNotOptimize(shell.app->pendingOutput().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
    if (shell.app->hasFailed() || !shell.app->pendingOutput().empty()) state.SkipWithError("unexpected state");
}
BENCHMARK(receiveLines)->Arg(1)->Arg(80)->Arg(4096);

// While the probe is in flight every announcement line is dropped; none may cost a new scan.
void receiveAnnouncementsWhileChecking(benchmark::State& state) {
    StartingShell shell;
    std::string first = "Tallowby已启动：http://127.0.0.1:5000/\n";
    shell.app->receive(Bytes(first.begin(), first.end()));
    Bytes chunk;
    while (chunk.size() < 64 * 1024 - 64) {
        std::string line = "Tallowby已启动：http://127.0.0.1:5001/\n";
        chunk.insert(chunk.end(), line.begin(), line.end());
    }
    for (auto _ : state) {
        shell.app->receive(chunk);
        benchmark::DoNotOptimize(shell.app->pendingOutput().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(receiveAnnouncementsWhileChecking);

// A server printing without line feeds: every chunk is appended, the limit keeps it bounded.
void receiveWithoutLineFeeds(benchmark::State& state) {
    StartingShell shell;
    Bytes chunk(64 * 1024, 'x');
    for (auto _ : state) {
        shell.app->receive(chunk);
        benchmark::DoNotOptimize(shell.app->pendingOutput().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(receiveWithoutLineFeeds);

}  // namespace

BENCHMARK_MAIN();
