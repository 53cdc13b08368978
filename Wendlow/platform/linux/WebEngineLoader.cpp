// Finding and loading the web engine module.
#include <gmodule.h>

#include <string>
#include <vector>

#include "WebEngine.h"

namespace wendlow {
namespace {

constexpr const char* kModuleFileName = "wendlow-web-engine.so";
constexpr const char* kEntryPoint = "wendlow_web_engine";

using EntryPoint = WebEngine* (*)();

// The one engine of the process, shared by both public functions. programSearched keeps a failed
// look into the program itself from being repeated.
struct LoadedEngine {
    WebEngine* engine = nullptr;
    bool programSearched = false;
};

LoadedEngine& loaded() {
    static LoadedEngine state;
    return state;
}

// Null when there is no module, no entry point, or the entry point itself returns null. The cast
// is unchecked, so the symbol must have exactly the EntryPoint signature.
WebEngine* enter(GModule* module) {
    gpointer symbol = nullptr;
    if (!module || !g_module_symbol(module, kEntryPoint, &symbol) || !symbol) return nullptr;
    return reinterpret_cast<EntryPoint>(symbol)();
}

// A program linked with the engine (the integration tests) has the entry point already.
WebEngine* linkedEngine() {
    LoadedEngine& state = loaded();
    // An engine that webEngine loaded from a module is kept in the same state, so it is returned
    // here without a search.
    if (!state.engine && !state.programSearched) {
        state.programSearched = true;
        // A null name opens the program itself. Closing that handle below does not unload the
        // program, so the engine pointer stays valid.
        GModule* program = g_module_open(nullptr, G_MODULE_BIND_LAZY);
        state.engine = enter(program);
        if (program) g_module_close(program);
    }
    return state.engine;
}

std::string joined(const std::string& directory, const std::string& relative) {
    g_autofree char* path = g_canonicalize_filename(relative.c_str(), directory.c_str());
    return path;
}

// Beside the executable in a build tree; <prefix>/lib/wendlow (or the install libdir's
// wendlow folder) once installed, beside the web process extension.
std::vector<std::string> moduleCandidates() {
    g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
    // No candidates, which webEngine reports as a missing module.
    if (!executable) return {};
    g_autofree char* directoryText = g_path_get_dirname(executable);
    const std::string directory = directoryText;
    const std::string libdir = WENDLOW_INSTALL_LIBDIR;
    const std::string installed =
        g_path_is_absolute(libdir.c_str()) ? joined(libdir, "wendlow") : joined(directory, "../" + libdir + "/wendlow");
    return {joined(directory, kModuleFileName), joined(directory, std::string("../lib/wendlow/") + kModuleFileName),
            joined(installed, kModuleFileName)};
}

}  // namespace

// Loads no module: null until webEngine has succeeded, unless the engine is linked in.
WebEngine* loadedWebEngine() { return linkedEngine(); }

// `error` is written only when null is returned. A failure is not remembered, so the next call
// searches the candidates again.
WebEngine* webEngine(std::string& error) {
    if (WebEngine* engine = linkedEngine()) return engine;
    for (const std::string& candidate : moduleCandidates()) {
        // Only a missing file moves the search on. The first file that exists decides the result,
        // and its load error is reported instead of trying the next.
        if (!g_file_test(candidate.c_str(), G_FILE_TEST_IS_REGULAR)) continue;
        GModule* module = g_module_open(candidate.c_str(), G_MODULE_BIND_LAZY);
        if (!module) {
            error = g_module_error();
            return nullptr;
        }
        g_module_make_resident(module);  // its objects live until the process ends
        loaded().engine = enter(module);
        if (!loaded().engine) error = candidate + ": no " + kEntryPoint;
        return loaded().engine;
    }
    error = std::string("no ") + kModuleFileName;
    return nullptr;
}

}  // namespace wendlow
