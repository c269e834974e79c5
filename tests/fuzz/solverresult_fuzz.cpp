// Fuzz target of the solver-result archive reader: the input is the archive,
// read through a memory stream into a task with variables, constraints, a
// cone, a matrix variable and an ACC, once storing the statuses and once not.
#include <string_view>

#include "api/kovra.h"
#include "api/kovrabtf.h"
#include "api/kovrartask.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

// The dimensions of the seeds: 3 variables, 2 constraints, a quadratic cone
// over the variables, a 2 x 2 matrix variable and an ACC of dimension 2.
kvrtask_t solverresultfuzz_maketask() {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK || KVR_makeemptytask(env, &task) != KVR_RES_OK)
    return nullptr;
  KVR_appendvars(task, 3);
  KVR_appendcons(task, 2);
  const int32_t members[] = {0, 1, 2}, dims[] = {2};
  KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members);
  KVR_appendbarvars(task, 1, dims);
  KVR_appendafes(task, 2);
  int64_t dom = -1;
  KVR_appendrplusdomain(task, 2, &dom);
  KVR_appendaccseq(task, dom, 2, 0, nullptr);
  return task;
}

}  // namespace

int kovrafuzz_solverresult(const uint8_t *data, size_t size) {
  static kvrtask_t task = solverresultfuzz_maketask();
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
