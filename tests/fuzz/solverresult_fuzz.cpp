// Fuzz target of the solver-result archive reader: the input is the archive,
// read through a memory stream into a task with variables, constraints, a
// cone, a matrix variable and an ACC, once storing the statuses and once not.
#include <string_view>

#include "api/kovra.h"
#include "api/kovrabtf.h"
#include "api/kovrartask.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"
#include "solutiontask.h"

int kovrafuzz_solverresult(const uint8_t *data, size_t size) {
  static kvrtask_t task = kovrafuzz_solutiontask();
  if (!task) return 0;
  for (int32_t flags : {0, kovrartask_nostatus}) {
    KVR::IO::StringReader source(std::string_view(reinterpret_cast<const char *>(data), size),
                                 task->sys);
    try {
      kovrartask_readsolverresult(task, flags, source);
    } catch (...) {
      kovrabtf_caughtcode(task, "tests/fuzz/solverresult_fuzz", __LINE__);
    }
  }
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_solverresult(data, size);
}
#endif
