// Basis factorization from a basis list: the one place where a list becomes
// an LU factor. The basis matrix is never assembled: the LU pulls the
// column counts and entries through two hooks over the list and A. Column k
// of B is -e_j for a logical j < m, column j - m of A for a structural, and
// empty for an entry >= m + n.
#ifndef KOVRA_SIMPLEX_USIMPLEXFAC_H
#define KOVRA_SIMPLEX_USIMPLEXFAC_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;

// The column source handed to the LU's hooks for the time of one
// factorization.
struct usimplex_colsrc {
  int32_t m, n;
  const int32_t *basis;
  const spmat *A;  // column-wise, n vectors of length m
};

// Factors the basis matrix of the list into lu (sized m x m first). iwork
// and dwork are used when they hold the factorization's needs (lufac_worksize),
// else temporary arrays are allocated for the call. The LU's entry storage is
// sized beforehand from the basis's own entries (3 nnz(B), at least 3m + 1),
// grown geometrically after an out-of-space factor or repeated compactions,
// and regrown when the factorization runs out of it.
// Results: 0; 1 out of memory; 6 stopped by the LU's progress callback;
// 26 singular (fewer than m pivots: the partial factor stays for a repair);
// 30 entry storage still full after the retries; 23 any other LU failure.
// m = 0 factors nothing and gives 0.
int32_t usimplex_factor(sysenv *sys, int32_t m, int32_t n, const spmat *A, const int32_t *basis,
                        lu *o, int64_t iworksize, int32_t *iwork, int64_t dworksize,
                        double *dwork);

// The LU's hooks over a usimplex_colsrc.
void usimplex_colcount(void *colsrc, int32_t *count);
void usimplex_colvalues(void *colsrc, const int32_t *start, int32_t *rows, double *values);

// Work needs of an m x m factorization (either out-pointer may be null);
// 1 when they exceed what the caller has, else 0.
int32_t usimplex_luworksize(sysenv *sys, int32_t m, int64_t iworkhave, int64_t dworkhave,
                            int64_t *iworkneed, int64_t *dworkneed);

// Checks a fresh factor (no updates yet): when its diagonal or its entries
// show growth or near singularity, switches the LU to the alternative pivot
// rule with relative threshold 0.001 and answers 1 (refactor); else 0.
int32_t simplex_improvelu(sysenv *sys, lu *o);

#endif  // KOVRA_SIMPLEX_USIMPLEXFAC_H
