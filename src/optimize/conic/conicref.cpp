/*
 * Creates, fills, reads and releases the working record that the conic change steps share. The
 * set-up makes an empty record, lets the forward changes work on it and builds the canonical
 * problem only if they left something to solve. Input arrays are borrowed, while costs, bounds and
 * bound bits are copied so that changes can write to them. The accessors hide whether a cone,
 * member or row comes from the input or was added. Result arrays are made separately, on request.
 */
#include "optimize/conic/conicref.h"

#include <algorithm>
#include <cstring>

#include "cpub/stkrec.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "optimize/conic/canonical.h"
#include "optimize/conic/conicfwd.h"

static const char *const kSrc = "src/optimize/conic/conicref";

namespace {

// Zero-filled arrays; a count of 0 gives none and counts as success.
template <typename T>
bool zints(sysenv *sys, int32_t line, int64_t n, T **out) {
  *out = n > 0 ? sysenv_callocn<T>(sys, kSrc, line, static_cast<size_t>(n)) : nullptr;
  return n <= 0 || *out;
}

bool zdbls(mathenv *menv, int32_t line, int64_t n, double **out) {
  *out = mathenv_allocdbl(menv, kSrc, line, n);
  if (*out) std::memset(*out, 0, static_cast<size_t>(n) * sizeof(double));
  return n <= 0 || *out;
}

bool copydbls(mathenv *menv, int32_t line, int64_t n, const double *from, double **out) {
  *out = mathenv_allocdbl(menv, kSrc, line, n);
  if (*out) std::memcpy(*out, from, static_cast<size_t>(n) * sizeof(double));
  return n <= 0 || *out;
}

bool copybits(sysenv *sys, int32_t line, int64_t nbits, const uint32_t *from, uint32_t **out) {
  if (!zints(sys, line, bitvec_words(nbits), out)) return false;
  if (nbits > 0) bitvec_copy(nbits, from, *out);
  return true;
}

// The pointers are cleared because the record stays in use after a failed allocation. A later
// attempt that stops early comes back here and would otherwise free the old addresses again.
void freeresult(conicref *ref) {
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  sysenv_free(sys, kSrc, __LINE__, ref->barptr);
  sysenv_free(sys, kSrc, __LINE__, ref->skc);
  sysenv_free(sys, kSrc, __LINE__, ref->skx);
  sysenv_free(sys, kSrc, __LINE__, ref->statusconic);
  ref->barptr = nullptr;
  ref->skc = ref->skx = ref->statusconic = nullptr;
  for (double **p : {&ref->y, &ref->xc, &ref->slc, &ref->suc, &ref->xx, &ref->slx, &ref->sux,
                     &ref->barx, &ref->bars, &ref->doty})
    mathenv_freedbl(menv, kSrc, __LINE__, p);
}

}  // namespace

// On failure, whatever was made stays with the caller: *ref is not freed here, and *can is already
// set when conic_setupblocks fails. A zero result with *can empty means the changes decided the
// problem.
int32_t conic_setup(sysenv *sys, bufenv *buf, mathenv *menv, const conic_input *in, conicref **ref,
                    canonical **can) {
  *can = nullptr;
  *ref = conic_createref(sys, buf, menv);
  if (!*ref) return 1;
  const int32_t res = conic_forward(in, *ref);
  if (res != 0 || (*ref)->prosta != 0) return res;
  *can = sysenv_callocn<canonical>(sys, kSrc, __LINE__, 1);
  if (!*can) return 1;
  return conic_setupblocks(*ref, *can);
}

// The zero fill matters, since conic_free and conic_allocresult read counts, pointers and
// hasresult from a record that may be only partly filled.
conicref *conic_createref(sysenv *sys, bufenv *buf, mathenv *menv) {
  auto *ref = sysenv_callocn<conicref>(sys, kSrc, __LINE__, 1);
  if (!ref) return nullptr;
  ref->sys = sys;
  ref->bufenv = buf;
  ref->mathenv = menv;
  return ref;
}

