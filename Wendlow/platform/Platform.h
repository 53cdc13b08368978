#pragma once

#include "Application.h"
#include "Bundle.h"
#include "ChildProcess.h"
#include "Diagnostics.h"
#include "Environment.h"
#include "FileManager.h"
#include "FileSystem.h"
#include "Http.h"
#include "MainQueue.h"
#include "SettingsStore.h"
#include "Toolkit.h"

namespace wendlow {

// Everything the controller may reach of the outside world.
struct Platform {
    Application& application;
    MainQueue& mainQueue;
    Environment& environment;
    FileSystem& fileSystem;
    Bundle& bundle;
    Processes& processes;
    Http& http;
    Toolkit& toolkit;
    Diagnostics& diagnostics;
    SettingsStore& preferences;  // what the user chose (the configuration folder)
    SettingsStore& state;        // what the application remembers for the user (the state folder)
    FileManager& fileManager;
};

}  // namespace wendlow
