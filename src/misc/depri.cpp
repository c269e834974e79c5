/*
 * Formats numeric arrays as readable text, for looking at solver data while debugging. The vector
 * printers share one shape: an optional label, one formatted call per item, then a closing
 * newline, so an empty vector still ends its line. The matrix printers differ in how they map a
 * row and column to an offset in x: packed, triangular, or full with a leading dimension. Output
 * goes through sysenv_printf, except for one printer that calls conprint_fprintf and one that
 * writes a file through sysfile. No state is kept between calls, and the arrays are only read.
 */
#include "misc/depri.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "cpub/syszstd.h"

static const char *const kSrc = "src/misc/depri";

namespace {

// A null name leaves the label out, so the line starts with the first item.
void header(sysenv *sys, const char *name) {
  if (name) sysenv_printf(sys, "%s:", name);
}

// The caller's item functor does the printing, so each element type keeps a format that matches
// it; int8_t and uint8_t arguments promote to int, which is what %d expects.
template <typename T, typename F>
void printvec(sysenv *sys, const char *name, int64_t n, const T *x, F item) {
  header(sys, name);
  for (int64_t i = 0; i < n; ++i) item(x[i]);
  sysenv_printf(sys, "\n");
}

}  // namespace

void depri_printvec_i8(sysenv *sys, const char *name, int64_t n, const int8_t *x) {
  printvec(sys, name, n, x, [&](int8_t v) { sysenv_printf(sys, " %d", v); });
}

void depri_printvec_u8(sysenv *sys, const char *name, int64_t n, const uint8_t *x) {
  printvec(sys, name, n, x, [&](uint8_t v) { sysenv_printf(sys, " %d", v); });
}

void depri_printvec_i32(sysenv *sys, const char *name, int64_t n, const int32_t *x) {
  printvec(sys, name, n, x, [&](int32_t v) { sysenv_printf(sys, " %d", v); });
}

void depri_printvec_i64(sysenv *sys, const char *name, int64_t n, const int64_t *x) {
  // The cast makes the argument type agree with %ld on platforms where int64_t is not long.
  printvec(sys, name, n, x, [&](int64_t v) { sysenv_printf(sys, " %ld", static_cast<long>(v)); });
}

void depri_printvec_f64(sysenv *sys, const char *name, int64_t n, const double *x) {
  printvec(sys, name, n, x, [&](double v) { sysenv_printf(sys, " %f", v); });
}

void depri_printgather_i32(sysenv *sys, const char *name, int64_t n, const int32_t *x,
                           const int32_t *idx) {
  header(sys, name);
  // Prints value[index] pairs: with idx = {4, 0} the items are x[4] tagged [4], then x[0] tagged
  // [0].
  for (int64_t k = 0; k < n; ++k) sysenv_printf(sys, " %d[%d]", x[idx[k]], idx[k]);
  sysenv_printf(sys, "\n");
}

void depri_printgather_f64(sysenv *sys, const char *name, int64_t n, const double *x,
                           const int32_t *idx) {
  header(sys, name);
  for (int64_t k = 0; k < n; ++k) sysenv_printf(sys, " %f[%d]", x[idx[k]], idx[k]);
  sysenv_printf(sys, "\n");
}

void depri_printabove_f64(sysenv *sys, const char *name, int32_t n, const double *x,
                          double tolerance) {
  header(sys, name);
  int32_t printed = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Written as a negated comparison so that a NaN entry is skipped too; an entry exactly at the
    // tolerance is also left out.
    if (!(std::fabs(x[i]) > tolerance)) continue;
    sysenv_printf(sys, " %f[%i]", x[i], i);
    ++printed;
    // Breaks after printed items 9, 19, 29 and so on, so the first line holds nine items and later
    // ones ten. The test against n avoids a second newline when all n entries were printed and the
    // last one fell on a break.
    if (printed % 10 == 9 && printed != n) sysenv_printf(sys, "\n");
  }
  sysenv_printf(sys, "\n");
}

void depri_printnonzero_f64(sysenv *sys, const char *itemformat, const char *name, int32_t n,
                            const double *x) {
  header(sys, name);
  for (int32_t i = 0; i < n; ++i) {
    uint64_t bits;
    // Tests the bit pattern instead of comparing with 0.0: only positive zero is skipped, while
    // -0.0 and NaN are printed. memcpy reads the bits without breaking the aliasing rules.
    std::memcpy(&bits, &x[i], sizeof bits);
    if (bits) sysenv_printf(sys, itemformat, i, x[i]);
  }
  sysenv_printf(sys, "\n");
}

