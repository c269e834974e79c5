// Pair-row reformulation: two constraints with two entries each on the same
// variables K and L, where K (free or nonnegative, coefficient of magnitude
// one in both, nowhere else) bounds L from both sides (K >= |s L - beta|).
// Both constraints and K are removed and L is replaced by a nonnegative and
// a nonpositive column p, q with K = p - q and s L = beta - (p + q); K's
// cost moves onto them. After the solve the restore rebuilds K, L and both
// constraints (values, keys, duals) on the unreduced problem.
#ifndef KOVRA_SIMPLEX_USIMPLEXPAIR_H
#define KOVRA_SIMPLEX_USIMPLEXPAIR_H

#include <cstdint>

struct sysenv;
struct mathenv;
struct spmat;
struct bsimplex;
struct simplex_param;
struct simplex_info;

// The way back from a reformulated problem; one per run, owned by the driver.
struct usimplex_pairdata {
  int32_t spare0;
  int32_t active;      // the reformulated problem is installed
  int32_t npairs;
  int32_t *pairk;      // per pair: K
  int32_t *pairl;      // per pair: L
  int32_t *pairthird;  // per pair: 0 for patterns 5..8, else -1
  int32_t *pairrow1, *pairrow2;
  int32_t spare1;
  int32_t *rowmap;  // unreduced row -> new row; -6 r1, -7 r2
  int32_t *colmap;  // unreduced column -> new column (L: its first split column; K: new n)
  double *pairbeta;  // per pair: the signed shift beta of L
  double *pairs;     // per pair: s = |a(r1, L)|
  int32_t oldm, oldn;
  // The unreduced problem, kept while the reformulated one is installed.
  bsimplex *basisobj;
  spmat *A, *At;
  int32_t *bkc, *skc, *bkx, *skx;
  double *blc, *buc, *blx, *bux, *cc, *cx;
  double cfix;
  double *rowwork1, *xc, *xx, *y, *slc, *suc, *slx, *sux, *rowwork2, *colwork;
  // The reformulated matrix's arrays (the matrix wraps them).
  int64_t *newptrb, *newptre;
  int32_t *newsub;
  double *newval;
};

// Pattern tests on the coefficients a, b of k and c, d of l in rows r1, r2:
// 0 or 1..4 (pairclassify), 0 or 5..8 (pairclassify2).
int32_t usimplex_pairclassify(const int32_t *bkc, const double *blc, const double *buc,
                              const int32_t *bkx, const double *blx, const double *cx, double a,
                              double b, double c, double d, int32_t r1, int32_t r2, int32_t k,
                              int32_t l);
int32_t usimplex_pairclassify2(const int32_t *bkc, const double *blc, const double *buc,
                               const int32_t *bkx, const double *blx, const double *cx, double a,
                               double b, double c, double d, int32_t r1, int32_t r2, int32_t k,
                               int32_t l);

// Finds the pairs and installs the reformulated problem: 1 when it did (every
// pointer then refers to the reformulated problem), else 0 with everything as
// it was (At then holds the transpose of A). On success the unreduced
// row-wise copy is released. resp set, m = 0 or n = 0 switch
// param->reformulation to 2 (off); reformulation 2 returns 0 at once.
// Pairs whose rows carry a cost, or whose K has a negative cost (the problem
// is then unbounded), are left alone.
int32_t usimplex_pairreduce(sysenv *sys, mathenv *menv, simplex_info *info, simplex_param *param,
                            usimplex_pairdata *pd, int32_t *m, int32_t *n, bsimplex **basisobj,
                            spmat **A, spmat **At, int32_t **bkc, int32_t **skc, double **blc,
                            double **buc, int32_t **bkx, int32_t **skx, double **blx,
                            double **bux, double **cc, double **cx, double *cfix,
                            double **rowwork1, double **xc, double **xx, double **y, double **slc,
                            double **suc, double **slx, double **sux, double **rowwork2,
                            double **colwork, int64_t iworksize1, int32_t *iwork1,
                            int64_t iworksize2, int32_t *iwork2, int64_t dworksize,
                            double *dwork);

// Maps the solution of the reformulated problem onto the unreduced one by
// the solution status (5: duals only, 6: primal values and keys only),
// rebuilding K, L, r1 and r2, then reinstates the unreduced arrays (the
// row-wise copy null) and frees the reformulated ones. Nothing unless
// active. The reformulated n must be at most limit (asserted).
void usimplex_pairrestore(sysenv *sys, mathenv *menv, simplex_info *info, usimplex_pairdata *pd,
                          int32_t *m, int32_t *n, bsimplex **basisobj, spmat **A, spmat **At,
                          int32_t **bkc, int32_t **skc, double **blc, double **buc,
                          int32_t **bkx, int32_t **skx, double **blx, double **bux, double **cc,
                          double **cx, double *cfix, double **rowwork1, int32_t solsta,
                          double **xc, double **xx, double **y, double **slc, double **suc,
                          double **slx, double **sux, double **rowwork2, double **colwork,
                          int32_t limit);

#endif  // KOVRA_SIMPLEX_USIMPLEXPAIR_H
