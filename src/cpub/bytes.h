// Byte masks: arrays of bytes set, cleared and tested through int32 index lists.
#ifndef KOVRA_CPUB_BYTES_H
#define KOVRA_CPUB_BYTES_H

#include <cstdint>

// With anyflag: 1 when any of the n bytes is nonzero; without: 1 when all are.
int32_t bytes_test(int32_t n, int32_t anyflag, const uint8_t *bytes);
void bytes_swap(uint8_t *bytes, int32_t i, int32_t j);
// bytes[indices[k]] = value for k < n, or the first n bytes without a list.
void bytes_setlisted(int32_t n, uint8_t value, uint8_t *bytes, const int32_t *indices);
void bytes_clearlisted(int32_t n, uint8_t *bytes, const int32_t *indices);
// Clears the listed bytes when the list is short against the size, else all of them.
void bytes_clearmask(int32_t size, uint8_t *bytes, int32_t count, const int32_t *indices);

#endif  // KOVRA_CPUB_BYTES_H
