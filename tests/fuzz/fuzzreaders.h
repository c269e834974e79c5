// The file readers under fuzzing: one entry per reader, each feeding bytes to
// the reader through a memory stream. `make fuzz` builds one libFuzzer target
// per entry (fuzz_<name>, from <name>_fuzz.cpp); `make check` replays each
// reader's seeds (tests/fuzz/<name>/seeds) and every crash found so far
// (tests/fuzz/<name>/regressions). A new reader adds its <name>_fuzz.cpp, a
// line to kFuzzReaders below and its name to KOVRA_FUZZ_READERS in
// tests/fuzz/CMakeLists.txt.
#ifndef KOVRA_TESTS_FUZZ_FUZZREADERS_H
#define KOVRA_TESTS_FUZZ_FUZZREADERS_H

#include <cstddef>
#include <cstdint>

#include <kovra.h>

// Reads size bytes as a file of format (KVR_DATA_FORMAT_...) into a task that
// lives as long as the process, the integer parameter param (when not -1) set
// to value first, and writes back what was read.
void fuzzreaders_read(int32_t format, const uint8_t *data, size_t size, int32_t param,
                      int32_t value);

int fuzzmps_run(const uint8_t *data, size_t size);

struct fuzzreader {
  const char *name;
  int (*run)(const uint8_t *data, size_t size);
};

inline constexpr fuzzreader kFuzzReaders[] = {
    {"mps", fuzzmps_run},
};

#endif  // KOVRA_TESTS_FUZZ_FUZZREADERS_H
