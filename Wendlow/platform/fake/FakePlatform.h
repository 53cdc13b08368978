/*
 * Bundles the in-memory fakes a test drives and hands out a Platform wired to them. Whatever takes
 * the main queue posts its callbacks there, so they run only when the test pumps that one queue.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeApplication.h"
#include "platform/fake/FakeFileManager.h"
#include "platform/fake/FakeHttp.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeProcesses.h"
#include "platform/fake/FakeSystem.h"
#include "platform/fake/FakeUserInterface.h"

namespace wendlow {

// One of each fake, and the Platform that refers to them.
struct FakePlatform {
    // Declared first because later members are constructed with a reference to it; destruction in
    // reverse order lets it outlive them.
    FakeMainQueue mainQueue;
    FakeApplication application{mainQueue};
    FakeEnvironment environment;
    FakeFileSystem fileSystem;
    FakeBundle bundle;
    FakeProcesses processes{mainQueue};
    FakeHttp http{mainQueue};
    FakeToolkit toolkit;
    FakeDiagnostics diagnostics;
    FakeSettingsStore preferences;
    FakeSettingsStore state;
    FakeFileManager fileManager;

    Platform platform() {
        return Platform{application, mainQueue, environment, fileSystem,  bundle, processes,
                        http,        toolkit,   diagnostics, preferences, state,  fileManager};
    }
};

}  // namespace wendlow
