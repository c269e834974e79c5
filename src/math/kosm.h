// Block matrix of sparse symmetric blocks: row i stands for one semidefinite
// variable of order dim_i, column j for one linear row; block (i, j) is the
// symmetric matrix multiplying variable i in row j. Blocks hold lower-triangle
// entries by packed position (entry (r, c), r >= c, of an order-dim matrix at
// c*dim - c(c+1)/2 + r); off-diagonal values are stored doubled so that the
// products are plain sparse dot and axpy kernels on packed storage.
//
// Built in one pass: create, addcols, then per row beginrow, appendblock...,
// endrow. Indices and capacities are checked by assertions. The values are
// changed only through the functions here (scalings), which keep the rows'
// dense copies in step.
#ifndef KOVRA_MATH_KOSM_H
#define KOVRA_MATH_KOSM_H

#include <cstdint>

struct sysenv;
struct mathenv;
struct sysfile;
struct cottont;

// Dense copy of a small row's values over the places its blocks touch,
// kept beside the entries when most of those places hold a value in most
// blocks (kosm.cpp): the products then run without an index per entry.
struct kosmdense {
  int32_t numplace;    // places touched (0: the row has no dense copy)
  int32_t placestride; // numplace rounded up to a strip
  int32_t blockstride; // blocks rounded up to a strip (0: no copy by places)
  int64_t len;         // doubles in buf
  double *buf;         // the one allocation holding the arrays below
  double *byblock;     // value of block k at place u: byblock[k * placestride + u]
  double *byplace;     // byplace[u * blockstride + k]; null when the dots stay sparse
  int64_t *places;     // packed positions, increasing
  int32_t *where;      // place of each entry, the row's blocks in order
};

struct kosm {
  sysenv *sys;
  mathenv *math;  // dense kernels of the products and scalings
  int32_t maxnumcol;
  int32_t maxnumrow;
  int32_t numcol;
  int32_t numrow;  // completed rows
  int64_t maxnnz;
  int64_t nnz;
  int64_t *pos;    // packed position of each entry within its row's matrix
  double *val;     // off-diagonal values doubled
  int64_t maxnumblocks;
  int64_t numblocks;
  int64_t *rowstart;
  int32_t *rowcount;
  int32_t *blockcol;
  int64_t *blockstart;
  int64_t *blockcount;
  int32_t *rowdim;
  int64_t *rowoffdiag;  // off-diagonal entries of each row
  kosmdense *dense;     // per row; rebuilt when a row ends or its blocks move
  int64_t densespare;   // doubles the dense copies may still take
};

// Packed size dim(dim+1)/2 of a row, in 64 bits.
inline int64_t kosm_packedsize(int32_t dim) {
  return static_cast<int64_t>(dim) * (static_cast<int64_t>(dim) + 1) / 2;
}

// Walks the places [lo, hi) of a packed lower triangle of order dim in
// order: diag(q) at a column's diagonal place, off(b, e) on the run [b, e)
// of that column's places below it (possibly empty). A piece of a long pass
// starts at its own place: the column holding lo is found by bisection.
template <class Diag, class Off>
void kosm_packedwalk(int64_t dim, int64_t lo, int64_t hi, const Diag &diag, const Off &off) {
  auto colstart = [dim](int64_t c) { return c * dim - c * (c - 1) / 2; };
  int64_t c0 = 0, c1 = dim;
  while (c1 - c0 > 1) {
    const int64_t c = (c0 + c1) / 2;
    (colstart(c) <= lo ? c0 : c1) = c;
  }
  for (int64_t c = c0, q = lo; q < hi; ++c) {
    const int64_t next = colstart(c + 1), end = next < hi ? next : hi;
    if (q == colstart(c)) diag(q++);
    off(q, end);
    q = end;
  }
}

// The two reserved capacities are accepted and ignored (callers pass 0).
// NULL when memory runs out.
kosm *kosm_create(sysenv *sys, mathenv *math, int32_t maxnumcol, int32_t maxnumrow,
                  int64_t maxnumblocks, int64_t maxnnz, int64_t reserved1, int64_t reserved2);
void kosm_free(kosm **a);

void kosm_addcols(kosm *a, int32_t n);
void kosm_beginrow(kosm *a, int32_t dim);
// Appends a block of n lower-triangle entries (subi >= subj) in column col to the open row.
void kosm_appendblock(kosm *a, int32_t col, int64_t n, const int32_t *subi, const int32_t *subj,
                      const double *values);
