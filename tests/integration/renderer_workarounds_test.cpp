// The DMA-BUF renderer is turned off exactly on X11 with the NVIDIA driver, where WebKitGTK has
// it, unless the user has set the variable themselves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/webengine/RendererWorkarounds.h"

namespace wendlow {
namespace {

TEST(RendererWorkarounds, DisablesDmabufOnlyOnX11WithNvidiaAndNoUserSetting) {
    const std::vector<EnvironmentSetting> disable = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
    struct Case {
        const char* what;
        RendererFacts facts;
        std::vector<EnvironmentSetting> expected;
    };
    const std::vector<Case> cases = {
        {"X11 and NVIDIA", {true, true, std::nullopt}, disable},
        {"X11 without NVIDIA", {true, false, std::nullopt}, {}},
        {"Wayland with NVIDIA", {false, true, std::nullopt}, {}},
        {"Wayland without NVIDIA", {false, false, std::nullopt}, {}},
        {"user turned it off", {true, true, std::string("1")}, {}},
        {"user asked for it", {true, true, std::string("0")}, {}},
        {"user set it empty", {true, true, std::string()}, {}},
        {"WebKitGTK without the DMA-BUF renderer", {true, true, std::nullopt, false}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(rendererWorkarounds(each.facts), each.expected);
    }
}

}  // namespace
}  // namespace wendlow
