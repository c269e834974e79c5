/* The exported sparse Cholesky calls on a table of matrices: the factor
   reproduces the permuted matrix, the two triangular solves recover a
   solution, one and eight threads agree, semidefinite matrices get small
   pivots raised, and bad input gets its response code with nothing written. */
#include "kovra.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static double absval(double x) { return x < 0 ? -x : x; }

static uint64_t rngstate = 88172645463325252ULL;
static double uniform(void) { /* in [-1, 1) */
  rngstate ^= rngstate << 13;
  rngstate ^= rngstate >> 7;
  rngstate ^= rngstate << 17;
  return (double)(rngstate >> 11) / 4503599627370496.0 - 1.0;
}

/* A lower triangle by columns, built entry by entry in column order. */
typedef struct {
  int32_t n;
  int32_t *count;
  int64_t *start;
  int32_t *row;
  double *val;
  int64_t nnz, cap;
} lower_t;

static void lower_init(lower_t *a, int32_t n) {
  a->n = n;
  a->count = calloc((size_t)n + 1, sizeof(int32_t));
  a->start = calloc((size_t)n + 1, sizeof(int64_t));
  a->cap = 16;
  a->nnz = 0;
  a->row = malloc((size_t)a->cap * sizeof(int32_t));
  a->val = malloc((size_t)a->cap * sizeof(double));
}

/* Column j next (columns in increasing order, rows increasing within). */
static void lower_add(lower_t *a, int32_t j, int32_t i, double v) {
  if (a->nnz == a->cap) {
    a->cap *= 2;
    a->row = realloc(a->row, (size_t)a->cap * sizeof(int32_t));
    a->val = realloc(a->val, (size_t)a->cap * sizeof(double));
  }
  if (a->count[j] == 0) a->start[j] = a->nnz;
  a->row[a->nnz] = i;
  a->val[a->nnz] = v;
  ++a->nnz;
  ++a->count[j];
}

static void lower_free(lower_t *a) {
  free(a->count);
  free(a->start);
  free(a->row);
  free(a->val);
}

/* Graph Laplacian plus shift of a k1 x k2 x k3 grid (7-point in 3-D). */
static void laplacian(lower_t *a, int32_t k1, int32_t k2, int32_t k3, double shift) {
  int32_t x, y, z;
  lower_init(a, k1 * k2 * k3);
  for (z = 0; z < k3; ++z)
    for (y = 0; y < k2; ++y)
      for (x = 0; x < k1; ++x) {
        const int32_t v = (z * k2 + y) * k1 + x;
        double deg = (x > 0) + (x + 1 < k1) + (y > 0) + (y + 1 < k2) + (z > 0) + (z + 1 < k3);
        lower_add(a, v, v, deg + shift);
        if (x + 1 < k1) lower_add(a, v, v + 1, -1.0);
        if (y + 1 < k2) lower_add(a, v, v + k1, -1.0);
        if (z + 1 < k3) lower_add(a, v, v + k1 * k2, -1.0);
      }
}

/* Random entries in a band of width bw, diagonally dominant; with arrow set,
   the last row and column are dense. */
static void randomband(lower_t *a, int32_t n, int32_t bw, double density, int arrow) {
  int32_t i, j;
  double *rowsum = calloc((size_t)n, sizeof(double));
  double **vals = malloc((size_t)n * sizeof(double *));
  for (j = 0; j < n; ++j) {
    vals[j] = calloc((size_t)bw + 1, sizeof(double));
    for (i = j + 1; i <= j + bw && i < n; ++i)
      if ((uniform() + 1.0) / 2.0 < density || (arrow && i == n - 1)) {
        vals[j][i - j] = uniform();
        rowsum[i] += absval(vals[j][i - j]);
        rowsum[j] += absval(vals[j][i - j]);
      }
  }
  lower_init(a, n);
  for (j = 0; j < n; ++j) {
    lower_add(a, j, j, rowsum[j] + 1.0);
    for (i = j + 1; i <= j + bw && i < n; ++i)
      if (vals[j][i - j] != 0.0) lower_add(a, j, i, vals[j][i - j]);
    if (arrow && j + bw < n - 1) {
      const double v = 0.5;
      lower_add(a, j, n - 1, v);
    }
    free(vals[j]);
  }
  /* The arrow entries beyond the band: keep the last column dominant. */
  if (arrow) a->val[a->start[n - 1]] += 0.5 * n;
  free(vals);
  free(rowsum);
}