int32_t conic_makecopy(conicref *ref, const conic_input *in) {
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  ref->tolconfix = 1e-8;
  ref->tolvarfix = 1e-8;
  ref->tol2 = 1e-8;
  ref->tolzero = 1e-12;
  ref->tol4 = 1e-8;

  // Original size, count and capacity start out equal. The fields ending in 0 mark where added
  // items begin, so they must keep these values while the others grow.
  ref->numcon0 = ref->numcon = ref->maxnumcon = in->numcon;
  ref->numvar0 = ref->numvar = ref->maxnumvar = in->numvar;
  ref->numbarvar0 = ref->numbarvar = ref->maxnumbarvar = in->numbarvar;
  ref->numcone0 = ref->numcone = ref->maxnumcone = in->numcone;
  ref->numafe0 = ref->numafe = ref->maxnumafe = in->numafe;
  int64_t barsize = 0;
  for (int32_t j = 0; j < in->numbarvar; ++j) {
    // Widened to 64 bits before multiplying: for d = 50000, d * (d + 1) is 2500050000, beyond the
    // signed 32-bit range.
    const int64_t d = in->bardim[j];
    barsize += d * (d + 1) / 2;
  }
  ref->barsize0 = ref->barsize = barsize;
  // Takes the furthest end of a cone instead of the sum of dimensions, so gaps between cones do no
  // harm. Cones at 0 with 3 members and at 5 with 4 give 9, the first position for added members.
  int64_t nummem = 0;
  for (int32_t k = 0; k < in->numcone; ++k)
    nummem = std::max(nummem, in->cone[k].first + in->cone[k].dim);
  ref->nummem0 = ref->nummem = nummem;

  ref->barc = in->barc;
  ref->acolnz = in->acolnz;
  ref->acolbeg = in->acolbeg;
  ref->arowidx = in->arowidx;
  ref->aval = in->aval;
  ref->bara = in->bara;
  ref->bardim = in->bardim;
  ref->cone = in->cone;
  ref->mem = in->mem;
  ref->frownz = in->frownz;
  ref->frowbeg = in->frowbeg;
  ref->fcolidx = in->fcolidx;
  ref->fval = in->fval;
  ref->g = in->g;
  ref->cfix = in->cfix;

  const int32_t m = in->numcon, n = in->numvar;
  // Each copy stands before "&& ok", so it runs even after an earlier one failed. Nothing is
  // released here on failure; the partly filled record goes to conic_free.
  bool ok = copydbls(menv, __LINE__, m, in->cc, &ref->cc);
  ok = copydbls(menv, __LINE__, n, in->cx, &ref->cx) && ok;
  ok = copydbls(menv, __LINE__, m, in->blc, &ref->blc) && ok;
  ok = copydbls(menv, __LINE__, m, in->buc, &ref->buc) && ok;
  ok = copydbls(menv, __LINE__, n, in->blx, &ref->blx) && ok;
  ok = copydbls(menv, __LINE__, n, in->bux, &ref->bux) && ok;
  ok = copybits(sys, __LINE__, 3 * static_cast<int64_t>(m), in->conbits, &ref->conbits) && ok;
  ok = copybits(sys, __LINE__, 3 * static_cast<int64_t>(n), in->varbits, &ref->varbits) && ok;
  ok = zints(sys, __LINE__, bitvec_words(in->numbarvar), &ref->barvarbits) && ok;
  // All bits zero, so each input cone starts in force.
  ok = zints(sys, __LINE__, bitvec_words(in->numcone), &ref->coneoff) && ok;
  ref->changes = stkrec_create(sys);
  return ok && ref->changes ? 0 : 1;
}

// Works only once: after a success, later calls return without resizing or clearing anything. The
// lengths come from the capacities and member count at that moment, which is why added variables
// and cones get entries too.
int32_t conic_allocresult(conicref *ref) {
  if (ref->hasresult) return 0;
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  sysenv_assert(sys, kSrc, __LINE__, ref->numbarvar0 == ref->maxnumbarvar);
  bool ok = zints(sys, __LINE__, ref->numbarvar0 + 1, &ref->barptr);
  int64_t packed = 0;
  if (ok) {
    ref->barptr[0] = 0;
    for (int32_t j = 0; j < ref->numbarvar0; ++j) {
      const int64_t d = ref->bardim[j];
      // Start offsets of the packed triangles. Dimensions 2 and 3 give 0, 3, 9, and the last entry
      // is the length of barx and of bars.
      ref->barptr[j + 1] = ref->barptr[j] + d * (d + 1) / 2;
    }
    packed = ref->barptr[ref->numbarvar0];
  }
  const int32_t m = ref->maxnumcon, n = ref->maxnumvar;
  ok = ok && zdbls(menv, __LINE__, m, &ref->y) && zints(sys, __LINE__, m, &ref->skc) &&
       zdbls(menv, __LINE__, m, &ref->xc) && zdbls(menv, __LINE__, m, &ref->slc) &&
       zdbls(menv, __LINE__, m, &ref->suc) && zints(sys, __LINE__, n, &ref->skx) &&
       zdbls(menv, __LINE__, n, &ref->xx) && zdbls(menv, __LINE__, n, &ref->slx) &&
       zdbls(menv, __LINE__, n, &ref->sux) && zdbls(menv, __LINE__, packed, &ref->barx) &&
       zdbls(menv, __LINE__, packed, &ref->bars) &&
       zints(sys, __LINE__, ref->maxnumcone, &ref->statusconic) &&
       zdbls(menv, __LINE__, ref->nummem, &ref->doty);
  if (!ok) {
    freeresult(ref);
    return 1;
  }
  // Set last, because conic_free goes by it when deciding whether there are result arrays to
  // release.
  ref->hasresult = 1;
  return 0;
}

