// Basic services over a finished LU factor.
#include "lu/lubas.h"

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"

static const char *const kSrc = "src/lu/lubas";

void lubas_cleanuperm(lu *o, int32_t force) {
  if (!force && !o->upermdirty) return;
  sysenv_assert(o->sys, kSrc, __LINE__, o->nrow == o->ncol && o->factormode == LU_READY);
  double t0 = 0.0;
  if (o->timing) sysenv_gettime(o->sys, &t0);
  const int32_t nrow = o->nrow;
  int32_t k = 0;
  for (int32_t r = o->upermfirst; r != nrow && k < nrow; r = o->upermf[r]) o->uperm[k++] = r;
  o->upermdirty = 0;
  lustats_count(o, LUT_CLEANUPERM);
  lustats_addwork(o, LUT_CLEANUPERM, static_cast<uint64_t>(k));
  if (o->timing) lustats_addtime(o, LUT_CLEANUPERM, &t0, nullptr);
}