typedef struct {
  int32_t *perm, *lcount, *lrow;
  int64_t *lstart, lnnz;
  double *diag, *lvalue;
} factor_t;

static KVRrescode_enum factorize(const lower_t *a, int32_t threads, int32_t ordering, double tol,
                                 factor_t *f) {
  return KVR_computesparsecholesky(NULL, threads, ordering, tol, a->n, a->count, a->start, a->row,
                                   a->val, &f->perm, &f->diag, &f->lcount, &f->lstart, &f->lnnz,
                                   &f->lrow, &f->lvalue);
}

static void factor_free(factor_t *f) {
  KVR_freeenv(NULL, f->perm);
  KVR_freeenv(NULL, f->diag);
  KVR_freeenv(NULL, f->lcount);
  KVR_freeenv(NULL, f->lstart);
  KVR_freeenv(NULL, f->lrow);
  KVR_freeenv(NULL, f->lvalue);
}

/* ||P A P' + diag - L L'||_F^2 / ||A||_F^2, through the rows of L. */
static double residual2(const lower_t *a, const factor_t *f) {
  const int32_t n = a->n;
  int32_t i, j, k;
  int64_t q, s;
  int32_t *invp = malloc((size_t)n * sizeof(int32_t));
  int32_t *rc = calloc((size_t)n + 1, sizeof(int32_t));
  int64_t *rs = calloc((size_t)n + 1, sizeof(int64_t));
  int64_t *slot = malloc((size_t)(f->lnnz + 1) * sizeof(int64_t));
  double *acc = calloc((size_t)n, sizeof(double));
  double num = 0.0, den = 0.0;
  /* The permuted lower triangle, column by column, in dense columns of pa. */
  int32_t *pc = calloc((size_t)n + 1, sizeof(int32_t));
  int64_t *ps = calloc((size_t)n + 1, sizeof(int64_t));
  int32_t *pr = malloc((size_t)(a->nnz + 1) * sizeof(int32_t));
  double *pv = malloc((size_t)(a->nnz + 1) * sizeof(double));
  for (k = 0; k < n; ++k) invp[f->perm[k]] = k;
  for (j = 0; j < n; ++j)
    for (q = a->start[j]; q < a->start[j] + a->count[j]; ++q) {
      const int32_t p1 = invp[a->row[q]], p2 = invp[j];
      ++pc[p1 < p2 ? p1 : p2];
      den += (a->row[q] == j ? 1.0 : 2.0) * a->val[q] * a->val[q];
    }
  for (j = 0; j < n; ++j) ps[j + 1] = ps[j] + pc[j], pc[j] = 0;
  for (j = 0; j < n; ++j)
    for (q = a->start[j]; q < a->start[j] + a->count[j]; ++q) {
      const int32_t p1 = invp[a->row[q]], p2 = invp[j];
      const int32_t c = p1 < p2 ? p1 : p2;
      pr[ps[c] + pc[c]] = p1 < p2 ? p2 : p1;
      pv[ps[c] + pc[c]++] = a->val[q];
    }
  /* Rows of L: for row r, the slots of its entries (column order). */
  for (k = 0; k < n; ++k)
    for (s = f->lstart[k]; s < f->lstart[k] + f->lcount[k]; ++s) ++rc[f->lrow[s]];
  for (i = 0; i < n; ++i) rs[i + 1] = rs[i] + rc[i], rc[i] = 0;
  for (k = 0; k < n; ++k)
    for (s = f->lstart[k]; s < f->lstart[k] + f->lcount[k]; ++s) {
      const int32_t r = f->lrow[s];
      slot[rs[r] + rc[r]++] = s;
    }
  for (j = 0; j < n; ++j) {
    /* Column j of L L' from row j down, minus that of P A P' + diag. */
    for (q = rs[j]; q < rs[j + 1]; ++q) {
      const int64_t s0 = slot[q];
      const double ljk = f->lvalue[s0];
      /* The column holding this entry ends where its count ends. */
      int32_t col = 0, lo = 0, hi = n - 1;
      while (lo <= hi) { /* the column whose range holds s0 */
        const int32_t mid = lo + (hi - lo) / 2;
        if (f->lstart[mid] <= s0) col = mid, lo = mid + 1;
        else hi = mid - 1;
      }
      for (s = s0; s < f->lstart[col] + f->lcount[col]; ++s) acc[f->lrow[s]] += ljk * f->lvalue[s];
    }
    acc[j] -= f->diag[j];
    for (q = ps[j]; q < ps[j + 1]; ++q) acc[pr[q]] -= pv[q];
    for (q = rs[j]; q < rs[j + 1]; ++q) {
      const int64_t s0 = slot[q];
      int32_t col = 0, lo = 0, hi = n - 1;
      while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (f->lstart[mid] <= s0) col = mid, lo = mid + 1;
        else hi = mid - 1;
      }
      for (s = s0; s < f->lstart[col] + f->lcount[col]; ++s) {
        const int32_t r = f->lrow[s];
        num += (r == j ? 1.0 : 2.0) * acc[r] * acc[r];
        acc[r] = 0.0;
      }
    }
    for (q = ps[j]; q < ps[j + 1]; ++q) {
      const int32_t r = pr[q];
      num += (r == j ? 1.0 : 2.0) * acc[r] * acc[r];
      acc[r] = 0.0;
    }
  }
  free(invp), free(rc), free(rs), free(slot), free(acc), free(pc), free(ps), free(pr),
      free(pv);
  return num / den;
}

