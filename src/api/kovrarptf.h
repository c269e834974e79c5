// Number conversion shared by the text-format readers: a number token cut out
// of the input by the reader is turned into a double through the library's
// own correctly rounded conversion.
#ifndef KOVRA_API_KOVRARPTF_H
#define KOVRA_API_KOVRARPTF_H

#include <cstdint>

struct dtoaenv;

namespace ptf {

// Converts the first len characters of token (not NUL-terminated) into
// *result and answers how many of them the conversion consumed; a token that
// does not start a number gives 0.0 and 0. Range errors are not reported.
uint64_t parsedouble(dtoaenv *conv, uint64_t len, const char *token, double *result);

}  // namespace ptf

#endif  // KOVRA_API_KOVRARPTF_H
