// Debug printers: vectors and small dense matrices as text, through the
// message callbacks of a sysenv (one printer uses standard output, one a file).
#ifndef KOVRA_MISC_DEPRI_H
#define KOVRA_MISC_DEPRI_H

#include <cstdint>

// A forward declaration is enough here, as the printers take sysenv by pointer.
struct sysenv;

// For the printvec family, name may be null to omit the label, and n = 0 prints an empty line
// after it.
void depri_printvec_i8(sysenv *sys, const char *name, int64_t n, const int8_t *x);
void depri_printvec_u8(sysenv *sys, const char *name, int64_t n, const uint8_t *x);
void depri_printvec_i32(sysenv *sys, const char *name, int64_t n, const int32_t *x);
void depri_printvec_i64(sysenv *sys, const char *name, int64_t n, const int64_t *x);
void depri_printvec_f64(sysenv *sys, const char *name, int64_t n, const double *x);
// n counts the entries of idx, not of x; each must be a valid zero-based position in x.
void depri_printgather_i32(sysenv *sys, const char *name, int64_t n, const int32_t *x,
                           const int32_t *idx);
void depri_printgather_f64(sysenv *sys, const char *name, int64_t n, const double *x,
                           const int32_t *idx);
// Keeps entries whose magnitude is strictly greater than tolerance, each followed by its index.
void depri_printabove_f64(sysenv *sys, const char *name, int32_t n, const double *x,
                          double tolerance);
// itemformat takes (int index, double value).
void depri_printnonzero_f64(sysenv *sys, const char *itemformat, const char *name, int32_t n,
                            const double *x);
// itemformat takes (double value).
void depri_printfmt_f64(sysenv *sys, const char *itemformat, const char *name, int64_t n,
                        const double *x);
// Needs no sysenv; the label is printed without a null test, so pass a name.
void depri_lognonzero_i32(const char *name, int32_t n, const int32_t *x);
void depri_printmatlab_f64(sysenv *sys, const char *name, int32_t transposed, int64_t n,
                           const double *x);
// x holds the upper trapezoid row by row, without padding.
void depri_printpacked_f64(sysenv *sys, const char *name, int32_t rows, int32_t n,
                           const double *x);
// colmajor selects how x is stored; the lines printed are the matrix rows either way.
void depri_printlower_f64(sysenv *sys, const char *name, int32_t n, int32_t colmajor,
                          const double *x, int32_t ld);
// x is column-major, and upper must be nonzero, which is asserted.
void depri_printupper_f64(sysenv *sys, const char *name, int32_t rows, int32_t n, int32_t upper,
                          const double *x, int32_t ld);
void depri_printmatrix_f64(sysenv *sys, const char *name, int32_t cmo, int32_t trans,
                           int32_t numrow, int32_t numcol, const double *x, int32_t ld);
// Writes one value per line; a failed open or write is not reported to the caller.
void depri_writevec_f64(sysenv *sys, const char *path, int64_t n, const double *x);

#endif  // KOVRA_MISC_DEPRI_H