/* b = P A P' x, then L y = b and L' x' = y; the largest |x' - x| / max |x|. */
static double solveerror(const lower_t *a, const factor_t *f) {
  const int32_t n = a->n;
  int32_t j, k;
  int64_t q;
  int32_t *invp = malloc((size_t)n * sizeof(int32_t));
  double *x = malloc((size_t)n * sizeof(double));
  double *b = calloc((size_t)n, sizeof(double));
  double err = 0.0, big = 0.0;
  for (k = 0; k < n; ++k) invp[f->perm[k]] = k, x[k] = uniform();
  for (j = 0; j < n; ++j)
    for (q = a->start[j]; q < a->start[j] + a->count[j]; ++q) {
      const int32_t p = invp[a->row[q]], c = invp[j];
      b[p] += a->val[q] * x[c];
      if (p != c) b[c] += a->val[q] * x[p];
    }
  CHECK(KVR_sparsetriangularsolvedense(NULL, 0, n, f->lcount, f->lstart, f->lrow, f->lvalue, b) ==
        KVR_RES_OK);
  CHECK(KVR_sparsetriangularsolvedense(NULL, 1, n, f->lcount, f->lstart, f->lrow, f->lvalue, b) ==
        KVR_RES_OK);
  for (k = 0; k < n; ++k) {
    if (absval(b[k] - x[k]) > err) err = absval(b[k] - x[k]);
    if (absval(x[k]) > big) big = absval(x[k]);
  }
  free(invp), free(x), free(b);
  return err / big;
}

static int allzero(const double *d, int32_t n) {
  int32_t k;
  for (k = 0; k < n; ++k)
    if (d[k] != 0.0) return 0;
  return 1;
}

