// Micro-benchmarks of the paths every question takes, through in-memory
// byte streams so that only the program's own work is timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "console/ConsoleDialogue.h"
#include "drill/DrillRun.h"

namespace {

// Hands out the same text over and over.
class EndlessSource final : public console::ByteSource {
public:
    explicit EndlessSource(std::string text) : text_(std::move(text)) {}
    std::size_t fetch(char* buffer, std::size_t capacity) override {
        const std::size_t size = text_.size() < capacity ? text_.size() : capacity;
        std::memcpy(buffer, text_.data(), size);
        return size;
    }

private:
    std::string text_;
};

// Hands out a script once, then ends; can be rewound.
class ScriptSource final : public console::ByteSource {
public:
    explicit ScriptSource(std::string text) : text_(std::move(text)) {}
    std::size_t fetch(char* buffer, std::size_t capacity) override {
        const std::size_t left = text_.size() - at_;
        const std::size_t size = left < capacity ? left : capacity;
        std::memcpy(buffer, text_.data() + at_, size);
        at_ += size;
        return size;
    }
    void rewind() { at_ = 0; }

private:
    std::string text_;
    std::size_t at_ = 0;
};

class DiscardingSink final : public console::ByteSink {
public:
    std::size_t deliver(const char*, std::size_t size) override {
        bytes += size;
        return size;
    }
    std::size_t bytes = 0;
};

void readTypicalTokens(benchmark::State& state) {
    EndlessSource source("63\n  7 -12\n0x3E8\n0144\n");
    DiscardingSink sink;
    console::ConsoleDialogue dialogue(source, sink);
    std::int32_t answer = 0;
    for (auto _ : state) {
        dialogue.readWhole(answer);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(readTypicalTokens);

void writeFactorsAndProducts(benchmark::State& state) {
    EndlessSource source("");
    DiscardingSink sink;
    console::ConsoleDialogue dialogue(source, sink);
    std::int32_t value = 5;
    for (auto _ : state) {
        dialogue.writeWhole(value);
        value = value == 169 ? 5 : value + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writeFactorsAndProducts);

drill::FixedClock frozenClock(1767225600);  // 2026-01-01 00:00:00 UTC

// A whole run of 1000 questions, every other answer right: the figure per
// item is the cost of one question, prompt to feedback.
void thousandQuestions(benchmark::State& state) {
    drill::QuestionGenerator model(frozenClock);
    model.seedFromClock();
    std::string answers;
    for (int i = 0; i < drill::QUESTION_LIMIT; ++i) {
        const drill::Question q = model.nextQuestion();
        answers += std::to_string(q.product() + i % 2) + "\n";
    }
    ScriptSource source(answers);
    DiscardingSink sink;
    for (auto _ : state) {
        source.rewind();
        console::ConsoleDialogue dialogue(source, sink);
        drill::QuestionGenerator generator(frozenClock);
        benchmark::DoNotOptimize(drill::runDrill(dialogue, generator));
    }
    state.SetItemsProcessed(state.iterations() * drill::QUESTION_LIMIT);
}
BENCHMARK(thousandQuestions);

}  // namespace

BENCHMARK_MAIN();
