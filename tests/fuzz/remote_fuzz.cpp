// Fuzz target of the remote optimization client: the input, after a first
// byte that sets the read piece size and the mode, is what the server
// answers to two calls, split by a marker line: a synchronous solve (single
// request, or streamed with a progress callback that may ask to stop), then
// a result fetch of a job. Both run through the host-function variants into
// a task with a cone, a matrix variable and an ACC.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "api/kovra.h"
#include "api/kovrarmt.h"
#include "fuzzinputs.h"
#include "solutiontask.h"

namespace {

struct Feed {
  const uint8_t *data;
  size_t size;
  size_t at;
  size_t piece;
};

size_t KVR_CALL feedread(void *h, void *buffer, size_t n) {
  auto *f = static_cast<Feed *>(h);
  const size_t k = std::min({n, f->piece, f->size - f->at});
  std::memcpy(buffer, f->data + f->at, k);
  f->at += k;
  return k;
}

size_t KVR_CALL sink(void *, const void *, size_t n) { return n; }

int32_t KVR_CALL progress(kvrtask_t, void *handle, int32_t, const double *, const int32_t *,
                          const int64_t *) {
  return *static_cast<int *>(handle);
}

void KVR_CALL quiet(void *, const char *) {}

}  // namespace

int kovrafuzz_remote(const uint8_t *data, size_t size) {
  static kvrtask_t task = [] {
    kvrtask_t t = kovrafuzz_solutiontask();
    if (t) KVR_linkfunctotaskstream(t, KVR_STREAM_LOG, nullptr, quiet);
    kovrarmt_setwaits(0, 0);  // no pauses between rounds, give up at once after a stop
    return t;
  }();
  if (!task || size == 0) return 0;
  const size_t piece = data[0] % 8 ? data[0] % 8 : SIZE_MAX;
  const int mode = (data[0] >> 3) % 3;  // 0 single request, 1 streamed, 2 streamed and stopping
  int stop = mode == 2;
  KVR_putcallbackfunc(task, mode ? progress : nullptr, &stop);
  const char *url = "http://fuzz.invalid/";
  // The answers to the solve, then after a marker those to the result fetch
  // (the client reads ahead, so the two need feeds of their own).
  const std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);
  constexpr std::string_view marker = "\n--next call--\n";
  const size_t cut = std::min(input.find(marker), input.size());
  Feed first{data + 1, cut, 0, piece};
  const size_t rest = std::min(cut + marker.size(), input.size());
  Feed second{data + 1 + rest, input.size() - rest, 0, piece};
  KVRrescode_enum trm, resp;
  KVR_optimizecb(task, nullptr, url, &first, feedread, sink, &trm);
  int32_t avail = 0;
  KVR_asyncgetresultcb(task, nullptr, url, &second, feedread, sink,
                       "0123456789abcdef0123456789ABCDEF", &avail, &resp, &trm);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_remote(data, size);
}
#endif
