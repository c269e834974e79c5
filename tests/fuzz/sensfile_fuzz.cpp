// Fuzz target of the sensitivity file reader: the input is the
// file, parsed against a task with named constraints and variables of every
// bound key.
#include <string>

#include "api/kovra.h"
#include "api/kovrasenrep.h"
#include "fuzzinputs.h"

int kovrafuzz_sensfile(const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env) return 0;
  kvrtask_t task = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return 0;
  const int32_t keys[] = {KVR_BK_LO, KVR_BK_UP, KVR_BK_RA, KVR_BK_FX, KVR_BK_FR};
  KVR_appendcons(task, 5);
  KVR_appendvars(task, 5);
  for (int32_t k = 0; k < 5; ++k) {
    KVR_putconbound(task, k, keys[k], -1, 1);
    KVR_putvarbound(task, k, keys[k], -1, 1);
  }
  KVR_putconname(task, 0, "c0");
  KVR_putconname(task, 1, "row one");
  KVR_putvarname(task, 0, "x0");
  KVR_putvarname(task, 2, "y");
  std::string text(reinterpret_cast<const char *>(data), size);
  for (char &c : text)
    if (c == '\r') c = ' ';
  kovrasenrep_items items;
  kovrasenrep_parse(task, text.c_str(), text.size(), &items);
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_sensfile(data, size);
}
#endif
