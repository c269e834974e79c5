/*
 * Turns a short UTF-8 literal into wide characters, then feeds that result through the reverse
 * conversion, once per character. Both directions share the buffers and counters, so the reverse
 * checks depend on what the forward call left in the wide buffer. A mismatch is written to the
 * report and the run carries on.
 */
#include "tests/kovratest.h"

#include <cstdio>
#include <cwchar>

KVRrescode_enum kovratest_conversions(kvrenv_t, int32_t, const char **,
                                      const char *reportfile) {
  // A null path is treated like a file that cannot be opened; mode "w" discards an earlier report.
  FILE *f = reportfile ? std::fopen(reportfile, "w") : nullptr;
  if (!f) return KVR_RES_ERR_INTERNAL_TEST_FAILED;

  wchar_t wide[10];
  char bytes[12];
  size_t len = 0, conv = 0;
  // The nonzero filler makes a zero found later at wide[conv] proof that the conversion wrote the
  // terminator.
  auto reset = [&]() {
    for (wchar_t &w : wide) w = L'z';
    for (char &b : bytes) b = 'x';
  };

  // One-byte character.
  reset();
  const char *one = "A";
  int errors = KVR_utf8towchar(10, &len, &conv, wide, one) != KVR_RES_OK;
  if (errors) std::fprintf(f, "Converting valid 1-byte string: %d errors\n", errors);
  if (len != 1) std::fprintf(f, "Incorrect length converting valid 1-byte string (%d)\n", (int)len);
  if (wide[0] != 65)
    std::fprintf(f, "Incorrect conversion of valid 1-byte string (%lc=%d)\n", (wint_t)wide[0],
                 (int)wide[0]);
  // conv indexes the input: after "A" it must be 1, where the terminator stands.
  if (one[conv] != '\0')
    std::fprintf(f, "Incorrect conversion of valid 1-byte string: 'conv' failed\n");
  errors = KVR_wchartoutf8(10, &len, &conv, bytes, wide) != KVR_RES_OK;
  if (errors) std::fprintf(f, "Converting to 1-byte string: %d errors\n", errors);
  if (len != 1) std::fprintf(f, "Incorrect length converting to 1-byte wstring (%d)\n", (int)len);
  if (bytes[0] != 65)
    std::fprintf(f, "Incorrect conversion to valid 1-byte wstring (%c/%hhx)\n", bytes[0],
                 (unsigned char)bytes[0]);
  if (wide[conv] != 0)
    std::fprintf(f, "Incorrect conversion of valid 1-byte wstring: 'conv' failed\n");

  // Three-byte character U+732B.
  reset();
  const char three[] = {'\xE7', '\x8C', '\xAB', '\0'};
  errors = KVR_utf8towchar(10, &len, &conv, wide, three) != KVR_RES_OK;
  if (errors) std::fprintf(f, "Converting valid 3-byte string: %d errors\n", errors);
  if (len != 1) std::fprintf(f, "Incorrect length converting valid 3-byte string (%d)\n", (int)len);
  // E7 8C AB carries the bits 7, 0C and 2B: 7*4096 + 12*64 + 43 = 29483.
  if (wide[0] != 29483)
    std::fprintf(f, "Incorrect conversion of valid 3-byte string (%lc/%d)\n", (wint_t)wide[0],
                 (int)wide[0]);
  if (three[conv] != '\0')
    std::fprintf(f, "Incorrect conversion of valid 3-byte string: 'conv' (=%d) failed\n",
                 (int)conv);
  errors = KVR_wchartoutf8(10, &len, &conv, bytes, wide) != KVR_RES_OK;
  if (errors) std::fprintf(f, "Converting to 3-byte wstring: %d errors\n", errors);
  if (len != 3) std::fprintf(f, "Incorrect length converting to 3-byte wstring (%d)\n", (int)len);
  // Plain char may be signed, which would make this byte negative and unequal to 0xE7 without the
  // cast.
  if ((unsigned char)bytes[0] != 0xE7)
    std::fprintf(f, "Incorrect conversion to valid 3-byte wstring (%hhx)\n",
                 (unsigned char)bytes[0]);
  if (wide[conv] != 0)
    std::fprintf(f, "Incorrect conversion of valid 3-byte string: 'conv' (=%d) failed\n",
                 (int)conv);

  std::fprintf(f, "end");
  std::fclose(f);
  return KVR_RES_OK;
}