static void table(void) {
  struct {
    const char *name;
    lower_t a;
  } cases[6];
  int32_t c, ncases = 0, k;
  randomband(&cases[ncases].a, 5000, 30, 0.3, 0), cases[ncases++].name = "random band";
  laplacian(&cases[ncases].a, 50, 50, 1, 0.01), cases[ncases++].name = "2-D Laplacian";
  laplacian(&cases[ncases].a, 12, 12, 12, 0.01), cases[ncases++].name = "3-D Laplacian";
  randomband(&cases[ncases].a, 1500, 12, 0.5, 1), cases[ncases++].name = "dense row and column";
  laplacian(&cases[ncases].a, 100, 1, 1, 0.0), cases[ncases].name = "diagonal";
  for (k = 0; k < 100; ++k) { /* keep only the diagonal */
    cases[ncases].a.count[k] = 1;
    cases[ncases].a.val[cases[ncases].a.start[k]] = 1.0 + k;
  }
  ++ncases;
  for (c = 0; c < ncases; ++c) {
    const lower_t *a = &cases[c].a;
    int32_t ordering;
    for (ordering = 0; ordering <= 1; ++ordering) {
      factor_t f1, f8;
      int64_t q;
      double worst = 0.0;
      CHECK(factorize(a, 1, ordering, 1e-14, &f1) == KVR_RES_OK);
      CHECK(factorize(a, 8, ordering, 1e-14, &f8) == KVR_RES_OK);
      if (failures) return;
      CHECK(residual2(a, &f1) < 1e-24);
      CHECK(allzero(f1.diag, a->n) && allzero(f8.diag, a->n));
      CHECK(solveerror(a, &f1) < 1e-10);
      /* Eight threads: the same order and structure, the values to rounding. */
      CHECK(f1.lnnz == f8.lnnz);
      CHECK(memcmp(f1.perm, f8.perm, (size_t)a->n * sizeof(int32_t)) == 0);
      CHECK(memcmp(f1.lrow, f8.lrow, (size_t)f1.lnnz * sizeof(int32_t)) == 0);
      for (q = 0; q < f1.lnnz; ++q) {
        const double d = absval(f1.lvalue[q] - f8.lvalue[q]);
        if (d > worst) worst = d;
      }
      CHECK(worst < 1e-12);
      if (c == ncases - 1) { /* the diagonal: identity order, square roots */
        CHECK(f1.lnnz == a->n);
        for (k = 0; k < a->n; ++k) {
          CHECK(f1.perm[k] == k && f1.lcount[k] == 1 && f1.lrow[k] == k);
          CHECK(absval(f1.lvalue[k] * f1.lvalue[k] - (1.0 + k)) < 1e-13 * (1.0 + k));
        }
      }
      if (ordering == 1 && c == 1) { /* the ordering cuts the fill of a 2-D grid */
        factor_t natural;
        CHECK(factorize(a, 1, 0, 1e-14, &natural) == KVR_RES_OK);
        CHECK(f1.lnnz < natural.lnnz);
        factor_free(&natural);
      }
      factor_free(&f1);
      factor_free(&f8);
    }
  }
  for (c = 0; c < ncases; ++c) lower_free(&cases[c].a);
}

static void semidefinite(void) {
  /* A Gram matrix of rank 6, n = 40: small pivots are raised. */
  enum { N = 40, R = 6 };
  static double v[N][R];
  lower_t a;
  factor_t f;
  int32_t i, j, k, raised = 0;
  for (i = 0; i < N; ++i)
    for (k = 0; k < R; ++k) v[i][k] = uniform();
  lower_init(&a, N);
  for (j = 0; j < N; ++j)
    for (i = j; i < N; ++i) {
      double s = 0;
      for (k = 0; k < R; ++k) s += v[i][k] * v[j][k];
      lower_add(&a, j, i, s);
    }
  for (i = 0; i <= 1; ++i) {
    CHECK(factorize(&a, 4, i, 1e-8, &f) == KVR_RES_OK);
    raised = 0;
    for (k = 0; k < N; ++k) raised += f.diag[k] != 0.0;
    CHECK(raised >= N - R - 1);
    CHECK(residual2(&a, &f) < 1e-18);
    factor_free(&f);
  }
  lower_free(&a);

  /* An all-zero column without a stored diagonal: its pivot is raised from
     zero, nothing else changes. */
  lower_init(&a, 5);
  lower_add(&a, 0, 0, 4.0), lower_add(&a, 0, 1, 1.0);
  lower_add(&a, 1, 1, 3.0), lower_add(&a, 1, 4, 1.0);
  a.count[2] = 0;
  lower_add(&a, 3, 3, 2.0);
  lower_add(&a, 4, 4, 5.0);
  for (i = 0; i <= 1; ++i) {
    CHECK(factorize(&a, 1, i, 1e-12, &f) == KVR_RES_OK);
    for (k = 0; k < 5; ++k) {
      const int32_t col = f.perm[k];
      CHECK(f.diag[k] == (col == 2 ? 1e-8 : 0.0));
      if (col == 2) CHECK(f.lcount[k] == 1 && f.lvalue[f.lstart[k]] == 1e-4);
    }
    CHECK(residual2(&a, &f) < 1e-24);
    factor_free(&f);
  }
  lower_free(&a);

  /* An exactly singular 2 x 2: the pivot tolerance is at least 2^-52. */
  {
    const double tols[3] = {0.0, -1.0, 1e-300};
    lower_init(&a, 2);
    lower_add(&a, 0, 0, 1.0), lower_add(&a, 0, 1, 1.0);
    lower_add(&a, 1, 1, 1.0);
    for (i = 0; i < 3; ++i) {
      CHECK(factorize(&a, 1, 0, tols[i], &f) == KVR_RES_OK);
      CHECK(f.diag[0] == 0.0 && f.diag[1] == 2.220446049250313e-16);
      factor_free(&f);
    }
    lower_free(&a);
  }
}

