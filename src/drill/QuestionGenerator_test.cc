/*
 * Pins the generator to fixed numbers, so that a seed keeps giving the same questions. Fixed
 * clocks stand in for the calendar, and short runs of factor pairs are compared with expected
 * lists. The factor formulas are checked apart from the state, by passing draws straight to
 * questionFrom: first at the edges where a factor changes, then over the full range of draws.
 */
#include "drill/QuestionGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace drill {
namespace {

using Factors = std::pair<std::int32_t, std::int32_t>;

// Advances the generator by two draws per question, so a second call continues the sequence
// instead of repeating it.
std::vector<Factors> firstQuestions(QuestionGenerator& generator, int count) {
    std::vector<Factors> questions;
    for (int i = 0; i < count; ++i) {
        const Question q = generator.nextQuestion();
        questions.emplace_back(q.leftFactor, q.rightFactor);
    }
    return questions;
}

TEST(QuestionGenerator, KnownSequences) {
    FixedClock atZero(0), atOne(1);
    QuestionGenerator unseeded(atZero);
    // The temporary has its own state, so `unseeded` still starts at 1: 214013 + 2531011 =
    // 2745024, and shifted right by 16 bits that is 41.
    EXPECT_EQ(41, QuestionGenerator(atZero).nextRandom());
    EXPECT_EQ((std::vector<Factors>{{5, 8}, {6, 10}, {9, 7}}), firstQuestions(unseeded, 3));

    QuestionGenerator fromOne(atOne);
    fromOne.seedFromClock();
    EXPECT_EQ((std::vector<Factors>{{5, 8}, {6, 10}, {9, 7}}), firstQuestions(fromOne, 3));

    QuestionGenerator fromZero(atZero);
    fromZero.seedFromClock();
    EXPECT_EQ(38, fromZero.nextRandom());
    // The draw above moved the state on; seeding again returns to the first question.
    fromZero.seedFromClock();
    EXPECT_EQ((std::vector<Factors>{{5, 4}, {10, 2}, {7, 5}}), firstQuestions(fromZero, 3));
}

TEST(QuestionGenerator, SeedingReplacesTheWholeState) {
    // The constructor needs a clock, but seed() never reads it.
    FixedClock unused(0);
    QuestionGenerator generator(unused);
    generator.seed(123456789);
    const std::vector<Factors> first = firstQuestions(generator, 50);
    generator.seed(123456789);
    EXPECT_EQ(first, firstQuestions(generator, 50));
}

TEST(QuestionGenerator, NegativeReadingsSeedTheirBitPattern) {
    FixedClock beforeEpoch(-1);
    QuestionGenerator fromClock(beforeEpoch);
    fromClock.seedFromClock();
    // (0xFFFFFFFF * 214013 + 2531011) mod 2^32 = 0x00235AC6: bits 16..30 are 0x23
    EXPECT_EQ(0x23, fromClock.nextRandom());
}

TEST(QuestionGenerator, DrawsToFactors) {
    struct DrawCase {
        std::int32_t firstDraw, secondDraw;
        Factors factors;
    };
    // The pairs straddle the steps of the truncating division: 4095 * 8 = 32760 falls short of
    // 32767 and gives 5, while 4096 * 8 = 32768 gives 6.
    const DrawCase cases[] = {
        {0, 0, {5, 2}},       {32766, 32766, {12, 12}}, {32767, 32767, {13, 13}},
        {32767, 0, {13, 2}},  {0, 32767, {5, 13}},      {4095, 2978, {5, 2}},
        {4096, 2979, {6, 3}}, {28671, 29788, {11, 11}}, {28672, 29789, {12, 12}},
    };
    for (const DrawCase& c : cases) {
        const Question q = QuestionGenerator::questionFrom(c.firstDraw, c.secondDraw);
        EXPECT_EQ(c.factors, Factors(q.leftFactor, q.rightFactor)) << c.firstDraw << ", " << c.secondDraw;
    }
}

// Over every draw value, each factor comes about equally often and 13 only
// from the largest draw.
TEST(QuestionGenerator, FactorFrequenciesOverAllDraws) {
    std::map<std::int32_t, int> left, right;
    // One draw can serve both factors, since each formula uses only its own argument.
    for (std::int32_t draw = 0; draw <= RANDOM_MAX; ++draw) {
        const Question q = QuestionGenerator::questionFrom(draw, draw);
        ++left[q.leftFactor];
        ++right[q.rightFactor];
    }
    // Each factor value and how many of the 32768 draw values give it.
    const std::map<std::int32_t, int> leftCounts = {{5, 4096},  {6, 4096},  {7, 4096},  {8, 4096}, {9, 4096},
                                                    {10, 4096}, {11, 4096}, {12, 4095}, {13, 1}};
    const std::map<std::int32_t, int> rightCounts = {{2, 2979},  {3, 2979},  {4, 2979},  {5, 2979},
                                                     {6, 2979},  {7, 2978},  {8, 2979},  {9, 2979},
                                                     {10, 2979}, {11, 2979}, {12, 2978}, {13, 1}};
    EXPECT_EQ(leftCounts, left);
    EXPECT_EQ(rightCounts, right);
}

TEST(QuestionGenerator, EveryDrawStaysInRange) {
    FixedClock unused(0);
    QuestionGenerator generator(unused);
    generator.seed(-123);
    // ASSERT rather than EXPECT ends the loop at the first bad draw.
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t draw = generator.nextRandom();
        ASSERT_GE(draw, 0);
        ASSERT_LE(draw, RANDOM_MAX);
    }
}

}  // namespace
}  // namespace drill
