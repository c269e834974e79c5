// Fuzz target of the binary solution file reader: the input is the file, read
// through a memory stream into a task with variables, constraints, a cone, a
// matrix variable and an ACC, once without and once with the statuses stored.
#include <cstdio>
#include <string_view>

#include "api/kovra.h"
#include "api/kovrabtf.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

// The dimensions of the seeds: 3 variables, 2 constraints, a quadratic cone
// over the variables, a 2 x 2 matrix variable and an ACC of dimension 2.
kvrtask_t bsolfuzz_maketask() {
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

int kovrafuzz_bsol(const uint8_t *data, size_t size) {
  static kvrtask_t task = bsolfuzz_maketask();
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
