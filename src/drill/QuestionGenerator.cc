/*
 * Reads the calendar clock; seconds past 2^31-1 wrap to negative.
 */
#include "drill/QuestionGenerator.h"

#include <ctime>

namespace drill {

std::int32_t CalendarClock::seconds() {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
}

}  // namespace drill
