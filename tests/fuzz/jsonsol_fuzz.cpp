// Fuzz target of the JSON solution reader: the input is the document, read
// through a memory stream into a task with variables, constraints, a cone,
// matrix variables and ACCs.
#include <string_view>

#include "api/kovra.h"
#include "api/kovrarjson.h"
#include "cpub/stream.h"
#include "fuzzinputs.h"

namespace {

// The dimensions of the seeds: 3 variables, 2 constraints, a quadratic cone
// over the variables, matrix variables of dimensions 2 and 1, and ACCs of
// dimensions 2 and 0.
kvrtask_t jsonsolfuzz_maketask() {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK || KVR_makeemptytask(env, &task) != KVR_RES_OK)
    return nullptr;
  KVR_appendvars(task, 3);
  KVR_appendcons(task, 2);
  const int32_t members[] = {0, 1, 2}, dims[] = {2, 1};
  KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members);
  KVR_appendbarvars(task, 2, dims);
  KVR_appendafes(task, 2);
  int64_t dom = -1, zero = -1;
  KVR_appendrplusdomain(task, 2, &dom);
  KVR_appendrzerodomain(task, 0, &zero);
  KVR_appendaccseq(task, dom, 2, 0, nullptr);
  KVR_appendaccseq(task, zero, 0, 0, nullptr);
  return task;
}

}  // namespace

int kovrafuzz_jsonsol(const uint8_t *data, size_t size) {
  static kvrtask_t task = jsonsolfuzz_maketask();
  if (!task) return 0;
  jsonstring text{reinterpret_cast<const char *>(data), 0, size};
  stream *s = stream_create(task->sys, 4096, &text, kovrarjson_stringreadfunc, nullptr);
  if (!s) return 0;
  kovrarjson_readsolution(task, s);
  stream_destroy(s);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_jsonsol(data, size);
}
#endif
