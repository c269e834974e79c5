#include "api/kovrarptf.h"

#include <cstring>
#include <vector>

#include "cpub/dtoaenv.h"

namespace ptf {

uint64_t parsedouble(dtoaenv *conv, uint64_t len, const char *token, double *result) {
  // Ordinary tokens fit on the stack; a long one (the input decides) goes to the heap.
  char small[128];
  std::vector<char> large;
  char *buf = small;
  if (len + 1 > sizeof(small)) {
    large.resize(len + 1);
    buf = large.data();
  }
  if (len) std::memcpy(buf, token, len);
  buf[len] = '\0';
  char *end = buf;
  *result = dtoaenv_strtod(conv, buf, &end);
  return static_cast<uint64_t>(end - buf);
}

}  // namespace ptf
