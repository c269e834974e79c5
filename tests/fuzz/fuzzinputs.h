// Entry points of the file-reader fuzz targets: each feeds one input to a
// reader through a memory stream and answers 0. The libFuzzer programs call
// them from LLVMFuzzerTestOneInput; the replay test calls them on the seeds
// and on every input that once failed.
#ifndef KOVRA_TESTS_FUZZ_FUZZINPUTS_H
#define KOVRA_TESTS_FUZZ_FUZZINPUTS_H

#include <cstddef>
#include <cstdint>

int kovrafuzz_paramfile(const uint8_t *data, size_t size);
int kovrafuzz_solfile(const uint8_t *data, size_t size);
int kovrafuzz_mps(const uint8_t *data, size_t size);
int kovrafuzz_cbf(const uint8_t *data, size_t size);
int kovrafuzz_lp(const uint8_t *data, size_t size);
int kovrafuzz_bsol(const uint8_t *data, size_t size);
int kovrafuzz_solverresult(const uint8_t *data, size_t size);
int kovrafuzz_jsonsol(const uint8_t *data, size_t size);
int kovrafuzz_task(const uint8_t *data, size_t size);
int kovrafuzz_jtask(const uint8_t *data, size_t size);
int kovrafuzz_http(const uint8_t *data, size_t size);
int kovrafuzz_ptf(const uint8_t *data, size_t size);

#endif  // KOVRA_TESTS_FUZZ_FUZZINPUTS_H