void conic_free(conicref **handle) {
  if (!handle || !*handle) return;
  conicref *ref = *handle;
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  sysenv_free(sys, kSrc, __LINE__, ref->aijrow);
  sysenv_free(sys, kSrc, __LINE__, ref->aijcol);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->aijval);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->cc);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->cx);
  sysenv_free(sys, kSrc, __LINE__, ref->conbits);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->blc);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->buc);
  sysenv_free(sys, kSrc, __LINE__, ref->varbits);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->blx);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->bux);
  sysenv_free(sys, kSrc, __LINE__, ref->barvarbits);
  sysenv_free(sys, kSrc, __LINE__, ref->coneoff);
  // Added power cones own their weight vectors and input cones do not, so the loop starts at
  // numcone0. It must come before addcone is freed, as the weights are reached through it.
  for (int32_t k = ref->numcone0; k < ref->numcone; ++k) {
    conic_cone &c = ref->addcone[k - ref->numcone0];
    if (c.ct == CONE_PPOW || c.ct == CONE_DPOW) mathenv_freedbl(menv, kSrc, __LINE__, &c.par);
  }
  sysenv_free(sys, kSrc, __LINE__, ref->addcone);
  sysenv_free(sys, kSrc, __LINE__, ref->addmem);
  sysenv_free(sys, kSrc, __LINE__, ref->addfrownz);
  sysenv_free(sys, kSrc, __LINE__, ref->addfrowbeg);
  sysenv_free(sys, kSrc, __LINE__, ref->addfcolidx);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->addfval);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->addg);
  stkrec_destroy(&ref->changes);
  if (ref->hasresult) freeresult(ref);
  sysenv_free(sys, kSrc, __LINE__, ref);
  *handle = nullptr;
}

// For an added cone the pointer leads into addcone, a store that grows, so read out the fields you
// need before reserving more space.
const conic_cone *conic_getcone(const conicref *ref, int32_t k) {
  sysenv_assert(ref->sys, kSrc, __LINE__, 0 <= k && k < ref->numcone);
  return k < ref->numcone0 ? &ref->cone[k] : &ref->addcone[k - ref->numcone0];
}

const int64_t *conic_getmem(const conicref *ref, int32_t k) {
  sysenv_assert(ref->sys, kSrc, __LINE__, 0 <= k && k < ref->numcone);
  if (k < ref->numcone0) return ref->mem + ref->cone[k].first;
  const int64_t first = ref->addcone[k - ref->numcone0].first;
  sysenv_assert(ref->sys, kSrc, __LINE__, first < ref->maxaddmem + ref->nummem0);
  // Positions count on from the input pool: with nummem0 = 9, an added cone whose first is 12
  // starts at addmem[3].
  return ref->addmem + (first - ref->nummem0);
}

void conic_checkrow(const conicref *ref, int64_t r) {
  if (r < 0 || r >= ref->numafe)
    sysenv_fatal(ref->sys, kSrc, __LINE__, "i: %ld < %ld\n", static_cast<long>(r),
                 static_cast<long>(ref->numafe));
}

// The term count and constant are returned by value, but the index and coefficient pointers lead
// into the row stores and hold only while those arrays stay where they are.
conic_rowview conic_getrow(const conicref *ref, int64_t r) {
  conic_checkrow(ref, r);
  if (r < ref->numafe0)
    return {ref->frownz[r], ref->fcolidx + ref->frowbeg[r], ref->fval + ref->frowbeg[r], ref->g[r]};
  const int64_t q = r - ref->numafe0;
  return {ref->addfrownz[q], ref->addfcolidx + ref->addfrowbeg[q],
          ref->addfval + ref->addfrowbeg[q], ref->addg[q]};
}
