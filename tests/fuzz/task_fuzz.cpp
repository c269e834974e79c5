// Fuzz target of the binary task file reader: the input is the archive, read
// through the stream path of KVR_readdatacb into a fresh task; what reads is
// written back, so the writer sees every task the reader can make.
#include <algorithm>
#include <cstring>

#include "api/kovra.h"
#include "api/kovrawtask.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

struct discard : KVR::IO::AbstractWriter {
  explicit discard(sysenv *e) : AbstractWriter(e) {}
  uint64_t rawwrite(const void *, uint64_t n) override { return n; }
  void dispose() override {}
};

struct input {
  const uint8_t *data;
  size_t size, at;
};

size_t readinput(void *handle, void *buffer, size_t n) {
  auto *in = static_cast<input *>(handle);
  n = std::min(n, in->size - in->at);
  std::memcpy(buffer, in->data + in->at, n);
  in->at += n;
  return n;
}

}  // namespace

int kovrafuzz_task(const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env) return 0;
  kvrtask_t task = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return 0;
  input in{data, size, 0};
  if (KVR_readdatacb(task, readinput, &in, KVR_DATA_FORMAT_TASK, KVR_COMPRESS_NONE, "fuzz.task") ==
      KVR_RES_OK) {
    discard out(task->sys);
    kovrawtask_writedata(task, out);
  }
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_task(data, size);
}
#endif
