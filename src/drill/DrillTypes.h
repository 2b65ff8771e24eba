// What the parts of the drill share: one question, the running score and the
// numbers that shape a run.
#pragma once

#include <cstdint>

namespace drill {

// The answer that ends the drill. Never a product: those lie from 10 to 169.
inline constexpr std::int32_t STOP_ANSWER = 1000;
// The most questions one run puts.
inline constexpr std::int32_t QUESTION_LIMIT = 1000;
// The largest draw of the generator, and the divisor of both factor formulas.
inline constexpr std::int32_t RANDOM_MAX = 32767;

struct Question {
    std::int32_t leftFactor = 0;   // 5..13
    std::int32_t rightFactor = 0;  // 2..13

    std::int32_t product() const { return leftFactor * rightFactor; }
};

struct ScoreTally {
    std::int32_t questionsAsked = 0;  // answers judged, right or wrong
    std::int32_t correctAnswers = 0;  // answers equal to the product
};

}  // namespace drill
