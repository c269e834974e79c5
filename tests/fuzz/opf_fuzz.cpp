// Fuzz target of the OPF reader: the input, up to its first zero byte, is the
// text of KVR_readopfstring; what reads is written back as a task file, so
// that the task's stores see every problem the reader can make.
#include <string>

#include "api/kovra.h"
#include "api/kovrawtask.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

struct opfdiscard : KVR::IO::AbstractWriter {
  explicit opfdiscard(sysenv *e) : AbstractWriter(e) {}
  uint64_t rawwrite(const void *, uint64_t n) override { return n; }
  void dispose() override {}
};

}  // namespace

int kovrafuzz_opf(const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env) return 0;
  kvrtask_t task = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  if (KVR_readopfstring(task, text.c_str()) == KVR_RES_OK) {
    opfdiscard out(task->sys);
    kovrawtask_writedata(task, out);
  }
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_opf(data, size);
}
#endif
