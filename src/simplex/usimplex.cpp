// Timers, progress-event mapping and basic-value gather and scatter.
#include "simplex/usimplex.h"

#include <cmath>
#include <utility>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "simplex/simplex.h"

// Holds no state between calls: it adds elapsed time to a timer slot, turns the caller's info
// record and event code into the form to be reported, and moves basic values between basis
// positions and the row and column arrays.
static const char *const kSrc = "src/simplex/usimplex";

void usimplex_timerstart(sysenv *sys, const simplex_param *param, simplex_info *info,
                         int32_t kind, int32_t slot, const double *start) {
  if (!param->timinglevel) return;
  sysenv_assert(sys, kSrc, __LINE__,
                kind >= 0 && kind <= 3 && slot >= 0 && slot < SIMPLEX_NTIMERS);
  sysenv_addelapsed(sys, &info->kindtimer[kind][slot], nullptr, start);
}

// Order matters: values swap within each pair, then between primal and dual, and the sumiters
// objective is written last so no swap moves it. A second call on the same values would swap them
// again.
void usimplex_finishresult(simplex_info *info, int32_t *event) {
  if (info->swapsign) {
    const double po = info->primobj, doo = info->dualobj;
    info->primobj = info->primfeas;
    info->primfeas = std::fabs(po);
    info->dualobj = info->dualfeas;
    info->dualfeas = std::fabs(doo);
  }
  if (info->dualized) {
    std::swap(info->primobj, info->dualobj);
    std::swap(info->primfeas, info->dualfeas);
    // Code 39 becomes 45 and 47 becomes 41; codes outside both ranges pass unchanged.
    const int32_t e = *event;
    if (e >= SIMPLEX_EVT_PRIMAL_FIRST && e <= SIMPLEX_EVT_PRIMAL_LAST)
      *event = e + (SIMPLEX_EVT_DUAL_FIRST - SIMPLEX_EVT_PRIMAL_FIRST);
    else if (e >= SIMPLEX_EVT_DUAL_FIRST && e <= SIMPLEX_EVT_DUAL_LAST)
      *event = e - (SIMPLEX_EVT_DUAL_FIRST - SIMPLEX_EVT_PRIMAL_FIRST);
  }
  if (info->sumiters) {
    info->kindcount[3].iter = info->kindcount[2].iter + info->kindcount[1].iter;
    info->kindcount[3].degiter = info->kindcount[2].degiter + info->kindcount[1].degiter;
    if (*event >= SIMPLEX_EVT_PRIMAL_FIRST && *event <= SIMPLEX_EVT_DUAL_LAST) {
      if (info->negobj)
        info->primobj = -info->objref;
      else
        info->dualobj = info->objref;
    }
  }
}

void usimplex_gatherbasic(sysenv *, int32_t m, const int32_t *basis, const double *rowvals,
                          const double *colvals, double *posvals) {
  for (int32_t k = 0; k < m; ++k) {
    const int32_t e = basis[k];
    // With m = 3, entry 2 reads rowvals[2] and entry 4 reads colvals[1].
    posvals[k] = e < m ? rowvals[e] : colvals[e - m];
  }
}

void usimplex_scatterbasic(sysenv *, int32_t m, const int32_t *basis, double *rowvals,
                           double *colvals, const double *posvals) {
  // Values of nonbasic variables are left as they were.
  for (int32_t k = 0; k < m; ++k) {
    const int32_t e = basis[k];
    if (e < m)
      rowvals[e] = posvals[k];
    else
      colvals[e - m] = posvals[k];
  }
}