void depri_printfmt_f64(sysenv *sys, const char *itemformat, const char *name, int64_t n,
                        const double *x) {
  header(sys, name);
  for (int64_t i = 0; i < n; ++i) sysenv_printf(sys, itemformat, x[i]);
  sysenv_printf(sys, "\n");
}

void depri_lognonzero_i32(const char *name, int32_t n, const int32_t *x) {
  conprint_fprintf(nullptr, "%s:", name);
  for (int32_t i = 0; i < n; ++i)
    if (x[i]) conprint_fprintf(nullptr, " %d[%d]", x[i], i);
  conprint_fprintf(nullptr, "\n");
}

void depri_printmatlab_f64(sysenv *sys, const char *name, int32_t transposed, int64_t n,
                           const double *x) {
  sysenv_printf(sys, "%s = [", name);
  for (int64_t i = 0; i < n; ++i) sysenv_printf(sys, " %.14e", x[i]);
  // The transposed ending turns the bracketed row into a column when the text is run in MATLAB.
  sysenv_printf(sys, transposed ? "]';\n" : "];\n");
}

void depri_printpacked_f64(sysenv *sys, const char *name, int32_t rows, int32_t n,
                           const double *x) {
  sysenv_printf(sys, "%s:\n", name);
  // Runs through x without gaps, since row j stores just its entries from column j on. With rows =
  // 2 and n = 3, row 0 takes x[0..2] and row 1 takes x[3..4].
  int64_t at = 0;
  for (int32_t j = 0; j < rows; ++j) {
    for (int32_t k = j; k < n; ++k) sysenv_printf(sys, " %e", x[at++]);
    sysenv_printf(sys, "\n");
  }
}

void depri_printlower_f64(sysenv *sys, const char *name, int32_t n, int32_t colmajor,
                          const double *x, int32_t ld) {
  sysenv_printf(sys, "%s:\n", name);
  for (int64_t r = 0; r < n; ++r) {
    // The int64_t counters make the offset 64-bit arithmetic, so k * ld does not overflow for a
    // large ld.
    for (int64_t k = 0; k <= r; ++k) sysenv_printf(sys, " %e", colmajor ? x[r + k * ld] : x[r * ld + k]);
    sysenv_printf(sys, "\n");
  }
}

void depri_printupper_f64(sysenv *sys, const char *name, int32_t rows, int32_t n, int32_t upper,
                          const double *x, int32_t ld) {
  sysenv_printf(sys, "%s:\n", name);
  sysenv_assert(sys, kSrc, __LINE__, upper != 0);
  for (int64_t i = 0; i < rows; ++i) {
    // The part left of the diagonal is printed as literal zeros to keep the columns aligned; those
    // entries of x are not read.
    for (int64_t k = 0; k < i; ++k) sysenv_printf(sys, " %e", 0.0);
    for (int64_t k = i; k < n; ++k) sysenv_printf(sys, " %e", x[i + k * ld]);
    sysenv_printf(sys, "\n");
  }
}

void depri_printmatrix_f64(sysenv *sys, const char *name, int32_t cmo, int32_t trans,
                           int32_t numrow, int32_t numcol, const double *x, int32_t ld) {
  if (name)
    sysenv_printf(sys, "%s: cmo: %d trans: %d numrow=%d numcol=%d\n", name, cmo, trans, numrow,
                  numcol);
  int64_t lines = trans ? numcol : numrow, items = trans ? numrow : numcol;
  // Without trans: row i; with trans: column i. cmo picks the storage order.
  bool strided = cmo ? !trans : trans;
  for (int64_t i = 0; i < lines; ++i) {
    sysenv_printf(sys, "%d:", static_cast<int>(i));
    for (int64_t j = 0; j < items; ++j) sysenv_printf(sys, " %e", strided ? x[i + j * ld] : x[i * ld + j]);
    sysenv_printf(sys, "\n");
  }
}

void depri_writevec_f64(sysenv *sys, const char *path, int64_t n, const double *x) {
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(sys, path, 1, 0, 1, 0, SYSFILE_PLAIN, 0, &file, &status);
  if (status) return;
  // The first failed write ends the loop, and the file is still closed below.
  for (int64_t i = 0; i < n && !status; ++i) status = sysfile_printf(file, "%24.15e\n", x[i]);
  sysfile_close(&file);
}
