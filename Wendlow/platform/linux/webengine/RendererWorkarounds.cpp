/*
 * Decides from the given facts alone which variables to set, without looking at the system itself.
 * Both decisions share the software-only test, and each gives way to a value the user has set.
 */
#include "platform/linux/webengine/RendererWorkarounds.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace wendlow {
namespace {

// Kernel drivers whose render nodes draw with nothing but the processor: virtual GPUs of VMs,
// display-only chips of servers and docks, the firmware's frame buffer.
constexpr std::array<std::string_view, 15> kSoftwareOnlyDrivers = {
    "virtio_gpu", "virtio-gpu", "qxl",       "bochs", "bochs-drm", "cirrus",  "cirrus-qemu", "vmwgfx",
    "vboxvideo",  "hyperv_drm", "simpledrm", "vkms",  "udl",       "mgag200", "ast"};

bool isSoftwareOnlyDriver(const std::string& driver) {
    return std::find(kSoftwareOnlyDrivers.begin(), kSoftwareOnlyDrivers.end(), driver) != kSoftwareOnlyDrivers.end();
}

}  // namespace

bool rendersInSoftwareOnly(const RendererFacts& facts) {
    // all_of is true for an empty list, so having no render node counts as software only. One
    // unlisted driver is enough to make it false: virtio_gpu beside i915 gives false.
    return std::all_of(facts.renderNodeDrivers.begin(), facts.renderNodeDrivers.end(), isSoftwareOnlyDriver);
}

std::vector<EnvironmentSetting> rendererWorkarounds(const RendererFacts& facts) {
    std::vector<EnvironmentSetting> settings;
    // Returns before the machine is judged, so a user's value, even 0, is left as it is.
    if (!facts.dmabufRendererByDefault || facts.dmabufRendererSetting) return settings;
    const bool nvidiaOnX11 = facts.x11Display && facts.nvidiaDriver;
    if (nvidiaOnX11 || rendersInSoftwareOnly(facts)) settings.emplace_back("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    return settings;
}

std::vector<EnvironmentSetting> toolkitRendererWorkarounds(const RendererFacts& facts) {
    std::vector<EnvironmentSetting> settings;
    if (!facts.gdkGlSetting && rendersInSoftwareOnly(facts)) settings.emplace_back("GDK_GL", "disable");
    return settings;
}

}  // namespace wendlow
