#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wendlow {

// The user's file manager, asked to show files and folders where they are.
class FileManager {
public:
    using RevealCompletion = std::function<void(bool shown)>;

    virtual ~FileManager() = default;

    // Shows `paths` (absolute paths of items that exist) selected in their folders, with the
    // file manager brought to the front. Never waits: `completion` runs once on the main
    // thread when the attempt has ended, telling whether anything was shown, unless
    // cancelReveals() came first. Several reveals may be under way at once.
    virtual void reveal(const std::vector<std::string>& paths, RevealCompletion completion) = 0;

    // Abandons every reveal under way: none of their completions runs. Returns at once.
    virtual void cancelReveals() = 0;
};

}  // namespace wendlow
