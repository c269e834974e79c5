// Fuzz target of the OPF reader: the input is the text of KVR_readopfstring.
#include "fuzzinputs.h"
#include "textreader.h"

int kovrafuzz_opf(const uint8_t *data, size_t size) {
  return kovrafuzz::readtext(KVR_readopfstring, data, size);
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_opf(data, size);
}
#endif
