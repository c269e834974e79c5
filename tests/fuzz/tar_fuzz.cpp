// Fuzz target of the tar container reader: the input is the archive; members
// are read through in turn, alternately read to their end and skipped.
#include <string_view>

#include "cpub/gio.h"
#include "cpub/sysenv.h"
#include "cpub/tarfile.h"
#include "fuzzinputs.h"

int kovrafuzz_tar(const uint8_t *data, size_t size) {
  static sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!sys) return 0;
  KVR::IO::StringReader source(std::string_view(reinterpret_cast<const char *>(data), size), sys);
  try {
    KVR::tarfile::TarReader reader(&source);
    unsigned char piece[700];
    bool skip = false;
    while (reader.nextentry(skip)) {
      skip = !skip;
      if (skip) continue;
      while (reader.read(piece, sizeof piece) > 0) {
      }
    }
  } catch (const KVR::IO::Error &) {
  } catch (const KVR::tarfile::TarEntryIncomplete &) {
  } catch (const std::bad_alloc &) {
  }
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_tar(data, size);
}
#endif
