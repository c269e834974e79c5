// Fuzz target of the MPS reader: the input is the file, read through a memory
// stream in each of the three dialects; what was read is written back.
#include <initializer_list>
#include <string_view>

#include "api/kovra.h"
#include "api/kovraio.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

size_t KVR_CALL mpsfuzz_discard(void *, const void *, size_t n) { return n; }

}  // namespace

int kovrafuzz_mps(const uint8_t *data, size_t size) {
  // One task for every input: each read empties it first.
  static kvrtask_t task = [] {
    kvrenv_t env = nullptr;
    kvrtask_t t = nullptr;
    if (KVR_makeenv(&env, nullptr) == KVR_RES_OK) KVR_maketask(env, 0, 0, &t);
    return t;
  }();
  if (!task) return 0;
  for (int32_t dialect : {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_RELAXED, KVR_MPS_FORMAT_FREE}) {
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, dialect);
    KVR::IO::StringReader reader(std::string_view(reinterpret_cast<const char *>(data), size),
                                 task->sys);
    if (kovraio_readdispatch(task, &reader, KVR_DATA_FORMAT_MPS) == KVR_RES_OK)
      KVR_writedatahandle(task, mpsfuzz_discard, nullptr, KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE);
  }
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_mps(data, size);
}
#endif
