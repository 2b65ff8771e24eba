/* A clock that stands still, for the checks that compare whole transcripts:
 * preloaded into the program, it answers every reading of the calendar
 * clock with the second given in FROZEN_CLOCK (seconds since 1970-01-01
 * 00:00:00 UTC, possibly negative), and the fraction 0.
 *
 *   FROZEN_CLOCK=1767225600 LD_PRELOAD=.../libfrozen-clock.so program
 *
 * It makes no system call, opens nothing and leaves nothing behind, so it
 * works in a confined process and after any number of runs. Without
 * FROZEN_CLOCK, or with a value that is not a whole number, it hands every
 * reading to the C library as if it were not there. Other clocks than the
 * calendar clock always go to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static int frozen;
static time_t frozen_second;

__attribute__((constructor)) static void read_frozen_second(void) {
    const char *text = getenv("FROZEN_CLOCK");
    if (text == NULL || *text == '\0') return;
    char *end;
    errno = 0;
    long long second = strtoll(text, &end, 10);
    if (*end != '\0' || errno != 0) return;
    frozen_second = (time_t)second;
    frozen = 1;
}

static int is_calendar_clock(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

time_t time(time_t *reading) {
    time_t now;
    if (frozen) {
        now = frozen_second;
    } else {
        time_t (*real)(time_t *) = (time_t(*)(time_t *))dlsym(RTLD_NEXT, "time");
        now = real(NULL);
    }
    if (reading != NULL) *reading = now;
    return now;
}

int clock_gettime(clockid_t clock, struct timespec *reading) {
    if (frozen && is_calendar_clock(clock)) {
        reading->tv_sec = frozen_second;
        reading->tv_nsec = 0;
        return 0;
    }
    int (*real)(clockid_t, struct timespec *) =
        (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
    return real(clock, reading);
}

int gettimeofday(struct timeval *restrict reading, void *restrict zone) {
    if (frozen) {
        reading->tv_sec = frozen_second;
        reading->tv_usec = 0;
        return 0;
    }
    int (*real)(struct timeval *restrict, void *restrict) =
        (int (*)(struct timeval *restrict, void *restrict))dlsym(RTLD_NEXT, "gettimeofday");
    return real(reading, zone);
}
