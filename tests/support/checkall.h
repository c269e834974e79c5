// Size of the exhaustive sweeps. `make check` runs them at a size that takes
// seconds; `make check-all` (KOVRA_CHECK_ALL set) at their full size.
//
//   const int count = checkall_size(20000, 1000000);
#ifndef KOVRA_TESTS_SUPPORT_CHECKALL_H
#define KOVRA_TESTS_SUPPORT_CHECKALL_H

#include <cstdint>
#include <cstdlib>

inline bool checkall() {
  const char *v = std::getenv("KOVRA_CHECK_ALL");
  return v && *v && *v != '0';
}

inline int64_t checkall_size(int64_t quick, int64_t full) { return checkall() ? full : quick; }

#endif  // KOVRA_TESTS_SUPPORT_CHECKALL_H
