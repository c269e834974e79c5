// Left-looking pull updates of the numeric factorization. A panel is
// finished by pulling the updates of every earlier supernode that has a row
// in its columns (its pull program), then its supernode is factored; the
// supernode's parent becomes ready when its last child is done. One task per
// leaf group of the schedule climbs the supernodal tree; the task that
// finishes a parent's last child carries on with the parent, so no locks are
// taken.
//
// Mode ONLY_L computes L. The dense right-hand sides of a combined
// factor-and-solve ride along as extra rows under every panel, so that after
// the run they hold (L^-1 W)^T.
#ifndef KOVRA_MATH_SPCHOLPULL_H
#define KOVRA_MATH_SPCHOLPULL_H

#include <cstdint>

struct spchol;
struct cottont;
struct sysatomic;

// One run of the pull tasks.
struct spchol_pulljob {
  spchol *obj;
  cottont *pool;
  int32_t nthreads;          // threads granted to the dense kernels
  sysatomic *childcounter;   // unfinished child supernodes at every first panel
  // The sparse right-hand-side block (nb = 0 when there is none): one row per
  // column of L in factor order, column subscripts below nb.
  int32_t nb;
  const int32_t *bcount;
  const int64_t *bstart;
  const int32_t *bsub;
  double *bval;
  const int64_t *grpstart;
  const int32_t *grpdesc;
  int32_t *status;  // 0, or the first failure: 1 space, 3 pivot, 4 dense kernel
};

// Task body (cotton form) of mode ONLY_L: leaf group t of the schedule.
void spcholpull_onlyltask(int32_t t, void *job);
// The ONLY_L pull into panel j.
void spcholpull_onlylpanel(spchol *obj, cottont *pool, int32_t nthreads, int32_t j,
                           int32_t *status);

// Reorders the row values of a right-hand-side block into the order of its
// groups' column lists, and back. 0, or 1 when the scratch is not available
// (nothing reordered then). flag and mode must be 0.
int32_t spchol_rhstogroup(spchol *obj, int32_t flag, int32_t mode, int32_t nb,
                          const int32_t *bcount, const int64_t *bstart, const int32_t *bsub,
                          double *bval, const int64_t *grpstart, const int32_t *grpdesc);
int32_t spchol_rhsfromgroup(spchol *obj, int32_t flag, int32_t mode, int32_t nb,
                            const int32_t *bcount, const int64_t *bstart, const int32_t *bsub,
                            double *bval, const int64_t *grpstart, const int32_t *grpdesc);

#endif  // KOVRA_MATH_SPCHOLPULL_H
