/* The failure count and the check macro of the ALSA converter tests. */
#ifndef VELMO_TESTS_ALSA_CHECK_H
#define VELMO_TESTS_ALSA_CHECK_H

#include <stdio.h>

static int failures;

/* Counts a failed condition and prints it with a message. */
#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            ++failures;                                                                            \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond);                             \
            fprintf(stderr, __VA_ARGS__);                                                          \
            fputc('\n', stderr);                                                                   \
        }                                                                                          \
    } while (0)

#endif
