// Column-compressed sparse matrix of the interior-point code: 32-bit row
// indices and column counts, 64-bit column starts, double values. Column j
// holds the entries ptr[j] .. ptr[j] + nzs[j] - 1; columns need not be packed.
// The transposing operations write packed columns with increasing rows.
#ifndef KOVRA_MATH_SPM32_H
#define KOVRA_MATH_SPM32_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct mathenv;

struct spm32 {
  sysenv *sys;
  mathenv *math;
  int32_t ncol;
  int32_t nrow;
  int64_t maxnnz;  // capacity of sub and val
  int32_t *nzs;    // entries per column
  int64_t *ptr;    // first entry of each column
  int32_t *sub;    // row of each entry
  double *val;     // value of each entry
};

// New matrix with all counts 0, or NULL when memory runs out.
spm32 *spm32_create(sysenv *sys, mathenv *math, int32_t ncol, int32_t nrow, int64_t maxnnz);
void spm32_free(spm32 **a);
// transposed 0: copy with the same dimensions, capacity and starts; else the
// transpose (swapped dimensions, same capacity). NULL when memory runs out.
spm32 *spm32_copy(int32_t transposed, const spm32 *a);

int32_t spm32_getnrow(const spm32 *a);
int32_t spm32_getncol(const spm32 *a);
int64_t spm32_getnnz(const spm32 *a);
int32_t *spm32_getnzs(const spm32 *a);
int64_t *spm32_getptr(const spm32 *a);
int32_t *spm32_getsub(const spm32 *a);
double *spm32_getval(const spm32 *a);
int32_t spm32_getcolnnz(const spm32 *a, int32_t j);
int32_t *spm32_getcolsub(const spm32 *a, int32_t j);
double *spm32_getcolval(const spm32 *a, int32_t j);

// b = a' (packed).
void spm32_transpose(const spm32 *a, spm32 *b);
// b = transpose of the outside matrix (ncolx columns, nrowx rows); val NULL: pattern only.
void spm32_transposefrom(int32_t ncolx, int32_t nrowx, const int32_t *nzs, const int64_t *ptr,
                         const int32_t *sub, const double *val, spm32 *b);
// a' into caller arrays (nrow = a.nrow columns); val NULL: pattern only.
void spm32_transposeto(const spm32 *a, int32_t nrow, int32_t ncol, int32_t *nzs, int64_t *ptr,
                       int32_t *sub, double *val);
// b(k, r) = a(r, perm[k]).
void spm32_permtranspose(const spm32 *a, const int32_t *perm, spm32 *b);

void spm32_zerovals(spm32 *a);
void spm32_scalecols(spm32 *a, const double *d);
void spm32_scalerows(spm32 *a, const double *d);
// Largest absolute stored value; 0 when ncol or nrow is below 1.
double spm32_maxabs(const spm32 *a);

// Column j against dense vectors.
void spm32_gathercol(spm32 *a, int32_t j, const double *x);
void spm32_scattercol(const spm32 *a, int32_t j, double *y);
double spm32_dotcol(const spm32 *a, int32_t j, const double *x);
void spm32_axpycol(const spm32 *a, int32_t j, double *y, double alpha);
void spm32_zerocol(spm32 *a, int32_t j);

// y = alpha M x + beta y, through M or (M NULL) through Mt = M'.
void spm32_mul(const spm32 *m, const spm32 *mt, const double *x, double *y, double alpha,
               double beta);
// y = alpha M' x + beta y.
void spm32_multrans(const spm32 *m, const spm32 *mt, const double *x, double *y, double alpha,
                    double beta);

// Entries strictly below the diagonal of the pattern of M M' and the flops of
// forming it. work: at least 2 ncol + 3 nrow entries.
void spm32_aatcount(const spm32 *a, int64_t *nnz, workcount *flops, int64_t worksize,
                    int32_t *work);

// Groups identical columns (less the masked rows) through the duplicate-set
// finder; the arguments after the matrix are those of dupsub_findsets.
int64_t spm32_dupcols(const spm32 *a, const int32_t *mask, int32_t *nlist, int32_t *list,
                      int32_t *link, int64_t size1, int32_t *work1, int64_t size2,
                      int32_t *work2);

// Debug output through sysenv_printf.
void spm32_print(const spm32 *a, const char *name);
void spm32_printcol(const spm32 *a, const char *name, int32_t j);
void spm32_printmatlab(const spm32 *a, const char *name);
void spm32_printcounthist(const spm32 *a, int64_t worksize, int32_t *work);
// Triplet file; the file is created without following a link. 0 when written,
// non-zero when it could not be opened or written.
int32_t spm32_writetriplets(const spm32 *a, const char *filename);

struct sysfile;
// MATLAB statement building the matrix; 1 written, 0 when memory ran out or the
// write failed.
int32_t spm32_writematlab(const spm32 *a, int32_t transposed, sysfile *file, const char *name);

#endif  // KOVRA_MATH_SPM32_H
