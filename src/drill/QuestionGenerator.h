// The drill's only source of chance: a linear congruential generator seeded
// once from the clock, and the two formulas that turn its draws into factors.
// The whole sequence of questions of a run follows from the seed alone.
#pragma once

#include <cstdint>

#include "drill/DrillTypes.h"

namespace drill {

// Where the seed comes from. Its one job is to read a clock: seconds since
// 1970-01-01 00:00:00 UTC, cut to their low 32 bits.
class Clock {
public:
    virtual std::int32_t seconds() = 0;

protected:
    ~Clock() = default;
};

// The calendar clock in whole seconds, the fraction dropped.
class CalendarClock final : public Clock {
public:
    std::int32_t seconds() override;
};

// A clock that always gives the same reading: for tests and benchmarks,
// which need to know the questions a run will ask.
class FixedClock final : public Clock {
public:
    explicit constexpr FixedClock(std::int32_t reading) : reading_(reading) {}
    std::int32_t seconds() override { return reading_; }

private:
    std::int32_t reading_;
};

class QuestionGenerator {
public:
    static constexpr std::uint32_t RANDOM_MULTIPLIER = 214013;
    static constexpr std::uint32_t RANDOM_INCREMENT = 2531011;

    // The generator reads `clock` only in seedFromClock; it must outlive the
    // generator. Until seeded, the state is 1.
    explicit QuestionGenerator(Clock& clock) : clock_(clock) {}

    // Replaces the state with the reading's 32 bits (two's complement when
    // negative); nothing of the earlier state survives.
    void seed(std::int32_t reading) { randomState_ = static_cast<std::uint32_t>(reading); }

    // Reads the clock once and seeds from it.
    void seedFromClock() { seed(clock_.seconds()); }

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
    Clock& clock_;
    std::uint32_t randomState_ = 1;
};

}  // namespace drill
