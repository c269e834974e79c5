// Fuzz target of the LP reader: the input is the file; what reads is written
// back, so the writer sees every task the reader can make.
#include "api/kovra.h"
#include "api/kovrarlp.h"
#include "api/kovrawlp.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

struct lpdiscard : KVR::IO::AbstractWriter {
  explicit lpdiscard(sysenv *e) : AbstractWriter(e) {}
  uint64_t rawwrite(const void *, uint64_t n) override { return n; }
  void dispose() override {}
};

}  // namespace

int kovrafuzz_lp(const uint8_t *data, size_t size) {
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
  if (kovrarlp_read(task, &in) == KVR_RES_OK) {
    lpdiscard out(task->sys);
    kovrawlp_write(task, 0, &out);
  }
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_lp(data, size);
}
#endif