static void badinput(void) {
  lower_t a;
  factor_t f;
  int32_t c;
  double b[3] = {1.0, 2.0, 3.0};
  /* Indefinite. */
  lower_init(&a, 2);
  lower_add(&a, 0, 0, 1.0), lower_add(&a, 0, 1, 2.0);
  lower_add(&a, 1, 1, 1.0);
  memset(&f, 0xff, sizeof f);
  CHECK(factorize(&a, 1, 1, 1e-12, &f) == KVR_RES_ERR_FACTOR);
  CHECK(!f.perm && !f.diag && !f.lcount && !f.lstart && !f.lrow && !f.lvalue);
  lower_free(&a);

  /* Bad lower triangles: a row above the diagonal, rows not increasing, a
     row out of range, a negative start. */
  for (c = 0; c < 4; ++c) {
    lower_init(&a, 3);
    lower_add(&a, 0, 0, 2.0), lower_add(&a, 0, 2, 1.0);
    lower_add(&a, 1, 1, 2.0), lower_add(&a, 1, 2, 1.0);
    lower_add(&a, 2, 2, 2.0);
    if (c == 0) a.row[2] = 0;
    if (c == 1) a.row[3] = 1;
    if (c == 2) a.row[1] = 3;
    if (c == 3) a.start[1] = -1;
    memset(&f, 0xff, sizeof f);
    CHECK(factorize(&a, 1, c % 2, 1e-12, &f) == KVR_RES_ERR_LAU_INVALID_SPARSE_SYMMETRIC_MATRIX);
    CHECK(!f.perm && !f.diag && !f.lcount && !f.lstart && !f.lrow && !f.lvalue);
    lower_free(&a);
  }
  /* Counts and starts that no valid column can have, and missing arrays. */
  for (c = 0; c < 4; ++c) {
    int32_t count[3] = {2, 2, 1}, row[5] = {0, 2, 1, 2, 2};
    int64_t start[3] = {0, 2, 4};
    const double val[5] = {2.0, 1.0, 2.0, 1.0, 2.0};
    const int32_t *rowp = row;
    const double *valp = val;
    if (c == 0) count[2] = 2;          /* two rows in the last column */
    if (c == 1) start[1] = INT64_MAX;  /* no room after the start */
    if (c == 2) rowp = NULL;
    if (c == 3) valp = NULL;
    memset(&f, 0xff, sizeof f);
    CHECK(KVR_computesparsecholesky(NULL, 2, c % 2, 1e-12, 3, count, start, rowp, valp, &f.perm,
                                    &f.diag, &f.lcount, &f.lstart, &f.lnnz, &f.lrow,
                                    &f.lvalue) == KVR_RES_ERR_LAU_INVALID_SPARSE_SYMMETRIC_MATRIX);
    CHECK(!f.perm && !f.diag && !f.lcount && !f.lstart && !f.lrow && !f.lvalue && f.lnnz == 0);
  }
  /* n = 0: nothing written. */
  memset(&f, 0, sizeof f);
  CHECK(KVR_computesparsecholesky(NULL, 1, 1, 1e-12, 0, NULL, NULL, NULL, NULL, &f.perm, &f.diag,
                                  &f.lcount, &f.lstart, &f.lnnz, &f.lrow,
                                  &f.lvalue) == KVR_RES_OK);
  CHECK(!f.perm && !f.lrow && f.lnnz == 0);
  /* Missing output or right-hand side arguments. */
  lower_init(&a, 1);
  lower_add(&a, 0, 0, 1.0);
  CHECK(KVR_computesparsecholesky(NULL, 1, 1, 1e-12, 1, a.count, a.start, a.row, a.val, &f.perm,
                                  &f.diag, &f.lcount, &f.lstart, NULL, &f.lrow,
                                  &f.lvalue) == KVR_RES_ERR_NULL_POINTER);
  CHECK(KVR_sparsetriangularsolvedense(NULL, 0, 1, a.count, a.start, a.row, a.val, NULL) ==
        KVR_RES_ERR_NULL_POINTER);
  lower_free(&a);

  /* Bad factors for the solve: b is left alone. */
  for (c = 0; c < 4; ++c) {
    int32_t lcount[3] = {2, 1, 1}, lrow[4] = {0, 2, 1, 2};
    int64_t lstart[3] = {0, 2, 3};
    const double lvalue[4] = {1.0, 0.5, 1.0, 1.0};
    if (c == 0) lrow[2] = 2; /* first row of column 1 not 1 */
    if (c == 1) lcount[1] = 0;
    if (c == 2) lrow[1] = 3;
    if (c == 3) lrow[1] = 0;
    CHECK(KVR_sparsetriangularsolvedense(NULL, c % 2, 3, lcount, lstart, lrow, lvalue, b) ==
          KVR_RES_ERR_LAU_INVALID_LOWER_TRIANGULAR_MATRIX);
    CHECK(b[0] == 1.0 && b[1] == 2.0 && b[2] == 3.0);
  }
}

