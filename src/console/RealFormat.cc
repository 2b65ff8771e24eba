/*
 * Turns a float into decimal text using whole-number arithmetic alone, so no digit is lost before
 * the one deliberate rounding. formatReal takes the bits apart, builds the exact value as a
 * BigWhole together with a power of ten to divide by, and has decimalDigits spell it out. It then
 * rounds to six digits and only afterwards picks the fixed or the exponent form, since rounding
 * can change the exponent. The text gets no terminating NUL; the returned length is the only mark
 * of its end.
 */
#include "console/RealFormat.h"

#include <bit>
#include <cstdint>

namespace console {
namespace {

// A float is m * 2^e with m < 2^24 and -149 <= e <= 104. Its exact decimal
// expansion is the integer m * 2^e (e >= 0) or m * 5^-e scaled down by 10^-e
// (e < 0); the largest of these, m * 5^149, needs 370 bits.
constexpr int LIMBS = 12;

// Limbs below `used` hold the value, and the top one is nonzero unless the value is zero.
// multiplyBy doesn't check for room: it relies on 370 bits fitting the 384 of twelve limbs.
struct BigWhole {
    std::uint32_t limb[LIMBS] = {};  // least significant first
    int used = 1;

    void multiplyBy(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            // Can't overflow: the largest product of two 32-bit numbers plus a 32-bit carry still
            // fits 64 bits.
            const std::uint64_t product = std::uint64_t{limb[i]} * factor + carry;
            limb[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) {
            limb[used++] = static_cast<std::uint32_t>(carry);
        }
    }

    // Divides in place and returns the remainder.
    std::uint32_t divideBy(std::uint32_t divisor) {
        std::uint64_t remainder = 0;
        for (int i = used - 1; i >= 0; --i) {
            // The remainder is below the divisor, so each quotient fits one limb.
            const std::uint64_t part = (remainder << 32) | limb[i];
            limb[i] = static_cast<std::uint32_t>(part / divisor);
            remainder = part % divisor;
        }
        // Drops leading zero limbs, which isZero() depends on.
        while (used > 1 && limb[used - 1] == 0) {
            --used;
        }
        return static_cast<std::uint32_t>(remainder);
    }

    bool isZero() const { return used == 1 && limb[0] == 0; }
};

// Decimal digits of an exact expansion, most significant first.
struct DigitString {
    // The longest expansion, 370 bits, has 112 digits.
    char digit[128];
    int count = 0;
};

// Takes a copy because the divisions use it up. The value must not be zero, which would give no
// digits at all.
DigitString decimalDigits(BigWhole whole) {
    // Peel off nine digits at a time, least significant group first.
    char reversed[128];
    int count = 0;
    do {
        std::uint32_t group = whole.divideBy(1000000000u);
        const bool last = whole.isZero();
        // Inner groups keep their leading zeros, while the last stops at its top digit. For
        // 5000000007 the first group is 7 and must fill nine places, and the second adds just the
        // 5.
        for (int i = 0; i < 9 && (!last || group != 0); ++i) {
            reversed[count++] = static_cast<char>('0' + group % 10);
            group /= 10;
        }
    } while (!whole.isZero());
    DigitString digits;
    for (int i = 0; i < count; ++i) {
        digits.digit[i] = reversed[count - 1 - i];
    }
    digits.count = count;
    return digits;
}

constexpr int SIGNIFICANT = 6;

std::size_t copyText(const char* source, char* text) {
    std::size_t length = 0;
    while (source[length] != '\0') {
        text[length] = source[length];
        ++length;
    }
    return length;
}

}  // namespace

std::size_t formatReal(float value, char* text) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t biasedExponent = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;

    std::size_t length = 0;
    if (biasedExponent == 0xFF) {
        if (fraction != 0) {
            return copyText("nan", text);
        }
        if (negative) {
            text[length++] = '-';
        }
        return length + copyText("inf", text + length);
    }
    // Normal numbers have an implied top bit that is not stored; subnormal ones, with exponent
    // field 0, lack it.
    const std::uint32_t mantissa = biasedExponent == 0 ? fraction : (fraction | 0x800000);
    // Returns before any sign is written, so negative zero is also "0".
    if (mantissa == 0) {
        text[0] = '0';
        return 1;
    }
    // 150 is the exponent bias 127 plus the 23 fraction bits. For 0.5 the field is 126, which
    // gives 2^23 * 2^-24.
    const int binaryExponent = biasedExponent == 0 ? -149 : static_cast<int>(biasedExponent) - 150;

    BigWhole whole;
    whole.limb[0] = mantissa;
    int decimalShift = 0;  // the value is whole / 10^decimalShift
    if (binaryExponent >= 0) {
        for (int i = 0; i < binaryExponent; ++i) {
            whole.multiplyBy(2);
        }
    } else {
        // Uses m / 2^n = m * 5^n / 10^n. For 0.5 that is 2^23 * 5^24, a 5 followed by 23 zeros,
        // with a shift of 24.
        decimalShift = -binaryExponent;
        for (int i = 0; i < decimalShift; ++i) {
            whole.multiplyBy(5);
        }
    }
    const DigitString expansion = decimalDigits(whole);

    // The six significant digits, cut and then rounded half up.
    char kept[SIGNIFICANT];
    for (int i = 0; i < SIGNIFICANT; ++i) {
        kept[i] = i < expansion.count ? expansion.digit[i] : '0';
    }
    // Power of ten of the first digit: for 0.5, 24 - 1 - 24 = -1.
    int exponent = expansion.count - 1 - decimalShift;
    if (expansion.count > SIGNIFICANT && expansion.digit[SIGNIFICANT] >= '5') {
        int i = SIGNIFICANT - 1;
        while (i >= 0 && kept[i] == '9') {
            kept[i--] = '0';
        }
        if (i >= 0) {
            ++kept[i];
        } else {
            kept[0] = '1';  // 999999.5 became 1000000: one more decimal place
            ++exponent;
        }
    }
    int lastKept = SIGNIFICANT - 1;  // trailing zeros are dropped
    // Stops at the first digit, so at least one is left.
    while (lastKept > 0 && kept[lastKept] == '0') {
        --lastKept;
    }

    if (negative) {
        text[length++] = '-';
    }
    if (exponent >= -4 && exponent < SIGNIFICANT) {
        if (exponent < 0) {
            text[length++] = '0';
            text[length++] = '.';
            for (int i = -1; i > exponent; --i) {
                text[length++] = '0';
            }
            for (int i = 0; i <= lastKept; ++i) {
                text[length++] = kept[i];
            }
        } else {
            // Runs to the units place even past lastKept: 50 keeps only its 5 as significant, but
            // the zero before the point must be written.
            for (int i = 0; i <= exponent; ++i) {
                text[length++] = kept[i];
            }
            if (lastKept > exponent) {
                text[length++] = '.';
                for (int i = exponent + 1; i <= lastKept; ++i) {
                    text[length++] = kept[i];
                }
            }
        }
        return length;
    }

    text[length++] = kept[0];
    if (lastKept > 0) {
        text[length++] = '.';
        for (int i = 1; i <= lastKept; ++i) {
            text[length++] = kept[i];
        }
    }
    text[length++] = 'e';
    text[length++] = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent is padded to two digits, and two are enough: a float's decimal exponent lies
    // between -45 and 38.
    if (magnitude >= 10) {
        text[length++] = static_cast<char>('0' + magnitude / 10);
    } else {
        text[length++] = '0';
    }
    text[length++] = static_cast<char>('0' + magnitude % 10);
    return length;
}

}  // namespace console
