// The program's only channel to the player: buffered writing of texts and
// numbers to the output, and reading of signed whole numbers from the input.
//
// Output collects in a 512-byte buffer and reaches the sink only at three
// points: at the start of every read that is accepted (so a prompt without a
// line break is visible before the program waits), whenever the buffer is
// full, and when the owner calls flush() at the end of the program.
//
// Input is fetched a block at a time and consumed byte by byte. The number
// syntax is the console's own: optional sign, a leading 0 makes the number
// octal and 0x or 0X hexadecimal, at most TOKEN_LIMIT characters per number,
// and values beyond the signed 32-bit range are clamped to its nearest bound.
// Nothing is allocated after construction and nothing is ever reported as an
// error: three flags record what happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/ByteStream.h"

namespace console {

class ConsoleDialogue {
public:
    static constexpr std::size_t BUFFER_SIZE = 512;
    // Characters of one number token: sign, base prefix and digits together.
    static constexpr int TOKEN_LIMIT = 15;

    ConsoleDialogue(ByteSource& input, ByteSink& output) : input_(input), output_(output) {}
    ConsoleDialogue(const ConsoleDialogue&) = delete;
    ConsoleDialogue& operator=(const ConsoleDialogue&) = delete;

    // Appends the bytes of `text` unchanged. Does nothing once the output
    // has failed.
    void writeText(std::string_view text) { append(text.data(), text.size()); }

    // Appends `value` in decimal, with a minus sign when negative.
    void writeWhole(std::int32_t value);

    // Appends `value` in general notation with 6 significant digits: cut to
    // 6 digits with the sixth rounded up when the first digit cut off is 5
    // or more, fixed form for decimal exponents -4 to 5, exponent form
    // otherwise, trailing zeros and a bare decimal point dropped.
    void writeReal(float value);

    // Reads one number into `variable`. Returns whether it stored anything:
    //  - true with the number's value (clamped) when a token held a digit;
    //    the character that ended the token stays in the input, and when the
    //    input ended inside the number, inputEnded() is set;
    //  - true with 0 when the next token holds no digit; inputFailed() is set
    //    and the token's characters go back to the input;
    //  - false, `variable` untouched, when the input ends before any
    //    character other than white space (inputEnded() and inputFailed()
    //    are set), or when the read is refused because either flag was
    //    already set (inputFailed() is set; nothing is flushed or consumed).
    // An accepted read flushes the pending output before it can wait.
    bool readWhole(std::int32_t& variable);

    // Once the dialogue is over, waits for one more press of Enter: passes
    // the pending output to the sink, then fetches fresh blocks until one
    // holds a line break or the source gives nothing. The input fetched
    // before is dropped and the input flags are not looked at, so neither
    // what was typed before nor an end of input that ended the dialogue
    // answers the wait. No wait when the output has failed: the player
    // never saw what it would be for.
    void awaitLineBreak();

    // Passes the pending output to the sink. A sink that takes part of the
    // bytes is handed the rest again; a sink that fails sets outputFailed()
    // and the bytes it did not take stay pending. Makes no call to the sink
    // when nothing is pending or the output has already failed.
    void flush();

    bool outputFailed() const { return outputFailed_; }
    bool inputEnded() const { return inputEnded_; }
    bool inputFailed() const { return inputFailed_; }
    // Whether a read could still take a number: neither flag is set, and
    // once one is, every later read is refused.
    bool inputGood() const { return !inputEnded_ && !inputFailed_; }

    // The fetched input not yet consumed: what the next read would look at
    // first, before fetching more.
    std::string_view unreadInput() const { return {inputBuffer_ + inputNext_, inputLimit_ - inputNext_}; }

private:
    // A token without a digit is at most a sign, a 0 and an x: that much
    // room is kept in front of every fetched block so the characters can be
    // put back even when they came from the previous block.
    static constexpr std::size_t GIVE_BACK_ROOM = 3;
    static constexpr int END = -1;

    void append(const char* bytes, std::size_t size) {
        // A write that leaves room in the buffer is the common case: one copy.
        if (size < BUFFER_SIZE - pendingOutput_ && !outputFailed_) {
            std::memcpy(outputBuffer_ + pendingOutput_, bytes, size);
            pendingOutput_ += size;
            return;
        }
        appendFillingBuffer(bytes, size);
    }
    void appendFillingBuffer(const char* bytes, std::size_t size);
    // The rare writeWhole that does not fit before the buffer fills. Out of
    // line, so that the common one has no array on the stack and so no
    // stack protector's check.
    [[gnu::noinline]] void appendWholeThroughCopy(std::int32_t value);

    // The current input character as 0..255, or END once the input has
    // nothing more to give. Fetches a block when the buffer is used up.
    int current() {
        if (inputNext_ == inputLimit_ && !fetchBlock()) {
            return END;
        }
        return static_cast<unsigned char>(inputBuffer_[inputNext_]);
    }
    bool fetchBlock();

    ByteSource& input_;
    ByteSink& output_;

    char outputBuffer_[BUFFER_SIZE];
    std::size_t pendingOutput_ = 0;
    bool outputFailed_ = false;

    char inputBuffer_[GIVE_BACK_ROOM + BUFFER_SIZE];
    std::size_t inputNext_ = GIVE_BACK_ROOM;   // next character to consume
    std::size_t inputLimit_ = GIVE_BACK_ROOM;  // one past the last fetched
    bool inputEnded_ = false;
    bool inputFailed_ = false;
    // The characters of the token being read, to give back when it holds
    // no digit. A member rather than a local array, which would cost every
    // read a stack protector's check.
    char token_[TOKEN_LIMIT];
};

}  // namespace console
