// Fuzz target of the MPS reader: every input is read in the three dialects.
#include "fuzzreaders.h"

#include <initializer_list>

int fuzzmps_run(const uint8_t *data, size_t size) {
  for (int32_t dialect : {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_RELAXED, KVR_MPS_FORMAT_FREE})
    fuzzreaders_read(KVR_DATA_FORMAT_MPS, data, size, KVR_IPAR_READ_MPS_FORMAT, dialect);
  return 0;
}

#ifdef KOVRA_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzzmps_run(data, size);
}
#endif
