// The DMA-BUF renderer is turned off exactly on X11 with the NVIDIA driver and where the
// machine renders in software alone, where WebKitGTK has it, unless the user has set the
// variable themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/process/ProcessEnvironment.h"
#include "platform/linux/webengine/RendererWorkarounds.h"

namespace wendlow {
namespace {

TEST(RendererWorkarounds, DisablesDmabufOnX11WithNvidiaOrInSoftwareOnlyAndNoUserSetting) {
    const std::vector<EnvironmentSetting> disable = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
    const std::vector<std::string> intel = {"i915"};
    struct Case {
        const char* what;
        RendererFacts facts;
        std::vector<EnvironmentSetting> expected;
    };
    const std::vector<Case> cases = {
        {"X11 and NVIDIA", {true, true, {"nvidia-drm"}, std::nullopt}, disable},
        {"X11 with Intel", {true, false, intel, std::nullopt}, {}},
        {"X11 with AMD and a virtual GPU beside it", {true, false, {"amdgpu", "virtio_gpu"}, std::nullopt}, {}},
        {"Wayland with NVIDIA", {false, true, {"nvidia-drm"}, std::nullopt}, {}},
        {"Wayland with Intel", {false, false, intel, std::nullopt}, {}},
        {"no render node (a container)", {true, false, {}, std::nullopt}, disable},
        {"no render node on Wayland", {false, false, {}, std::nullopt}, disable},
        {"a VM's virtual GPU", {true, false, {"virtio_gpu"}, std::nullopt}, disable},
        {"a server's 2D chip and the firmware's frame buffer",
         {false, false, {"ast", "simpledrm"}, std::nullopt},
         disable},
        {"user turned it off", {true, true, {}, std::string("1")}, {}},
        {"user asked for it", {true, true, {}, std::string("0")}, {}},
        {"user set it empty", {true, false, {}, std::string()}, {}},
        {"WebKitGTK without the DMA-BUF renderer", {true, true, {}, std::nullopt, false}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(rendererWorkarounds(each.facts), each.expected);
    }
}

// GDK's GL is turned off before the display opens where the machine renders in software
// alone, unless the user has set GDK_GL.
TEST(RendererWorkarounds, TurnGdksGlOffOnlyInSoftwareOnlyAndNoUserSetting) {
    const std::vector<EnvironmentSetting> disable = {{"GDK_GL", "disable"}};
    struct Case {
        const char* what;
        std::vector<std::string> drivers;
        std::optional<std::string> setting;
        std::vector<EnvironmentSetting> expected;
    };
    const std::vector<Case> cases = {
        {"no render node", {}, std::nullopt, disable}, {"a VM's virtual GPU", {"virtio_gpu"}, std::nullopt, disable},
        {"Intel", {"i915"}, std::nullopt, {}},         {"AMD", {"amdgpu"}, std::nullopt, {}},
        {"NVIDIA", {"nvidia-drm"}, std::nullopt, {}},  {"user's own choice", {}, std::string("always"), {}},
        {"user set it empty", {}, std::string(), {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        RendererFacts facts;
        facts.renderNodeDrivers = each.drivers;
        facts.gdkGlSetting = each.setting;
        EXPECT_EQ(toolkitRendererWorkarounds(facts), each.expected);
    }
}

// The workaround is WebKit's: it is in the process environment, where WebKit and its web
// processes read it, but not in the application's environment that the server is given.
TEST(RendererWorkarounds, AreSetForTheWebEngineAndNotGivenToTheServer) {
    RendererFacts facts;
    facts.x11Display = true;
    facts.nvidiaDriver = true;
    facts.renderNodeDrivers = {"nvidia-drm"};
    const auto settings = rendererWorkarounds(facts);
    ASSERT_FALSE(settings.empty());
    for (const auto& [name, value] : settings) {
        SCOPED_TRACE(name);
        ASSERT_EQ(getenv(name.c_str()), nullptr) << "the test's environment sets it already";
    }
    setenv("WENDLOW_TEST_USERS_OWN", "kept", 1);

    ProcessEnvironment environment;
    for (const auto& [name, value] : settings) environment.setForTheShell(name, value);

    const auto serverEnvironment = environment.all();
    for (const auto& [name, value] : settings) {
        SCOPED_TRACE(name);
        ASSERT_NE(getenv(name.c_str()), nullptr);
        EXPECT_EQ(getenv(name.c_str()), value);
        EXPECT_EQ(serverEnvironment.count(name), 0u);
        EXPECT_FALSE(environment.get(name).has_value());
        unsetenv(name.c_str());
    }
    EXPECT_EQ(serverEnvironment.at("WENDLOW_TEST_USERS_OWN"), "kept");
    EXPECT_EQ(environment.get("WENDLOW_TEST_USERS_OWN"), std::optional<std::string>("kept"));
    unsetenv("WENDLOW_TEST_USERS_OWN");
}

}  // namespace
}  // namespace wendlow
