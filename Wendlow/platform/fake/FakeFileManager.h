#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/FileManager.h"

namespace wendlow {

// Records each reveal; the test ends one with finish(). Cancelled reveals finish silently.
class FakeFileManager final : public FileManager {
public:
    struct Reveal {
        std::vector<std::string> paths;
        RevealCompletion completion;
        bool cancelled = false;
        bool finished = false;
    };

    void reveal(const std::vector<std::string>& paths, RevealCompletion completion) override {
        reveals.push_back(Reveal{paths, std::move(completion)});
    }

    void cancelReveals() override {
        ++cancels;
        for (Reveal& each : reveals) each.cancelled = true;
    }

    // The reveal at `index` ends, shown or not, as the desktop would end it.
    void finish(std::size_t index, bool shown) {
        Reveal& each = reveals.at(index);
        if (each.finished || each.cancelled) return;
        each.finished = true;
        each.completion(shown);
    }

    std::vector<Reveal> reveals;
    int cancels = 0;
};

}  // namespace wendlow
