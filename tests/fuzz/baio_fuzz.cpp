// Fuzz target of the binary archive reader: the input is the archive; every
// entry and value is walked, the values read through in small pieces and,
// for the byte types, once as text.
#include <string>
#include <string_view>

#include "cpub/baio.h"
#include "cpub/gio.h"
#include "cpub/sysenv.h"
#include "fuzzinputs.h"

int kovrafuzz_baio(const uint8_t *data, size_t size) {
  static sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!sys) return 0;
  KVR::IO::StringReader source(std::string_view(reinterpret_cast<const char *>(data), size), sys);
  try {
    KVR::IO::BufferedReader buffered(&source, 512);
    KVR::baio::Reader reader(&buffered);
    unsigned char piece[24];
    std::string text;
    int values = 0;
    for (reader.nextentry(); !reader.ended; reader.nextentry()) {
      while (int type = reader.nextvalue()) {
        // Every other byte value is taken whole as text, the rest in pieces.
        int code = type & 255;
        if ((code == 1 || code == 2) && (++values & 1)) {
          text.clear();
          reader.readvaluetostring(text);
        } else {
          while (reader.read(piece, sizeof piece) > 0) {
          }
        }
      }
    }
  } catch (const KVR::IO::Error &) {
  } catch (const std::bad_alloc &) {
  }
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_baio(data, size);
}
#endif
