// The process's environment, read with plain loops rather than the C
// library's getenv and string functions: it is read once, before anything
// else, and every C library function the program uses is one more symbol
// for the loader to bind at start.
#pragma once

#include <unistd.h>

namespace console {

// What follows `prefix` at the start of `text`, or null when `text` does
// not start with it.
inline const char* afterPrefix(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text != *prefix) {
            return nullptr;
        }
    }
    return text;
}

// The value of the environment variable that `nameAndEquals` ("NAME=")
// starts, or null when it is not set.
inline const char* environmentValue(const char* nameAndEquals) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (const char* value = afterPrefix(*entry, nameAndEquals)) {
            return value;
        }
    }
    return nullptr;
}

}  // namespace console
