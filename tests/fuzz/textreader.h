// The fuzz targets of the string readers: the input, up to its first zero
// byte, is the text; what reads is written back as a task file, so that the
// task's stores see every problem the reader can make.
#ifndef KOVRA_TESTS_FUZZ_TEXTREADER_H
#define KOVRA_TESTS_FUZZ_TEXTREADER_H

#include <string>

#include "api/kovra.h"
#include "api/kovrawtask.h"
#include "cpub/gio.h"

namespace kovrafuzz {

struct discardwriter : KVR::IO::AbstractWriter {
  explicit discardwriter(sysenv *e) : AbstractWriter(e) {}
  uint64_t rawwrite(const void *, uint64_t n) override { return n; }
  void dispose() override {}
};

inline int readtext(KVRrescode_enum (*read)(kvrtask_t, const char *), const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env) return 0;
  kvrtask_t task = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  if (read(task, text.c_str()) == KVR_RES_OK) {
    discardwriter out(task->sys);
    kovrawtask_writedata(task, out);
  }
  KVR_deletetask(&task);
  return 0;
}

}  // namespace kovrafuzz

#endif  // KOVRA_TESTS_FUZZ_TEXTREADER_H
