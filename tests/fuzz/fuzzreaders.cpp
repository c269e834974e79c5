/*
 * Reads the bytes through a memory stream into one task kept across calls and, only when the read
 * succeeds, writes that task back in the same format to a callback that drops the output.
 */
#include "fuzzreaders.h"

#include "api/kovra.h"
#include "api/kovraio.h"
#include "cpub/gio.h"

namespace {

struct fuzztask {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  fuzztask() {
    KVR_makeenv(&env, nullptr);
    KVR_maketask(env, 0, 0, &task);
  }
  // The task goes before the environment it was made in.
  ~fuzztask() {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
};

size_t KVR_CALL discard(void *, const void *, size_t n) { return n; }

}  // namespace

void fuzzreaders_read(int32_t format, const uint8_t *data, size_t size, int32_t param,
                      int32_t value) {
  static fuzztask t;
  if (!t.task) return;
  if (param >= 0) KVR_putintparam(t.task, param, value);
  KVR::IO::StringReader reader(std::string_view(reinterpret_cast<const char *>(data), size),
                               t.task->sys);
  if (kovraio_readdispatch(t.task, &reader, format) == KVR_RES_OK)
    KVR_writedatahandle(t.task, discard, nullptr, format, KVR_COMPRESS_NONE);
}
