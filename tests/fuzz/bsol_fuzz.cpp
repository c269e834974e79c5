// Fuzz target of the binary solution file reader: the input is the file, read
// through a memory stream into a task with variables, constraints, a cone, a
// matrix variable and an ACC, once without and once with the statuses stored.
#include <cstdio>
#include <string_view>

#include "api/kovra.h"
#include "api/kovrabtf.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"
#include "solutiontask.h"

int kovrafuzz_bsol(const uint8_t *data, size_t size) {
  static kvrtask_t task = kovrafuzz_solutiontask();
  if (!task) return 0;
  for (bool storestatus : {false, true}) {
    KVR::IO::StringReader source(std::string_view(reinterpret_cast<const char *>(data), size),
                                 task->sys);
    try {
      KVR::IO::BufferedReader reader(&source, 4096);
      kovrabtf_readsolution(task, &reader, storestatus);
    } catch (...) {
      kovrabtf_caughtcode(task, "tests/fuzz/bsol_fuzz", __LINE__);
    }
  }
  std::fflush(stdout);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_bsol(data, size);
}
#endif