void kosm_endrow(kosm *a);

int32_t kosm_getnumcol(const kosm *a);
int32_t kosm_getnumrow(const kosm *a);
int64_t kosm_getnumblocks(const kosm *a);
int64_t kosm_getnnz(const kosm *a);
int32_t kosm_getrowdim(const kosm *a, int32_t i);
int32_t kosm_getmaxrowdim(const kosm *a);
int32_t kosm_getrownumblocks(const kosm *a, int32_t i);
int32_t *kosm_getrowcounts(const kosm *a);
int64_t *kosm_getrowstarts(const kosm *a);
int32_t *kosm_getblockcols(const kosm *a);
int64_t *kosm_getblockstarts(const kosm *a);
int64_t *kosm_getblockcounts(const kosm *a);
// Column and entry count of block k of row i.
void kosm_getblock(const kosm *a, int32_t i, int32_t k, int32_t *col, int64_t *count);
// Entries of block k of row i as (r, c, value as given); values may be NULL. Returns dim_i.
int32_t kosm_getblockdata(const kosm *a, int32_t i, int32_t k, int32_t *rows, int32_t *cols,
                          double *values);
// Decodes a packed position of an order-dim matrix into (r, c), r >= c.
void kosm_decodepos(int32_t dim, int64_t p, int32_t *r, int32_t *c);

// y = beta y + alpha A'X (trace inner products with the packed X_i).
void kosm_multrans(const kosm *a, double *y, const double *x, double beta, double alpha);
// X_i = beta X_i + alpha sum_j y_j block(i, j).
void kosm_mul(const kosm *a, double *x, const double *y, double beta, double alpha);
// The same, the same bits, with the passes over the packed blocks of large
// rows (zeroing, scaling, the off-diagonal entries' doubling and halving)
// on nthreads threads of the pool (none, or below 2: kosm_mul).
void kosm_mulpar(const kosm *a, cottont *pool, int32_t nthreads, double *x, const double *y,
                 double beta, double alpha);
// Trace inner product of block k of row i with the packed matrix x of row i.
double kosm_blockdot(const kosm *a, mathenv *math, int32_t i, int32_t k, const double *x);

void kosm_scale(kosm *a, double alpha);
void kosm_scalecols(kosm *a, const double *s);
void kosm_scalerow(kosm *a, int32_t i, const double *s);
double kosm_colmaxabs(const kosm *a, int32_t col);
void kosm_colabsrange(const kosm *a, double *minabs, double *maxabs);
void kosm_rowdiagmax(const kosm *a, int32_t i, int32_t *count, int32_t *list, double *d,
                     uint32_t *bits);
int32_t kosm_rowuntouched(const kosm *a, int32_t i, int64_t workpos, int64_t worksize,
                          int32_t *work);

// Structure utilities.
void kosm_markpattern(const kosm *a, int32_t i, int32_t k, int32_t *counts, int64_t *n,
                      int32_t *rows, int32_t *cols);
void kosm_unmarkpattern(const kosm *a, int32_t i, int32_t k, int32_t *counts);
int32_t kosm_colindex(const kosm *a, int64_t *colptr, int32_t *counts, int32_t *rowof,
                      int64_t *starts, int64_t *lens);
void kosm_reorderblocks(kosm *a, const int64_t *colptr, const int32_t *counts,
                        const int32_t *rowof, const int64_t *starts, const int64_t *lens,
                        int32_t renumber, const int32_t *order);
void kosm_getblockcolumns(const kosm *a, int32_t i, int32_t k, const int32_t *perm, int32_t *col,
                          int32_t *dim, int32_t *count, int32_t *list, int64_t *colptr,
                          int32_t *counts, int32_t *rowidx, double *values, int64_t workpos,
                          int64_t worksize, int32_t *mark);
void kosm_getblockcsc(const kosm *a, int32_t i, int32_t k, int32_t *col, int32_t *dim,
                      int64_t *colptr, int32_t *counts, int32_t *rowidx, double *values);
void kosm_listblockcols(const kosm *a, int32_t i, int32_t k, int32_t *col, int32_t *count,
                        int32_t *list, int64_t workpos, int64_t worksize, int32_t *mark);

// Dumps. The file writers return 1 when written, 0 when a write failed.
void kosm_print(const kosm *a, const char *name);
int32_t kosm_writematlab(const kosm *a, sysfile *file, const char *name);
int32_t kosm_writebinary(const kosm *a, sysfile *file);

#endif  // KOVRA_MATH_KOSM_H
