// Fuzz target of the PTF reader: the input is the text of KVR_readptfstring.
#include "fuzzinputs.h"
#include "textreader.h"

int kovrafuzz_ptf(const uint8_t *data, size_t size) {
  return kovrafuzz::readtext(KVR_readptfstring, data, size);
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_ptf(data, size);
}
#endif
