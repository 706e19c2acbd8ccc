// The oracle's verdict in a fuzz target: a broken expectation is a crash
// that libFuzzer keeps as an artifact, with the reason printed first.
#ifndef QV715_FUZZ_CHECK_H
#define QV715_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "fuzz oracle: %s:%d: %s: ", __FILE__, __LINE__, #condition);                \
            std::fprintf(stderr, __VA_ARGS__);                                                               \
            std::fprintf(stderr, "\n");                                                                      \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

#endif
