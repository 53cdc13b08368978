// Feeds arbitrary chunk sequences to the server output protocol of a starting shell.
// Input: chunks separated by the byte 0xFE 0xFF (a sequence never valid in UTF-8 text).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/WendlowApp.h"
#include "platform/fake/FakePlatform.h"

using namespace wendlow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FakePlatform fake;
    fake.bundle.directory = "/src/build";
    fake.fileSystem.paths.insert("/src/tallowby/server.py");
    Platform platform = fake.platform();
    auto app = std::make_shared<WendlowApp>(platform);
    fake.application.setDelegate(app.get());
    fake.application.run();

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (true) {
        std::size_t cut = input.find("\xfe\xff");
        std::string_view chunk = input.substr(0, cut);
        app->receive(Bytes(chunk.begin(), chunk.end()));
        fake.mainQueue.runUntilIdle();

        // At most one probe per run, only for an accepted local address.
        std::size_t probes = fake.http.sessions.empty() ? 0 : fake.http.sessions[0]->requests.size();
        if (probes > 1) std::abort();
        if (probes == 1 && !fake.http.sessions[0]->requests[0]->url.starts_with("http://127.0.0.1:")) std::abort();
        if (probes == 1 != app->isCheckingEndpoint()) std::abort();
        // The unterminated remainder stays bounded.
        if (!app->hasFailed() && !app->isCheckingEndpoint() && app->pendingOutput().size() > 65536) std::abort();
        if (cut == std::string_view::npos) break;
        input.remove_prefix(cut + 2);
    }
    return 0;
}
