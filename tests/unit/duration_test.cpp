// Test overrides of the waiting times.
#include <clocale>
#include <cstdlib>

#include "controller_fixture.h"
#include "server/Duration.h"

namespace wendlow::testing {
namespace {

// Feeds texts to parseDuration together with a fallback and checks whether the number or the
// fallback comes back. The table uses 7.0 as the fallback, which no accepted text in it yields, so
// 7.0 means refused or unset. One further test repeats the parse under a comma locale, and the
// last goes through the application object and the fake environment.
struct DurationCase {
    std::optional<std::string> text;
    double expected;
};

class DurationParsing : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationParsing, AcceptsOnlyAWholeNumberInRange) {
    EXPECT_DOUBLE_EQ(parseDuration(GetParam().text, 7.0), GetParam().expected) << GetParam().text.value_or("<unset>");
}

// Both ends of the range count as valid: 0.05 and 600 are taken, 0.04 and 600.5 are not. Exponent
// and hexadecimal forms are read, so "1e1" is 10 and "0x10" is 16, while a blank or a unit beside
// the number refuses it.
INSTANTIATE_TEST_SUITE_P(Cases, DurationParsing,
                         ::testing::Values(DurationCase{std::nullopt, 7.0}, DurationCase{"", 7.0},
                                           DurationCase{"0.05", 0.05}, DurationCase{"600", 600.0},
                                           DurationCase{"0.04", 7.0}, DurationCase{"600.5", 7.0},
                                           DurationCase{"0", 7.0}, DurationCase{"-3", 7.0}, DurationCase{"inf", 7.0},
                                           DurationCase{"nan", 7.0}, DurationCase{" 5", 7.0}, DurationCase{"5 ", 7.0},
                                           DurationCase{"\t5", 7.0}, DurationCase{"5s", 7.0}, DurationCase{"1e1", 10.0},
                                           DurationCase{"0x10", 16.0}, DurationCase{"+2.5", 2.5},
                                           DurationCase{"2,5", 7.0}, DurationCase{"word", 7.0},
                                           DurationCase{".5", 0.5}));

TEST(DurationParsing, UsesTheCLocaleWhateverTheUsersLocale) {
    // A locale with a decimal comma must not change what "2.5" means.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        // Not installed system-wide: compile it into a private directory.
        std::string directory = ::testing::TempDir() + "wendlow-locales";
        std::string command = "mkdir -p '" + directory + "' && localedef -i de_DE -f UTF-8 '" + directory +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "localedef could not build de_DE.UTF-8";
        // glibc looks in LOCPATH when setlocale loads a locale, so it is set before the second
        // try.
        setenv("LOCPATH", directory.c_str(), 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    }
    // Proves that the comma is in effect; otherwise the next checks would say nothing about
    // locales.
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    EXPECT_DOUBLE_EQ(parseDuration("2.5", 7.0), 2.5);
    EXPECT_DOUBLE_EQ(parseDuration("2,5", 7.0), 7.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(ControllerTest, DurationReadsTheEnvironmentAtEachCall) {
    makeApp();
    EXPECT_DOUBLE_EQ(app->duration("WENDLOW_TEST_STOP_GRACE_SECONDS", 2.0), 2.0);
    fake.environment.variables["WENDLOW_TEST_STOP_GRACE_SECONDS"] = "0.5";
    EXPECT_DOUBLE_EQ(app->duration("WENDLOW_TEST_STOP_GRACE_SECONDS", 2.0), 0.5);
    // One above the upper limit of 600, so the fallback 2.0 returns although the previous call
    // read 0.5.
    fake.environment.variables["WENDLOW_TEST_STOP_GRACE_SECONDS"] = "601";
    EXPECT_DOUBLE_EQ(app->duration("WENDLOW_TEST_STOP_GRACE_SECONDS", 2.0), 2.0);
}

}  // namespace
}  // namespace wendlow::testing
