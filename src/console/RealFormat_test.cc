#include "console/RealFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace console {
namespace {

std::string format(float value) {
    char text[REAL_TEXT_CAPACITY];
    return std::string(text, formatReal(value, text));
}

struct RealCase {
    float value;
    const char* text;
};

TEST(RealFormat, GeneralNotationWithSixDigits) {
    const RealCase cases[] = {
        {50.0f, "50"},
        {100.0f, "100"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {0.5f, "0.5"},
        {100.0f / 3.0f, "33.3333"},
        {9.999996f, "10"},
        {-2.5f, "-2.5"},
        {123456.0f, "123456"},
        {999999.0f, "999999"},
        {999999.5f, "1e+06"},
        {1234567.0f, "1.23457e+06"},
        // An exact tie rounds up: the first digit cut off is 5.
        {1234565.0f, "1.23457e+06"},
        {0.0001f, "0.0001"},
        {0.00012345678f, "0.000123457"},
        {0.00001f, "1e-05"},
        {1.5e-7f, "1.5e-07"},
        {std::numeric_limits<float>::max(), "3.40282e+38"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {-std::numeric_limits<float>::denorm_min(), "-1.4013e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(c.text, format(c.value)) << "bits " << std::bit_cast<std::uint32_t>(c.value);
    }
}

TEST(RealFormat, EveryWholePercentageIsItsDigits) {
    for (int percent = 0; percent <= 100; ++percent) {
        EXPECT_EQ(std::to_string(percent), format(static_cast<float>(percent)));
    }
}

// Whether the exact expansion of `value`, past its sixth significant digit,
// is a 5 followed by nothing but zeros: the one place where the C library
// (which rounds such ties to even) and our half-up rule may part.
bool isExactTie(float value) {
    char exact[200];
    std::snprintf(exact, sizeof exact, "%.120e", static_cast<double>(value));
    const char* digits = std::strchr(exact, '.') + 1;  // after the first digit
    if (digits[5] != '5') {
        return false;
    }
    for (const char* d = digits + 6; *d != 'e'; ++d) {
        if (*d != '0') {
            return false;
        }
    }
    return true;
}

// Against an independent implementation: the C library's %.6g, which prints
// floats exactly. Random bit patterns cover every exponent and subnormals.
TEST(RealFormat, MatchesTheCLibraryAwayFromTies) {
    std::mt19937 random(20261215);
    int compared = 0;
    while (compared < 200000) {
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(value) || isExactTie(value)) {
            continue;
        }
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.6g", static_cast<double>(value));
        std::string wanted = expected;
        if (wanted == "-0") {
            wanted = "0";
        }
        ASSERT_EQ(wanted, format(value)) << "bits " << std::bit_cast<std::uint32_t>(value);
        ++compared;
    }
}

}  // namespace
}  // namespace console
