// The drill's only source of chance: a linear congruential generator seeded
// once from the clock, and the two formulas that turn its draws into factors.
// The whole sequence of questions of a run follows from the seed alone.
#pragma once

#include <cstdint>

#include "drill/DrillTypes.h"

namespace drill {

// Seconds since 1970-01-01 00:00:00 UTC, cut to their low 32 bits.
using ClockReading = std::int32_t (*)();

// The calendar clock in whole seconds, the fraction dropped.
std::int32_t calendarSeconds();

class QuestionGenerator {
public:
    static constexpr std::uint32_t RANDOM_MULTIPLIER = 214013;
    static constexpr std::uint32_t RANDOM_INCREMENT = 2531011;

    explicit QuestionGenerator(ClockReading clock = calendarSeconds) : clock_(clock) {}

    // Replaces the state with the reading's 32 bits (two's complement when
    // negative); nothing of the earlier state survives.
    void seed(std::int32_t reading) { randomState_ = static_cast<std::uint32_t>(reading); }

    // Reads the clock once and seeds from it.
    void seedFromClock() { seed(clock_()); }

    // Advances the state one step and returns bits 16 to 30 of the new
    // state: a draw from 0 to RANDOM_MAX.
    std::int32_t nextRandom() {
        randomState_ = randomState_ * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
        return static_cast<std::int32_t>((randomState_ >> 16) & 0x7FFF);
    }

    // Two draws: the first makes leftFactor (5..13), the second rightFactor
    // (2..13). Only the draw RANDOM_MAX reaches 13.
    Question nextQuestion() {
        const std::int32_t firstDraw = nextRandom();
        const std::int32_t secondDraw = nextRandom();
        return questionFrom(firstDraw, secondDraw);
    }

    // The factor formulas, in truncating 32-bit arithmetic.
    static constexpr Question questionFrom(std::int32_t firstDraw, std::int32_t secondDraw) {
        return Question{firstDraw * 8 / RANDOM_MAX + 5, secondDraw * 11 / RANDOM_MAX + 2};
    }

private:
    ClockReading clock_;
    std::uint32_t randomState_ = 1;
};

}  // namespace drill
