// Zero-terminated strings of 32-bit code points, and the names of the
// memory-access kinds counted by the work clock.
#ifndef KOVRA_CPUB_STRENV_H
#define KOVRA_CPUB_STRENV_H

#include <cstdint>

struct sysenv;

uint64_t strenv_wcslen(const int32_t *s);
void strenv_free(sysenv *sys, int32_t **s);
// Each byte of a 7-bit text becomes one code point; NULL gives the empty string.
void strenv_dupfromchar(sysenv *sys, int32_t **result, const char *text);
void strenv_dup(sysenv *sys, int32_t **result, const int32_t *s);

// 1 "MEMRANDOM", 2 "MEMSTRIDED", 3 "UNKNOWN", 4 "EXCLUDED", otherwise "??".
const char *memkind_name(int32_t kind);

#endif  // KOVRA_CPUB_STRENV_H
