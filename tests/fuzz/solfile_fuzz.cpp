// Fuzz target of the text solution reader. The first byte chooses the
// solution and the name width; the rest is the file, read into a task with
// named constraints and variables.
#include <algorithm>
#include <cstring>

#include "api/kovra.h"
#include "api/kovrarsol.h"
#include "api/kovrasys.h"
#include "cpub/sysfile.h"
#include "fuzzinputs.h"

namespace {

struct memoryinput {
  const uint8_t *data;
  size_t size, pos;
};

// Hands out at most what is left, so pos never passes size and the subtraction cannot wrap; at the
// end it answers 0. With size 10, pos 8 and n 4 it copies 2 bytes.
int64_t readmemory(void *handle, void *buffer, uint64_t n) {
  auto *in = static_cast<memoryinput *>(handle);
  const size_t k = std::min<size_t>(n, in->size - in->pos);
  std::memcpy(buffer, in->data + in->pos, k);
  in->pos += k;
  return static_cast<int64_t>(k);
}

// Two of the names hold a space, so they cannot be matched as a single blank-separated word.
kvrtask_t maketask(kvrenv_t env) {
  kvrtask_t task = nullptr;
  if (KVR_makeemptytask(env, &task) != KVR_RES_OK) return nullptr;
  KVR_appendcons(task, 3);
  KVR_appendvars(task, 4);
  const char *cons[] = {"c0", "c1", "c 2"}, *vars[] = {"x0", "x1", "x2", "long name3"};
  for (int32_t i = 0; i < 3; ++i) KVR_putconname(task, i, cons[i]);
  for (int32_t j = 0; j < 4; ++j) KVR_putvarname(task, j, vars[j]);
  KVR_putconbound(task, 0, KVR_BK_RA, -1.0, 1.0);
  KVR_putvarbound(task, 1, KVR_BK_LO, 0.0, 0.0);
  KVR_putobjname(task, "obj");
  const int32_t members[] = {1, 2, 3};
  KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members);
  return task;
}

}  // namespace

int kovrafuzz_solfile(const uint8_t *data, size_t size) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  if (!env || size == 0) return 0;
  // A fresh task for each input keeps what was read, and the parameters set below, from reaching
  // the next one.
  kvrtask_t task = maketask(env);
  if (!task) return 0;
  // The three choices share bits of the first byte: 0x16 is 22, which gives solution 1, name width
  // kWidths[1] = 0 and, as bit 0x10 is set, a read width of 80.
  const int32_t whichsol = data[0] % 3;
  static const int32_t kWidths[] = {-1, 0, 2, 10};
  KVR_putintparam(task, KVR_IPAR_SOL_READ_NAME_WIDTH, kWidths[(data[0] >> 2) % 4]);
  KVR_putintparam(task, KVR_IPAR_SOL_READ_WIDTH, (data[0] & 0x10) ? 80 : 1024);
  // The file reads through the address of this local, so it has to be closed before the function
  // returns.
  memoryinput in{data + 1, size - 1, 0};
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_openreaderfn(kovrasys_tasksysenv(task), readmemory, &in, 1, &file, &status);
  if (status == 0) {
    kovrarsol_read(task, whichsol, file);
    sysfile_close(&file);
  }
  KVR_deletetask(&task);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_solfile(data, size);
}
#endif
