// libFuzzer target for the console dialogue: arbitrary input, cut into
// arbitrary blocks, read with writes and flushes interleaved, against a sink
// that may take part of each delivery or fail. Every step checks the
// dialogue's promises, and every number read is checked against strtol.
//
// Input layout (shorter inputs take defaults):
//   byte 0    most bytes the sink takes per delivery (0: all)
//   byte 1    bytes after which the sink fails, times 16 (0: never)
//   byte 2    how the input is cut: 0 in 512-byte blocks, odd in blocks of 1
//             to 7 bytes, even in blocks of 1 to 512 bytes
//   byte 3    number of operations, n
//   n bytes   the operations: mostly reads, some writes and flushes
//   the rest  the input text
//
// CI fuzzes for 45 seconds on every change (the sanitize stage). A longer
// run, its new inputs in the first folder, the seeds left as they are:
//
//   CC=clang CXX=clang++ cmake -S . -B build-sanitize -DDRILL_SANITIZE=ON -DDRILL_FUZZ=ON
//   cmake --build build-sanitize --target console_fuzz
//   mkdir -p build-sanitize/fuzz-corpus
//   build-sanitize/fuzz/console_fuzz -max_total_time=3600 build-sanitize/fuzz-corpus fuzz/corpus
#include "console/ConsoleDialogue.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

class CutSource final : public console::ByteSource {
public:
    CutSource(std::string_view text, std::uint8_t cutting)
        : text_(text), state_(cutting | 1u), cutting_(cutting) {}

    std::size_t fetch(char* buffer, std::size_t capacity) override {
        check(capacity == console::ConsoleDialogue::BUFFER_SIZE, "fetches ask for one whole block");
        ++fetches;
        std::size_t size = text_.size() - delivered;
        if (cutting_ != 0) {
            state_ = state_ * 1103515245u + 12345u;
            const std::size_t limit = (cutting_ & 1) != 0 ? 7 : capacity;
            const std::size_t cut = 1 + (state_ >> 8) % limit;
            size = size < cut ? size : cut;
        }
        size = size < capacity ? size : capacity;
        std::memcpy(buffer, text_.data() + delivered, size);
        delivered += size;
        return size;
    }

    std::size_t delivered = 0;
    int fetches = 0;

private:
    std::string_view text_;
    std::uint32_t state_;
    std::uint8_t cutting_;
};

class LimitedSink final : public console::ByteSink {
public:
    std::size_t deliver(const char* bytes, std::size_t size) override {
        check(size > 0, "no empty delivery");
        if (taken.size() >= failAfter) {
            return 0;
        }
        std::size_t take = size < perCall ? size : perCall;
        take = take < failAfter - taken.size() ? take : failAfter - taken.size();
        taken.append(bytes, take);
        return take;
    }

    std::string taken;
    std::size_t perCall = SIZE_MAX;
    std::size_t failAfter = SIZE_MAX;
};

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

