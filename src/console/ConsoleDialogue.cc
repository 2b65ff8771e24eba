#include "console/ConsoleDialogue.h"

#include "console/RealFormat.h"

namespace console {
namespace {

// Tab, line feed, vertical tab, form feed, carriage return and blank.
bool isWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of `c` as a digit of `base`, or -1 when it is none. Bytes above
// 127 are no digit of any base.
int digitValue(int c, int base) {
    if (c >= '0' && c <= '9') {
        const int value = c - '0';
        return value < base ? value : -1;
    }
    if (base == 16) {
        const int lower = c | 0x20;  // folds A-F onto a-f and nothing else onto them
        if (lower >= 'a' && lower <= 'f') {
            return lower - 'a' + 10;
        }
    }
    return -1;
}

constexpr std::uint64_t LARGEST_WHOLE = 2147483647;  // 2^31 - 1
constexpr std::size_t LONGEST_WHOLE_TEXT = 11;       // "-2147483648"

// Writes `value` in decimal at `text` and returns the number of characters.
std::size_t formatWhole(std::int32_t value, char* text) {
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::size_t length = value < 0 ? 2 : 1;
    for (std::uint32_t bound = 10; magnitude >= bound; bound *= 10) {
        ++length;
        if (bound == 1000000000) {
            break;  // ten digits at most; the next bound would not fit
        }
    }
    if (value < 0) {
        text[0] = '-';
    }
    char* digit = text + length;
    do {
        *--digit = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    return length;
}

}  // namespace

void ConsoleDialogue::writeWhole(std::int32_t value) {
    // Three whole numbers go out with every question: when they fit, their
    // characters go straight into the buffer instead of through a copy.
    if (BUFFER_SIZE - pendingOutput_ > LONGEST_WHOLE_TEXT && !outputFailed_) {
        pendingOutput_ += formatWhole(value, outputBuffer_ + pendingOutput_);
        return;
    }
    appendWholeThroughCopy(value);
}

void ConsoleDialogue::appendWholeThroughCopy(std::int32_t value) {
    char text[LONGEST_WHOLE_TEXT];
    append(text, formatWhole(value, text));
}

void ConsoleDialogue::writeReal(float value) {
    char text[REAL_TEXT_CAPACITY];
    append(text, formatReal(value, text));
}

void ConsoleDialogue::appendFillingBuffer(const char* bytes, std::size_t size) {
    while (size != 0 && !outputFailed_) {
        const std::size_t room = BUFFER_SIZE - pendingOutput_;
        const std::size_t taken = size < room ? size : room;
        std::memcpy(outputBuffer_ + pendingOutput_, bytes, taken);
        pendingOutput_ += taken;
        bytes += taken;
        size -= taken;
        if (pendingOutput_ == BUFFER_SIZE) {
            flush();
        }
    }
}

void ConsoleDialogue::flush() {
    if (outputFailed_) {
        return;
    }
    std::size_t delivered = 0;
    while (delivered < pendingOutput_) {
        const std::size_t taken = output_.deliver(outputBuffer_ + delivered, pendingOutput_ - delivered);
        if (taken == 0) {
            outputFailed_ = true;
            break;
        }
        delivered += taken;
    }
    // What a failing sink did not take stays pending, in order.
    pendingOutput_ -= delivered;
    if (pendingOutput_ != 0) {
        std::memmove(outputBuffer_, outputBuffer_ + delivered, pendingOutput_);
    }
}

void ConsoleDialogue::awaitLineBreak() {
    flush();
    inputNext_ = inputLimit_;
    while (!outputFailed_ && fetchBlock()) {
        const bool lineBreak = unreadInput().find('\n') != std::string_view::npos;
        inputNext_ = inputLimit_;
        if (lineBreak) {
            return;
        }
    }
}

bool ConsoleDialogue::fetchBlock() {
    const std::size_t fetched = input_.fetch(inputBuffer_ + GIVE_BACK_ROOM, BUFFER_SIZE);
    inputNext_ = GIVE_BACK_ROOM;
    inputLimit_ = GIVE_BACK_ROOM + (fetched <= BUFFER_SIZE ? fetched : 0);
    return inputLimit_ != GIVE_BACK_ROOM;
}

bool ConsoleDialogue::readWhole(std::int32_t& variable) {
    if (!inputGood()) {
        inputFailed_ = true;
        return false;
    }
    flush();

    int c = current();
    while (c != END && isWhiteSpace(c)) {
        ++inputNext_;
        c = current();
    }
    if (c == END) {
        inputEnded_ = true;
        inputFailed_ = true;
        return false;
    }

    int accepted = 0;
    int digits = 0;
    int base = 10;  // decimal until a leading 0 decides otherwise
    bool baseDecided = false;
    int prefixPlace = 1;  // where a leading 0 stands: after the sign, if any
    bool negative = false;
    std::uint64_t magnitude = 0;  // 15 hexadecimal digits still fit
    while (accepted < TOKEN_LIMIT) {
        c = current();
        if (c == END) {
            inputEnded_ = true;
            break;
        }
        if (accepted == 0 && (c == '+' || c == '-')) {
            negative = c == '-';
            prefixPlace = 2;
        } else {
            if (!baseDecided && accepted == prefixPlace && token_[accepted - 1] == '0') {
                baseDecided = true;
                if (c == 'x' || c == 'X') {
                    base = 16;
                    digits = 0;  // the 0 of 0x is a prefix, not a digit
                    token_[accepted++] = static_cast<char>(c);
                    ++inputNext_;
                    continue;
                }
                base = 8;
            }
            const int value = digitValue(c, base);
            if (value < 0) {
                break;  // c ends the token and stays in the input
            }
            magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(value);
            ++digits;
        }
        token_[accepted++] = static_cast<char>(c);
        ++inputNext_;
    }

    if (digits == 0) {
        inputFailed_ = true;
        // Put the characters back, the last one first. They may have come
        // from the previous block, hence the room kept in front of it.
        while (accepted > 0) {
            inputBuffer_[--inputNext_] = token_[--accepted];
        }
        variable = 0;
        return true;
    }
    if (negative) {
        variable = magnitude > LARGEST_WHOLE ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
    } else {
        variable = magnitude > LARGEST_WHOLE ? INT32_MAX : static_cast<std::int32_t>(magnitude);
    }
    return true;
}

}  // namespace console
