// Finding the server's source, preparing its process and launching it.
#include "app/WendlowApp.h"
#include "server/ServerSource.h"

namespace wendlow {
namespace {

// The server's command line, after /usr/bin/env.
std::vector<std::string> serverCommand(const std::string& interpreter) {
    return {interpreter, "-u", "-m", "tallowby.server", "--no-browser", "--port", "0"};
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

std::optional<std::string> WendlowApp::locateServerSource(std::string& missingCause) {
    // The search always runs to its end, also when the source is given explicitly.
    SourceSearch search = findSourceDirectory(platform.bundle, platform.fileSystem);
    const bool chosenByTheUser = platform.environment.get("TALLOWBY_SOURCE").has_value();
    // What another user could have written is not run (the search passes over it).
    if (!chosenByTheUser) refusedSources = search.refused;
    std::string passedOver;
    for (const RefusedSource& refused : refusedSources)
        passedOver += "; not running the server in " + refused.directory + ": " + refused.reason;

    std::string sourcePath = chooseSourcePath(platform.environment, search.directory);
    std::string script = serverScriptPath(sourcePath);
    // The root's own server is found again by the existence check when the search refused it.
    if (platform.fileSystem.exists(script) && (chosenByTheUser || search.found)) {
        // A source was found farther up: each one passed over on the way is still named.
        for (const RefusedSource& refused : refusedSources)
            platform.diagnostics.report("not running the server in " + refused.directory + ": " + refused.reason);
        return sourcePath;
    }

    if (chosenByTheUser) {
        missingCause = "no server: TALLOWBY_SOURCE is \"" + sourcePath + "\", and " + script + " does not exist";
    } else {
        missingCause = "no server: no tallowby/server.py in " + sourceSearchStart(platform.bundle) +
                       " or any folder above it" + passedOver +
                       "; set TALLOWBY_SOURCE to the folder that holds tallowby/";
    }
    return std::nullopt;
}

void WendlowApp::prepareServer(const std::string& sourcePath) {
    auto process = platform.processes.makeProcess();
    auto pipe = platform.processes.makePipe();

    process->setExecutable("/usr/bin/env");
    std::string interpreter = platform.environment.get("TALLOWBY_PYTHON").value_or("python3");
    process->setArguments(serverCommand(interpreter));
    process->setWorkingDirectory(sourcePath);

    auto environment = platform.environment.all();
    environment["PYTHONIOENCODING"] = "utf-8";
    environment["PYTHONDONTWRITEBYTECODE"] = "1";
    environment["TALLOWBY_STARTUP_PROBE"] = startupNonce;
    process->setEnvironment(environment);

    process->setStandardOutput(pipe);
    process->setStandardError(pipe);
    // What the server leaves of its process group gets the same grace as the server.
    process->setStopGracePeriod(stopGracePeriod());

    server = process;
    output = pipe;
    // Where the server's output is copied for the user (--server-output), the token it was
    // given never shows, even if it prints it.
    output->keepOutOfCopies(startupNonce);

    // Both handlers are in place before the process starts, so its first output and an
    // immediate exit arrive like any other: once the launch sequence has ended.
    output->setReadabilityHandler([weak = weak_from_this()](Bytes chunk) {
        if (auto self = weak.lock()) self->whenLaunched([self = self.get(), chunk] { self->receive(chunk); });
    });
    server->setTerminationHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->whenLaunched([self = self.get()] { self->serverDidTerminate(); });
    });
}

std::optional<Failure> WendlowApp::launchServer(const std::string& sourcePath) {
    auto error = server->launch();
    if (!error) return std::nullopt;
    std::string interpreter = platform.environment.get("TALLOWBY_PYTHON").value_or("python3");
    return Failure{"无法启动 Python 本地服务：" + *error, "the server could not be started (/usr/bin/env " +
                                                              joined(serverCommand(interpreter)) + " in " + sourcePath +
                                                              "): " + *error};
}

}  // namespace wendlow