/* Whether a lower triangle by columns is one the factorization accepts. */
static int validlower(int32_t n, const int32_t *count, const int64_t *start, const int32_t *row) {
  int32_t j, k;
  for (j = 0; j < n; ++j) {
    if (count[j] < 1) continue;
    if (count[j] > n - j || start[j] < 0) return 0;
    for (k = 0; k < count[j]; ++k) {
      const int32_t r = row[start[j] + k];
      if (r < j || r >= n || (k > 0 && r <= row[start[j] + k - 1])) return 0;
    }
  }
  return 1;
}

/* Random small patterns with one field spoiled: the call answers with the
   code its pattern deserves and never stops the program, whatever the
   spoiled pattern looks like (rows above the diagonal, repeated, out of
   range, counts too large, starts moved). */
static void spoiled(void) {
  enum { NMAX = 12, TRIALS = 400 };
  int32_t trial;
  for (trial = 0; trial < TRIALS; ++trial) {
    const int32_t n = 1 + (int32_t)((uniform() + 1.0) * 0.5 * NMAX) % NMAX;
    /* Room for any count up to n from any start: the reads of a column with
       a spoiled count stay inside the arrays. */
    int32_t count[NMAX], row[NMAX * NMAX + NMAX];
    int64_t start[NMAX];
    double val[NMAX * NMAX + NMAX];
    int64_t nnz = 0;
    int32_t i, j, what, at;
    KVRrescode_enum rc;
    factor_t f;
    for (j = 0; j < n; ++j) {
      start[j] = nnz;
      count[j] = 0;
      for (i = j; i < n; ++i)
        if (i == j || uniform() < -0.4) {
          row[nnz] = i;
          val[nnz++] = i == j ? 2.0 * n : uniform();
          ++count[j];
        }
    }
    for (at = (int32_t)nnz; at < NMAX * NMAX + NMAX; ++at) row[at] = 0, val[at] = 0.0;
    j = (int32_t)((uniform() + 1.0) * 0.5 * n) % n;
    what = (int32_t)((uniform() + 1.0) * 2.0) % 4;
    at = (int32_t)(start[j] + (int32_t)((uniform() + 1.0) * 0.5 * count[j]) % count[j]);
    if (what == 0) row[at] = (int32_t)((uniform() + 1.0) * 0.5 * (n + 3)) - 1;
    if (what == 1) count[j] = (int32_t)((uniform() + 1.0) * 0.5 * (n + 2)) - 1;
    if (what == 2) start[j] = (int64_t)((uniform() + 1.0) * 0.5 * (nnz + 2)) - 1;
    if (what == 3) row[at] = row[start[j]] + (at > start[j] ? 0 : -1);
    if (start[j] < 0 && count[j] > 0) start[j] = -1; /* never read below the arrays */
    memset(&f, 0xff, sizeof f);
    rc = KVR_computesparsecholesky(NULL, 1 + trial % 3, trial % 2, 1e-12, n, count, start, row,
                                   val, &f.perm, &f.diag, &f.lcount, &f.lstart, &f.lnnz, &f.lrow,
                                   &f.lvalue);
    if (!validlower(n, count, start, row)) {
      CHECK(rc == KVR_RES_ERR_LAU_INVALID_SPARSE_SYMMETRIC_MATRIX);
    } else {
      /* Still a valid pattern: factored, or refused as not definite. */
      CHECK(rc == KVR_RES_OK || rc == KVR_RES_ERR_FACTOR);
    }
    if (rc == KVR_RES_OK)
      factor_free(&f);
    else
      CHECK(!f.perm && !f.diag && !f.lcount && !f.lstart && !f.lrow && !f.lvalue);
  }
}

int main(void) {
  table();
  semidefinite();
  badinput();
  spoiled();
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
