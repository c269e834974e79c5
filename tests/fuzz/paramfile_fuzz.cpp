// Fuzz target of the parameter-file reader: the input is the file.
#include <cstdio>

#include "api/kovra.h"
#include "api/kovraparfile.h"
#include "fuzzinputs.h"

int kovrafuzz_paramfile(const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env || size == 0) return 0;
  // Parameters read from one input must not shape the next: a fresh task.
  kvrtask_t task = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return 0;
  if (FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "r")) {
    kovraparfile_read(task, file);
    std::fclose(file);
  }
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_paramfile(data, size);
}
#endif
