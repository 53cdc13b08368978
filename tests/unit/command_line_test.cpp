// The command line: --help and --version are answered without starting anything; every
// other argument is refused with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace wendlow {
namespace {

// Passes argument lists and a version string straight to answerCommandLine and checks the returned
// value, so no process is started and no stream is captured. The lists leave out the program's
// name: an empty one means no arguments. The answer either tells the caller to run the
// application, with the inspector on or off, or carries the text for one output stream and the
// exit status.
TEST(CommandLine, RunsWithoutArguments) {
    CommandLineAnswer answer = answerCommandLine({}, "1.2.3");
    EXPECT_TRUE(answer.runApplication);
    EXPECT_EQ(answer.standardOutput, "");
    EXPECT_EQ(answer.standardError, "");
}

TEST(CommandLine, InspectorRunsTheApplicationWithTheInspector) {
    CommandLineAnswer answer = answerCommandLine({"--inspector"}, "1.2.3");
    EXPECT_TRUE(answer.runApplication);
    EXPECT_TRUE(answer.inspector);
    EXPECT_EQ(answer.standardOutput, "");
    EXPECT_EQ(answer.standardError, "");
    EXPECT_FALSE(answerCommandLine({}, "1.2.3").inspector) << "off by default";
    EXPECT_NE(answerCommandLine({"--help"}, "1.2.3").standardOutput.find("--inspector"), std::string::npos);
}

TEST(CommandLine, AnswersVersionOnStandardOutput) {
    CommandLineAnswer answer = answerCommandLine({"--version"}, "1.2.3");
    EXPECT_FALSE(answer.runApplication);
    EXPECT_EQ(answer.exitStatus, 0);
    EXPECT_EQ(answer.standardOutput, "wendlow 1.2.3\n");
    EXPECT_EQ(answer.standardError, "");
}

TEST(CommandLine, AnswersHelpInBothSpellings) {
    for (const char* spelling : {"--help", "-h"}) {
        SCOPED_TRACE(spelling);
        CommandLineAnswer answer = answerCommandLine({spelling}, "1.2.3");
        EXPECT_FALSE(answer.runApplication);
        EXPECT_EQ(answer.exitStatus, 0);
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // output begins with this text.
        EXPECT_EQ(answer.standardOutput.rfind("Usage: wendlow [--inspector | --help | --version]\n", 0), 0u);
        EXPECT_NE(answer.standardOutput.find("TALLOWBY_SOURCE"), std::string::npos);
        EXPECT_EQ(answer.standardError, "");
    }
}

TEST(CommandLine, RefusesEverythingElseWithStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;  // the argument the message names
    };
    // An unknown first argument is the one named. A known option is accepted only by itself, so a
    // second argument is named even where it would be valid alone: "--help" with "--version" names
    // "--version". Case counts, and of "--display" and ":1" the option is reported, not its value.
    const std::vector<Case> cases = {
        {{"--display=:1"}, "--display=:1"},
        {{"--display", ":1"}, "--display"},
        {{"--gtk-debug=all"}, "--gtk-debug=all"},
        {{"-v"}, "-v"},
        {{"--Version"}, "--Version"},
        {{"--"}, "--"},
        {{""}, ""},
        {{"file.wav"}, "file.wav"},
        {{"--help", "--version"}, "--version"},
        {{"--version", "extra"}, "extra"},
        {{"--inspector", "--help"}, "--help"},
        {{"--inspector", "--inspector"}, "--inspector"},
        {{"--help", "--inspector"}, "--inspector"},
        {{"--Inspector"}, "--Inspector"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.arguments.front());
        CommandLineAnswer answer = answerCommandLine(each.arguments, "1.2.3");
        EXPECT_FALSE(answer.runApplication);
        EXPECT_EQ(answer.exitStatus, 2);
        EXPECT_EQ(answer.standardOutput, "");
        EXPECT_EQ(answer.standardError.rfind("wendlow: ", 0), 0u);
        // The quotes belong to the search, so a message with a longer argument that merely
        // contains this one does not pass.
        EXPECT_NE(answer.standardError.find("'" + each.named + "'"), std::string::npos);
        EXPECT_NE(answer.standardError.find("Try 'wendlow --help'"), std::string::npos);
        EXPECT_EQ(answer.standardError.back(), '\n');
    }
}

}  // namespace
}  // namespace wendlow
