/*
 * Reads seconds with strtod under a fixed C locale, so "0.5" parses alike even where the process
 * locale uses a decimal comma.
 */
#include "server/Duration.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace wendlow {
namespace {

constexpr double kShortest = 0.05;
constexpr double kLongest = 600.0;

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

double parseDuration(const std::optional<std::string>& text, double fallback) {
    if (!text || text->empty() || isCSpace(text->front())) return fallback;
    char* end = nullptr;
    double value = strtod_l(text->c_str(), &end, cLocale());
    if (end != text->c_str() + text->size()) return fallback;
    // The negated test also rejects NaN, for which both comparisons are false.
    if (!(value >= kShortest && value <= kLongest)) return fallback;
    return value;
}

}  // namespace wendlow
