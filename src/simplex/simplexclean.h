// The smaller routines of the clean-up pass that re-optimizes a finished basic
// solution: the one-row dual ratio test, the progress-event forwarders, the
// workspace sizes of a classic simplex run and a primal ratio test over a
// basis column.
#ifndef KOVRA_SIMPLEX_SIMPLEXCLEAN_H
#define KOVRA_SIMPLEX_SIMPLEXCLEAN_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;

// One entry's contribution to the piecewise-linear picture of a dual move in
// direction e (g = -e*f is the rate of change of its reduced cost dv):
// P the first breakpoint (-1 none yet, 0 blocked), Q the objective slope, R
// the infeasibility slope.
void simplex_cleanbreakpoint(int32_t bk, int32_t sk, double *P, double *Q, double *R, double lb,
                             double ub, double dv, double e, double f);

// Result codes of simplex_cleanrowstep.
enum {
  SIMPLEX_ROWSTEP_NONE = 0,
  SIMPLEX_ROWSTEP_UP = 1,          // move the row's dual in direction +1
  SIMPLEX_ROWSTEP_DOWN = -1,       // direction -1
  SIMPLEX_ROWSTEP_UNBDUP = 2,      // direction +1 unbounded (a ray)
  SIMPLEX_ROWSTEP_UNBDDOWN = -2,   // direction -1 unbounded
};

// Chooses a move of the dual value of row i (At is A by rows) that brings
// the slack's reduced cost slc[i] towards zero. *result must be 0 on entry;
// step, objective and infeasibility slopes are written for results +-1 and
// 0 (step -1), untouched for +-2. state 0 (signs not all right), 3 (all
// right) or 5 (a ray was found). sskc, sskx: the saved status keys.
void simplex_cleanrowstep(double tol, sysenv *sys, int32_t state, const spmat *At,
                          const int32_t *bkc, const double *blc, const double *buc,
                          const int32_t *bkx, const double *blx, const double *bux,
                          const int32_t *skc, const int32_t *skx, const int32_t *sskc,
                          const int32_t *sskx, const double *slc, const double *slx, int32_t i,
                          int32_t *result, double *step, double *qslope, double *rslope);

// Forwarder handed to the simplex codes during the clean-up: the caller's
// callback and handle, events re-keyed (39..50 -> 53..64, 81 -> 51,
// 84 -> 52). A key outside the table is not forwarded and answers
// SIMPLEX_CLEANLOG_BADKEY.
struct simplex_cleanlogrec {
  void *handle;
  simplex_progressfn fn;
};
enum { SIMPLEX_CLEANLOG_BADKEY = 12 };
int32_t simplex_cleanlog(sysenv *sys, void *record, int32_t key, simplex_info *info);
// The forwarded key, or -1 for a key outside the table.
int32_t simplex_cleanlogkey(int32_t key);

// Forwarder handed to the classic simplex's presolve: keys unchanged, the
// record's context and information record passed on; 0 without a callback.
struct simplex_presolvelogrec {
  void *handle;
  simplex_progressfn fn;
  sysenv *sys;
  simplex_info *info;
};
int32_t simplex_presolvelog(void *record, int32_t key, prslv_stats *stats);

// The four workspace sizes of a classic simplex run (either variant) on m
// constraints and n variables: ints, second ints, doubles, second doubles.
void simplex_worksize(sysenv *sys, const void *unused, int32_t m, int32_t n, int32_t *iwsize1,
                      int32_t *iwsize2, int32_t *dwsize1, int32_t *dwsize2);

// Result kinds of simplex_primalratiotest.
enum {
  SIMPLEX_PRT_ENTERLOWER = 0,  // the entering entry moves to its lower bound
  SIMPLEX_PRT_ENTERUPPER = 1,  // to its upper bound
  SIMPLEX_PRT_UNBOUNDED = 2,
  SIMPLEX_PRT_LEAVELOWER = 3,  // the basic entry at *leave leaves at its lower bound
  SIMPLEX_PRT_LEAVEUPPER = 4,  // at its upper bound
};

// Harris-style ratio test for entering entry d (d < m a constraint, else
// variable d - m) moving in direction dir with column alpha (by basis
// position, read at the count positions listed in pos). delta relaxes the
// bounds, eps is the smallest usable |alpha|. *step is signed by the
// direction; *leave is m unless a basic entry leaves. iw and dw need m
// entries each.
void simplex_primalratiotest(sysenv *sys, int32_t m, const int32_t *bkc, const double *blc,
                             const double *buc, const int32_t *bkx, double delta, double unused,
                             double eps, const double *blx, const double *bux,
                             const double *unused1, const double *unused2, const double *xc,
                             const double *xx, const int32_t *basis, const double *xb, int32_t d,
                             int32_t count, const int32_t *pos, const double *alpha, int32_t dir,
                             int32_t *leave, double *step, int32_t *kind, int64_t iwsize,
                             int32_t *iw, int64_t dwsize, double *dw);

#endif  // KOVRA_SIMPLEX_SIMPLEXCLEAN_H
