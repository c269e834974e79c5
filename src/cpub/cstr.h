// C-string helpers.
#ifndef KOVRA_CPUB_CSTR_H
#define KOVRA_CPUB_CSTR_H

#include <cstddef>
#include <cstdint>

// Formats a byte count: with the flag set as "G:M:K:B", otherwise as a decimal number.
void cstr_formatbytes(int32_t flag, size_t size, char *buffer, uint64_t n);

#endif  // KOVRA_CPUB_CSTR_H