std::int32_t clamped(long value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

// The differential check. The C library's strtol with base 0 has the same
// syntax: white space, a sign, 0x or 0X for hexadecimal, 0 for octal. The
// dialogue differs from it on purpose in three ways, each tested apart in
// the unit tests:
//  - the 15-character cut: strtol reads on, so it is given the cut token
//    alone;
//  - 0x with no hexadecimal digit after it: strtol takes the 0 and stops at
//    the x, the dialogue finds no number, stores 0, fails the input and puts
//    the token back;
//  - the input flags: strtol knows nothing of an ended or failed input, so
//    reads that are refused are checked against the flags instead.
void checkNumber(std::string_view token, std::int32_t value) {
    check(!token.empty() && token.size() <= console::ConsoleDialogue::TOKEN_LIMIT,
          "a token of 1 to 15 characters");
    const std::string text(token);
    char* end = nullptr;
    errno = 0;
    const long expected = std::strtol(text.c_str(), &end, 0);
    check(end == text.c_str() + text.size(), "strtol takes the same token");
    check(errno == 0, "15 characters never overflow a long");
    check(clamped(expected) == value, "the value is strtol's, clamped to 32 bits");
}

void checkNoNumber(std::string_view rest) {
    // What strtol would take from here is nothing, or a lone 0 before an x.
    const std::string text(rest.substr(0, 4));
    char* end = nullptr;
    std::strtol(text.c_str(), &end, 0);
    const std::size_t taken = static_cast<std::size_t>(end - text.c_str());
    if (taken == 0) {
        return;
    }
    std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    check(text.size() >= at + 2 && text[at] == '0' && (text[at + 1] | 0x20) == 'x' &&
              (text.size() == at + 2 || !isHexDigit(text[at + 2])),
          "only 0x without a digit is no number where strtol finds one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto knob = [&](std::size_t at) -> std::uint8_t { return at < size ? data[at] : 0; };
    const std::size_t operations = knob(3);
    const std::size_t textStart = size < 4 + operations ? size : 4 + operations;
    const std::string_view text(reinterpret_cast<const char*>(data) + textStart, size - textStart);

    CutSource source(text, knob(2));
    LimitedSink sink;
    if (knob(0) != 0) {
        sink.perCall = knob(0);
    }
    if (knob(1) != 0) {
        sink.failAfter = std::size_t{knob(1)} * 16;
    }
    console::ConsoleDialogue dialogue(source, sink);
    std::string written;  // everything handed to the dialogue, in order

    for (std::size_t i = 0; i < operations; ++i) {
        const std::uint8_t op = knob(4 + i);
        const std::size_t takenBefore = sink.taken.size();
        const bool outputFailedBefore = dialogue.outputFailed();
        bool flushed = false;

        if (op % 8 < 5) {
            const bool refusable = dialogue.inputEnded() || dialogue.inputFailed();
            const int fetchesBefore = source.fetches;
            const std::size_t consumedBefore = source.delivered - dialogue.unreadInput().size();
            std::int32_t variable = 0x5EED;
            const bool stored = dialogue.readWhole(variable);
            const std::size_t consumed = source.delivered - dialogue.unreadInput().size();

            check(dialogue.unreadInput().size() <= source.delivered,
                  "nothing consumed that was not delivered");
            check(dialogue.unreadInput() == text.substr(consumed, source.delivered - consumed),
                  "the unread input is the source's own bytes, in order");
            if (refusable) {
                check(!stored && variable == 0x5EED, "a refused read stores nothing");
                check(dialogue.inputFailed(), "a refused read fails the input");
                check(source.fetches == fetchesBefore && consumed == consumedBefore,
                      "a refused read reads nothing");
                check(sink.taken.size() == takenBefore, "a refused read flushes nothing");
            } else {
                flushed = true;
                std::size_t start = consumedBefore;
                while (start < consumed && isWhiteSpace(text[start])) {
                    ++start;
                }
                if (!stored) {
                    check(variable == 0x5EED, "an unstored read leaves the variable");
                    check(dialogue.inputEnded() && dialogue.inputFailed(),
                          "the end before a number sets both flags");
                    check(start == consumed && source.delivered == text.size(), "only white space was left");
                } else if (dialogue.inputFailed()) {
                    check(variable == 0, "a token without a digit stores 0");
                    check(start == consumed, "a token without a digit goes back to the input");
                    checkNoNumber(text.substr(start));
                } else {
                    const std::string_view token = text.substr(start, consumed - start);
                    checkNumber(token, variable);
                    check(!dialogue.inputEnded() || consumed == text.size(),
                          "the input ends inside a number only at the end of the text");
                    check(dialogue.inputEnded() || consumed < text.size() ||
                              token.size() == console::ConsoleDialogue::TOKEN_LIMIT,
                          "a number that reaches the end of the text meets the end");
                }
            }
        } else if (op % 8 == 5) {
            std::string piece(op * 3u, static_cast<char>('a' + op % 26));
            dialogue.writeText(piece);
            written += piece;
        } else if (op % 8 == 6) {
            const auto value = static_cast<std::int32_t>(op * 2654435761u);
            dialogue.writeWhole(value);
            written += std::to_string(value);
        } else {
            dialogue.flush();
            flushed = true;
        }

        // Output: in order, at the flush points only, and nothing more once
        // the sink has failed.
        check(written.compare(0, sink.taken.size(), sink.taken) == 0, "output reaches the sink in order");
        if (outputFailedBefore) {
            check(sink.taken.size() == takenBefore, "nothing more after a failure");
        } else if (!dialogue.outputFailed()) {
            if (flushed) {
                check(sink.taken.size() == written.size(), "a flush point delivers everything pending");
            } else {
                check((sink.taken.size() - takenBefore) % console::ConsoleDialogue::BUFFER_SIZE == 0,
                      "between flush points only full buffers go out");
            }
            check(written.size() - sink.taken.size() < console::ConsoleDialogue::BUFFER_SIZE,
                  "never a full buffer pending");
        }
    }
    return 0;
}
