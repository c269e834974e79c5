// Operations on a sparse symmetric matrix given by its lower triangle as
// triplets (subi, subj, val), of which the range start .. end-1 is used. An
// off-diagonal entry stands for itself and its mirror. The arrays belong to
// the caller; work arrays come with their sizes in elements, and a size too
// small is fatal.
#ifndef KOVRA_MATH_SYMMAT_H
#define KOVRA_MATH_SYMMAT_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct mathenv;

// Moves every entry to the lower triangle, groups the entries by column (in
// order of first appearance) and merges duplicates (summing values when val
// is given); the result occupies start .. *newend-1. iwork: 4n, dwork: n.
void symmat_normalize(sysenv *sys, int32_t n, int32_t start, int32_t end, int32_t *newend,
                      int32_t *subi, int32_t *subj, double *val, int64_t isize, int32_t *iwork,
                      int64_t dsize, double *dwork);
// Sorts the triplets start .. end-1 by (subi, subj) and merges equal positions
// by summing; the merged triplets start at start, *count of them. 0 (and the
// triplets as they were) when no work buffer can be had.
int32_t symmat_sortmerge(sysenv *sys, bufenv *buf, mathenv *menv, int64_t start, int64_t end,
                         int32_t *subi, int32_t *subj, double *val, int64_t *count);
// scale * x'Qx.
double symmat_quadform(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                       const double *val, const double *x, double scale);
// y = beta y + alpha Q x.
void symmat_symv(int32_t n, int32_t start, int32_t end, const int32_t *subi,
                 const int32_t *subj, const double *val, double alpha, double beta,
                 const double *x, double *y);
// Only y: as symmat_symv. Both: y += alpha Q x (no beta step) and *q = x'Qx.
// Only q: *q = x'Qx. The quadratic form is not multiplied by alpha.
void symmat_symvquad(int32_t n, int32_t start, int32_t end, const int32_t *subi,
                     const int32_t *subj, const double *val, double alpha, double beta,
                     const double *x, double *y, double *q);
// y = beta y, then y_i += alpha val for every diagonal entry.
void symmat_diagaxpby(int32_t n, int32_t start, int32_t end, const int32_t *subi,
                      const int32_t *subj, const double *val, double alpha, double beta,
                      double *y);
double symmat_diagsum(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                      const double *val, int32_t i);
int32_t symmat_isdiagonal(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj);
// mask NULL: 1 only for an empty range; else 1 when every entry has both indices marked.
int32_t symmat_allmasked(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                         const int32_t *mask);
void symmat_remap(int32_t start, int32_t end, int32_t *subi, int32_t *subj, const int32_t *map);
// Renumbers through map and drops entries with an index mapped to limit or
// above; the kept entries occupy start .. *newend-1.
void symmat_remapdrop(int32_t start, int32_t end, int32_t *newend, int32_t *subi,
                      int32_t *subj, double *val, int32_t limit, const int32_t *map);
// Quick necessary test of semidefiniteness (mode 1 positive, -1 negative) on
// the entries whose indices are not masked (mask[i] = 0 or no mask). 1 when no
// entry fails, else 0 with the failing entry's position. work: one double per index.
int32_t symmat_checkdefinite(int32_t mode, int32_t start, int32_t end, const int32_t *subi,
                             const int32_t *subj, double tol, double eps, const double *val,
                             const int32_t *mask, int32_t *diagonly, int32_t *failpos,
                             int32_t keep, double *work);
void symmat_print(sysenv *sys, const char *name, int32_t begin, int32_t end,
                  const int32_t *subi, const int32_t *subj, const double *val);
// Writes the lines of symmat_print to a plain file; 0 on success, else the file status.
int32_t symmat_writefile(sysenv *sys, const char *filename, const char *name, int32_t begin,
                         int32_t end, const int32_t *subi, const int32_t *subj,
                         const double *val);

#endif  // KOVRA_MATH_SYMMAT_H
