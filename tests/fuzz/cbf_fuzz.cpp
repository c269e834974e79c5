// Fuzz target of the CBF reader: the input is the file; what reads is written
// back, so the writer sees every task the reader can make.
#include "api/kovra.h"
#include "api/kovracbf.h"
#include "api/kovrawcbf.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

struct discard : KVR::IO::AbstractWriter {
  explicit discard(sysenv *e) : AbstractWriter(e) {}
  uint64_t rawwrite(const void *, uint64_t n) override { return n; }
  void dispose() override {}
};

}  // namespace

int kovrafuzz_cbf(const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env) return 0;
  kvrtask_t task = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return 0;
  KVR::IO::StringReader in(std::string_view(reinterpret_cast<const char *>(data), size),
                           task->sys);
  if (kovracbf_readstream(task, &in) == KVR_RES_OK) {
    KVR_putintparam(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, 1);
    discard out(task->sys);
    kovrawcbf_writestream(task, &out);
  }
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_cbf(data, size);
}
#endif
