/*
 * Decides from the given facts alone: one setting when all four conditions hold, otherwise an
 * empty list.
 */
#include "platform/linux/webengine/RendererWorkarounds.h"

namespace wendlow {

std::vector<EnvironmentSetting> rendererWorkarounds(const RendererFacts& facts) {
    std::vector<EnvironmentSetting> settings;
    if (facts.dmabufRendererByDefault && facts.x11Display && facts.nvidiaDriver && !facts.dmabufRendererSetting)
        settings.emplace_back("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    return settings;
}

}  // namespace wendlow
