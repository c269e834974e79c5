// Entry points of the file-reader fuzz targets: each feeds one input to a
// reader through a memory stream and answers 0. The libFuzzer programs call
// them from LLVMFuzzerTestOneInput; the replay test and the release replay
// program call them on the seeds and on every input that once failed.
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
int kovrafuzz_baio(const uint8_t *data, size_t size);
int kovrafuzz_tar(const uint8_t *data, size_t size);
int kovrafuzz_opf(const uint8_t *data, size_t size);
int kovrafuzz_remote(const uint8_t *data, size_t size);
int kovrafuzz_sensfile(const uint8_t *data, size_t size);

// Every target by the name of its folder under tests/fuzz.
struct kovrafuzz_target {
  const char *name;
  int (*run)(const uint8_t *data, size_t size);
};
inline constexpr kovrafuzz_target kovrafuzz_targets[] = {
    {"paramfile", kovrafuzz_paramfile},       {"solfile", kovrafuzz_solfile},
    {"mps", kovrafuzz_mps},                   {"cbf", kovrafuzz_cbf},
    {"lp", kovrafuzz_lp},                     {"bsol", kovrafuzz_bsol},
    {"solverresult", kovrafuzz_solverresult}, {"jsonsol", kovrafuzz_jsonsol},
    {"task", kovrafuzz_task},                 {"jtask", kovrafuzz_jtask},
    {"http", kovrafuzz_http},                 {"ptf", kovrafuzz_ptf},
    {"baio", kovrafuzz_baio},                 {"tar", kovrafuzz_tar},
    {"opf", kovrafuzz_opf},                   {"remote", kovrafuzz_remote},
    {"sensfile", kovrafuzz_sensfile}};

#endif  // KOVRA_TESTS_FUZZ_FUZZINPUTS_H
