// Decimal text of a single-precision real in general notation with six
// significant digits, worked out exactly from the value's binary form so the
// result never depends on the C library's formatting or rounding mode.
#pragma once

#include <cstddef>

namespace console {

// Longest text formatReal writes: "-1.23457e-45" and "-0.000123457" are 12.
inline constexpr std::size_t REAL_TEXT_CAPACITY = 16;

// Writes `value` into `text` and returns the number of characters written.
// The value is cut to 6 significant digits, the sixth going up by one
// (carrying through nines) when the first digit cut off is 5 or more. The
// fixed form is used when the decimal exponent of the result lies from -4 to
// 5, the exponent form (1.5e+06, 1e-05) otherwise; trailing zeros after the
// point are dropped, and the point too when no digit follows it. Negative
// values get a minus sign; zero, of either sign, is written as 0. Infinities
// and NaN are written as inf, -inf and nan.
std::size_t formatReal(float value, char* text);

}  // namespace console
