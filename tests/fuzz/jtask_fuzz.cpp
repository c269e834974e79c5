// Fuzz target of the JSON task reader: the input is the document, read with
// KVR_readjsonstring into a fresh task. What reads is written back, and the
// written document must read again: the writer sees every task the reader
// can make, and the two agree.
#include <cstdlib>
#include <string>

#include "api/kovra.h"
#include "api/kovrawjson.h"
#include "cpub/gio.h"
#include "fuzzinputs.h"

namespace {

size_t appendtext(void *handle, const void *data, size_t n) {
  static_cast<std::string *>(handle)->append(static_cast<const char *>(data), n);
  return n;
}

}  // namespace

int kovrafuzz_jtask(const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env) return 0;
  kvrtask_t task = nullptr, again = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return 0;
  // The text ends at its first zero byte, as a host's string would.
  const std::string text(reinterpret_cast<const char *>(data), size);
  if (KVR_readjsonstring(task, text.c_str()) == KVR_RES_OK) {
    std::string written;
    KVR::IO::Writer out(task->sys, &written, appendtext, nullptr, nullptr);
    try {
      kovrawjson_writetask(task, &out);
    } catch (...) {
      std::abort();  // a task the reader made that the writer cannot write
    }
    if (KVR_makeemptytask(env, &again) == KVR_RES_OK &&
        KVR_readjsonstring(again, written.c_str()) != KVR_RES_OK)
      std::abort();  // a document of the writer that the reader refuses
    KVR_deletetask(&again);
  }
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_jtask(data, size);
}
#endif
