// The task's store of sparse symmetric matrices: the matrices that the
// semidefinite terms of the objective, the constraints and the affine
// expressions refer to by index. Matrices are validated, appended and read
// back; they are never changed or removed one by one, and an index names the
// same matrix until the problem is emptied.
#ifndef KOVRA_API_KOVRASYMMAT_H
#define KOVRA_API_KOVRASYMMAT_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct sossm;

// The store (NULL when the task has none), its number of matrices (0 without
// a store) and the dimension of matrix idx (0 <= idx < count, unchecked).
sossm *kovrasymmat_getstore(const kvrtaskt *task);
int64_t kovrasymmat_getnum(const kvrtaskt *task);
int32_t kovrasymmat_getdim(const kvrtaskt *task, int64_t idx);

// Validates the triplets of a matrix of dimension dim: indices inside the
// matrix, lower triangle, finite values below the huge tolerance (a value at
// or above the large tolerance draws a warning), no position twice. Every bad
// entry is reported; the code of the last one is answered. *ndrop receives
// the number of valid entries of magnitude at or below tol.
KVRrescode_enum kovrasymmat_check(kvrtaskt *task, int32_t dim, int64_t nz, const int32_t *subi,
                                  const int32_t *subj, const double *val, double tol,
                                  int64_t *ndrop);

#endif  // KOVRA_API_KOVRASYMMAT_H
