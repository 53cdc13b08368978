// Finding and loading the web engine module.
#include <gmodule.h>

#include <string>
#include <vector>

#include "platform/linux/PrivateFiles.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {
namespace {

constexpr const char* kModuleFileName = "modules/wendlow-web-engine.so";
constexpr const char* kEntryPoint = "wendlow_web_engine";

using EntryPoint = WebEngine* (*)();

struct LoadedEngine {
    WebEngine* engine = nullptr;
    bool programSearched = false;
};

LoadedEngine& loaded() {
    static LoadedEngine state;
    return state;
}

WebEngine* enter(GModule* module) {
    gpointer symbol = nullptr;
    if (!module || !g_module_symbol(module, kEntryPoint, &symbol) || !symbol) return nullptr;
    return reinterpret_cast<EntryPoint>(symbol)();
}

// A program linked with the engine (the integration tests) has the entry point already.
WebEngine* linkedEngine() {
    LoadedEngine& state = loaded();
    if (!state.engine && !state.programSearched) {
        state.programSearched = true;
        GModule* program = g_module_open(nullptr, G_MODULE_BIND_LAZY);
        state.engine = enter(program);
        if (program) g_module_close(program);
    }
    return state.engine;
}

}  // namespace

WebEngine* loadedWebEngine() { return linkedEngine(); }

WebEngine* webEngine(std::string& error) {
    if (WebEngine* engine = linkedEngine()) return engine;
    const std::string path = findPrivateFile(kModuleFileName);
    if (path.empty()) {
        error = std::string("no ") + kModuleFileName;
        return nullptr;
    }
    // Privately, as the program loads the shell: what loads after WebKit (Mesa's drivers,
    // when WebKit sets up its display) then does not look its symbols up through the 170
    // libraries of WebKit and GTK first. The engine is reached through its entry point alone.
    GModule* module = g_module_open(path.c_str(), GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!module) {
        error = g_module_error();
        return nullptr;
    }
    g_module_make_resident(module);  // its objects live until the process ends
    loaded().engine = enter(module);
    if (!loaded().engine) error = path + ": no " + kEntryPoint;
    return loaded().engine;
}

}  // namespace wendlow
