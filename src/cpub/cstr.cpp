#include "cpub/cstr.h"

#include <cstdio>

void cstr_formatbytes(int32_t flag, size_t size, char *buffer, uint64_t n) {
  if (flag)
    std::snprintf(buffer, size, "%zu:%zu:%zu:%zu", static_cast<size_t>(n >> 30),
                  static_cast<size_t>((n >> 20) % 1024), static_cast<size_t>((n >> 10) % 1024),
                  static_cast<size_t>(n % 1024));
  else
    std::snprintf(buffer, size, "%zu", static_cast<size_t>(n));
}
