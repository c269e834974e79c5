// Code-point strings.
#include "cpub/strenv.h"

#include <cstring>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/strenv";

uint64_t strenv_wcslen(const int32_t *s) {
  // Null counts as an empty string, so strenv_dup turns a null source into a fresh block holding
  // just the terminator.
  if (!s) return 0;
  uint64_t n = 0;
  while (s[n]) ++n;
  return n;
}

void strenv_free(sysenv *sys, int32_t **s) {
  if (!s) return;
  sysenv_free(sys, kSrc, __LINE__, *s);
  *s = nullptr;
}

void strenv_dupfromchar(sysenv *sys, int32_t **result, const char *text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  int32_t *s = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n + 1);
  // The unsigned cast keeps high bytes positive: 0xE9 becomes 233, not -23. Running to k <= n
  // copies the terminator too.
  if (s)
    for (size_t k = 0; k <= n; ++k) s[k] = static_cast<unsigned char>(text[k]);
  *result = s;
}

void strenv_dup(sysenv *sys, int32_t **result, const int32_t *src) {
  uint64_t n = strenv_wcslen(src);
  int32_t *s = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, n + 1);
  if (s) {
    // A null source has n == 0, so memcpy is not reached with a null pointer.
    if (n > 0) std::memcpy(s, src, n * sizeof(int32_t));
    s[n] = 0;
  }
  *result = s;
}

const char *memkind_name(int32_t kind) {
  switch (kind) {
    case 1: return "MEMRANDOM";
    case 2: return "MEMSTRIDED";
    case 3: return "UNKNOWN";
    case 4: return "EXCLUDED";
    default: return "??";
  }
}
