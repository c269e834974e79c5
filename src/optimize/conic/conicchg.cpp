#include "optimize/conic/conicchg.h"

#include <algorithm>
#include <cstring>

#include <kovra.h>

#include "cpub/bufenv.h"
#include "cpub/stkrec.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/optimize/conic/conicchg";

int32_t conic_chgbegin(conicref *ref, int32_t kind, uint64_t size, conic_chg *w) {
  w->stack = ref->changes;
  w->sys = ref->sys;
  w->size = size;
  w->put = 0;
  const int32_t res = stkrec_begin(ref->changes, size);
  if (res == 1) return 1;
  sysenv_assert(ref->sys, kSrc, __LINE__, res == 0);
  conic_chgi32(w, kind);
  return 0;
}

static void chgput(conic_chg *w, uint64_t n, const void *p) {
  sysenv_assert(w->sys, kSrc, __LINE__, w->put + n <= w->size);
  stkrec_put(w->stack, n, p);
  w->put += n;
}

void conic_chgi32(conic_chg *w, int32_t v) { chgput(w, sizeof v, &v); }
void conic_chgbyte(conic_chg *w, uint8_t v) { chgput(w, sizeof v, &v); }
void conic_chgf64(conic_chg *w, double v) { chgput(w, sizeof v, &v); }
void conic_chgi32s(conic_chg *w, int64_t n, const int32_t *v) {
  chgput(w, static_cast<uint64_t>(n) * sizeof(int32_t), v);
}
void conic_chgf64s(conic_chg *w, int64_t n, const double *v) {
  chgput(w, static_cast<uint64_t>(n) * sizeof(double), v);
}

int32_t conic_chgend(conic_chg *w) {
  // A record shorter than announced would shift every later read.
  sysenv_assert(w->sys, kSrc, __LINE__, w->put == w->size);
  const int32_t res = stkrec_end(w->stack);
  if (res == 1) return 1;
  sysenv_assert(w->sys, kSrc, __LINE__, res == 0);
  return 0;
}

int32_t conic_pushints(conicref *ref, int32_t kind, std::initializer_list<int32_t> fields) {
  conic_chg w;
  if (conic_chgbegin(ref, kind, 4 * (1 + fields.size()), &w)) return 1;
  for (int32_t v : fields) conic_chgi32(&w, v);
  return conic_chgend(&w);
}

uint8_t conic_varflags(const conicref *ref, int32_t j) {
  return static_cast<uint8_t>(2 * conic_bit(ref->varbits, j, CONIC_LO) +
                              4 * conic_bit(ref->varbits, j, CONIC_UP) +
                              8 * conic_bit(ref->varbits, j, CONIC_FX));
}

namespace {

template <typename T>
T *newarr(sysenv *sys, int32_t line, int64_t n) {
  return sysenv_allocn<T>(sys, kSrc, line, static_cast<size_t>(n));
}

int32_t fit32(sysenv *sys, int64_t v) {
  sysenv_assert(sys, kSrc, __LINE__, v <= INT32_MAX);
  return static_cast<int32_t>(v);
}

bool growcones(conicref *ref, int32_t ncone) {
  sysenv *sys = ref->sys;
  const int64_t need = static_cast<int64_t>(ref->numcone) + ncone;
  if (ref->maxnumcone >= need) return true;
  const int64_t cap = std::max<int64_t>(2 * static_cast<int64_t>(ref->maxnumcone), need);
  auto *bits = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, static_cast<size_t>(cap / 32 + 1));
  auto *add = newarr<conic_cone>(sys, __LINE__, cap - ref->numcone0);
  if (!bits || !add) {
    sysenv_free(sys, kSrc, __LINE__, bits);
    sysenv_free(sys, kSrc, __LINE__, add);
    return false;
  }
  bitvec_copy(ref->numcone, ref->coneoff, bits);
  if (ref->numcone > ref->numcone0)
    std::memcpy(add, ref->addcone, (ref->numcone - ref->numcone0) * sizeof(conic_cone));
  sysenv_free(sys, kSrc, __LINE__, ref->coneoff);
  sysenv_free(sys, kSrc, __LINE__, ref->addcone);
  ref->coneoff = bits;
  ref->addcone = add;
  ref->maxnumcone = fit32(sys, cap);
  return true;
}

bool growmembers(conicref *ref, int64_t nmember) {
  sysenv *sys = ref->sys;
  const int64_t used = ref->nummem - ref->nummem0;
  const int64_t need = used + nmember;
  if (ref->maxaddmem >= need) return true;
  const int64_t cap = std::max(2 * ref->maxaddmem, need);
  auto *mem = newarr<int64_t>(sys, __LINE__, cap);
  if (!mem) return false;
  if (used > 0) std::memcpy(mem, ref->addmem, used * sizeof(int64_t));
  sysenv_free(sys, kSrc, __LINE__, ref->addmem);
  ref->addmem = mem;
  ref->maxaddmem = cap;
  return true;
}

bool growrows(conicref *ref, int32_t nrow) {
  sysenv *sys = ref->sys;
  if (ref->maxnumafe >= ref->numafe + nrow) return true;
  // The doubling is of the row count, not of the capacity.
  const int64_t cap = std::max(2 * ref->numafe, ref->numafe + nrow);
  const int64_t n = cap - ref->numafe0, used = ref->numafe - ref->numafe0;
  auto *beg = newarr<int64_t>(sys, __LINE__, n);
  auto *nz = newarr<int32_t>(sys, __LINE__, n);
  double *g = mathenv_allocdbl(ref->mathenv, kSrc, __LINE__, n);
  if (!beg || !nz || !g) {
    sysenv_free(sys, kSrc, __LINE__, beg);
    sysenv_free(sys, kSrc, __LINE__, nz);
    mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &g);
    return false;
  }
  if (used > 0) {
    std::memcpy(beg, ref->addfrowbeg, used * sizeof(int64_t));
    std::memcpy(nz, ref->addfrownz, used * sizeof(int32_t));
    std::memcpy(g, ref->addg, used * sizeof(double));
  }
  sysenv_free(sys, kSrc, __LINE__, ref->addfrowbeg);
  sysenv_free(sys, kSrc, __LINE__, ref->addfrownz);
  mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &ref->addg);
  ref->addfrowbeg = beg;
  ref->addfrownz = nz;
  ref->addg = g;
  ref->maxnumafe = cap;
  return true;
}

bool growterms(conicref *ref, int64_t nterm) {
  sysenv *sys = ref->sys;
  const int64_t need = ref->numaddfnz + nterm;
  if (ref->maxaddfnz >= need) return true;
  const int64_t cap = std::max(2 * ref->maxaddfnz, need);
  auto *idx = newarr<int32_t>(sys, __LINE__, cap);
  double *val = mathenv_allocdbl(ref->mathenv, kSrc, __LINE__, cap);
  if (!idx || !val) {
    sysenv_free(sys, kSrc, __LINE__, idx);
    mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &val);
    return false;
  }
  // Appended rows are packed in append order: their offsets stay valid.
  if (ref->numaddfnz > 0) {
    std::memcpy(idx, ref->addfcolidx, ref->numaddfnz * sizeof(int32_t));
    std::memcpy(val, ref->addfval, ref->numaddfnz * sizeof(double));
  }
  sysenv_free(sys, kSrc, __LINE__, ref->addfcolidx);
  mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &ref->addfval);
  ref->addfcolidx = idx;
  ref->addfval = val;
  ref->maxaddfnz = cap;
  return true;
}

}  // namespace

int32_t conic_reserve(conicref *ref, int32_t ncone, int64_t nmember, int32_t nrow, int64_t nterm) {
  sysenv_assert(ref->sys, kSrc, __LINE__, ncone >= 0 && nmember >= 0 && nrow >= 0 && nterm >= 0);
  bool ok = growcones(ref, ncone);
  ok = growmembers(ref, nmember) && ok;
  ok = growrows(ref, nrow) && ok;
  ok = growterms(ref, nterm) && ok;
  return ok ? 0 : 1;
}

int32_t conic_reservevars(conicref *ref, int32_t nvar, int64_t nentry) {
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  sysenv_assert(sys, kSrc, __LINE__, nvar >= 0 && nentry >= 0);
  const int64_t n = ref->numvar;
  if (ref->maxnumvar < n + nvar) {
    const int64_t cap = n + std::max<int64_t>(n, nvar);
    auto *bits = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, bitvec_words(3 * cap));
    double *cx = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
    double *blx = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
    double *bux = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
    if (!bits || !cx || !blx || !bux) {
      sysenv_free(sys, kSrc, __LINE__, bits);
      mathenv_freedbl(menv, kSrc, __LINE__, &cx);
      mathenv_freedbl(menv, kSrc, __LINE__, &blx);
      mathenv_freedbl(menv, kSrc, __LINE__, &bux);
      return 1;
    }
    if (n > 0) {
      bitvec_copy(3 * n, ref->varbits, bits);
      std::memcpy(cx, ref->cx, n * sizeof(double));
      std::memcpy(blx, ref->blx, n * sizeof(double));
      std::memcpy(bux, ref->bux, n * sizeof(double));
    }
    sysenv_free(sys, kSrc, __LINE__, ref->varbits);
    mathenv_freedbl(menv, kSrc, __LINE__, &ref->cx);
    mathenv_freedbl(menv, kSrc, __LINE__, &ref->blx);
    mathenv_freedbl(menv, kSrc, __LINE__, &ref->bux);
    ref->varbits = bits;
    ref->cx = cx;
    ref->blx = blx;
    ref->bux = bux;
    ref->maxnumvar = fit32(sys, cap);
  }
  const int64_t need = ref->numaij + nentry;
  if (ref->maxnumaij < need) {
    const int64_t cap = need < 5 ? 8 : 2 * need;
    auto *row = newarr<int32_t>(sys, __LINE__, cap);
    auto *col = newarr<int32_t>(sys, __LINE__, cap);
    double *val = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
    if (!row || !col || !val) {
      sysenv_free(sys, kSrc, __LINE__, row);
      sysenv_free(sys, kSrc, __LINE__, col);
      mathenv_freedbl(menv, kSrc, __LINE__, &val);
      return 1;
    }
    if (ref->numaij > 0) {
      std::memcpy(row, ref->aijrow, ref->numaij * sizeof(int32_t));
      std::memcpy(col, ref->aijcol, ref->numaij * sizeof(int32_t));
      std::memcpy(val, ref->aijval, ref->numaij * sizeof(double));
    }
    sysenv_free(sys, kSrc, __LINE__, ref->aijrow);
    sysenv_free(sys, kSrc, __LINE__, ref->aijcol);
    mathenv_freedbl(menv, kSrc, __LINE__, &ref->aijval);
    ref->aijrow = row;
    ref->aijcol = col;
    ref->aijval = val;
    ref->maxnumaij = cap;
  }
  return 0;
}

int32_t conic_reservecons(conicref *ref, int32_t ncon) {
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  sysenv_assert(sys, kSrc, __LINE__, ncon >= 0 && !ref->hasresult);
  const int64_t m = ref->numcon;
  if (ref->maxnumcon >= m + ncon) return 0;
  const int64_t cap = m + std::max<int64_t>(m, ncon);
  auto *bits = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, bitvec_words(3 * cap));
  double *cc = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
  double *blc = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
  double *buc = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
  if (!bits || !cc || !blc || !buc) {
    sysenv_free(sys, kSrc, __LINE__, bits);
    mathenv_freedbl(menv, kSrc, __LINE__, &cc);
    mathenv_freedbl(menv, kSrc, __LINE__, &blc);
    mathenv_freedbl(menv, kSrc, __LINE__, &buc);
    return 1;
  }
  if (m > 0) {
    bitvec_copy(3 * m, ref->conbits, bits);
    std::memcpy(cc, ref->cc, m * sizeof(double));
    std::memcpy(blc, ref->blc, m * sizeof(double));
    std::memcpy(buc, ref->buc, m * sizeof(double));
  }
  sysenv_free(sys, kSrc, __LINE__, ref->conbits);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->cc);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->blc);
  mathenv_freedbl(menv, kSrc, __LINE__, &ref->buc);
  ref->conbits = bits;
  ref->cc = cc;
  ref->blc = blc;
  ref->buc = buc;
  ref->maxnumcon = fit32(sys, cap);
  return 0;
}

void conic_appendcon(conicref *ref, int32_t nentry, const int32_t *variables, const double *values,
                     int32_t haslower, int32_t hasupper, double lower, double upper) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, ref->numcon < ref->maxnumcon);
  sysenv_assert(sys, kSrc, __LINE__, nentry >= 0 && ref->numaij + nentry <= ref->maxnumaij);
  const int32_t i = ref->numcon;
  ref->cc[i] = 0.0;
  ref->blc[i] = lower;
  ref->buc[i] = upper;
  conic_clearbit(ref->conbits, i, CONIC_LO);
  conic_clearbit(ref->conbits, i, CONIC_UP);
  conic_clearbit(ref->conbits, i, CONIC_FX);
  if (haslower) conic_setbit(ref->conbits, i, CONIC_LO);
  if (hasupper) conic_setbit(ref->conbits, i, CONIC_UP);
  if (haslower && hasupper && lower == upper) conic_setbit(ref->conbits, i, CONIC_FX);
  for (int32_t t = 0; t < nentry; ++t) {
    ref->aijrow[ref->numaij] = i;
    ref->aijcol[ref->numaij] = variables[t];
    ref->aijval[ref->numaij] = values[t];
    ++ref->numaij;
  }
  ++ref->numcon;
}

void conic_appendvar(conicref *ref, int32_t nentry, const double *values,
                     const int32_t *constraints, int32_t haslower, int32_t hasupper, double c,
                     double lower, double upper) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, ref->numvar < ref->maxnumvar);
  sysenv_assert(sys, kSrc, __LINE__, nentry >= 0 && ref->numaij + nentry <= ref->maxnumaij);
  const int32_t j = ref->numvar;
  ref->cx[j] = c;
  ref->blx[j] = lower;
  ref->bux[j] = upper;
  if (haslower) conic_setbit(ref->varbits, j, CONIC_LO); else conic_clearbit(ref->varbits, j, CONIC_LO);
  if (hasupper) conic_setbit(ref->varbits, j, CONIC_UP); else conic_clearbit(ref->varbits, j, CONIC_UP);
  conic_clearbit(ref->varbits, j, CONIC_FX);
  for (int32_t i = 0; i < nentry; ++i) {
    ref->aijrow[ref->numaij] = constraints[i];
    ref->aijcol[ref->numaij] = j;
    ref->aijval[ref->numaij] = values[i];
    ++ref->numaij;
  }
  ++ref->numvar;
}

namespace {

// Writes cone numcone with room for dim members and returns the index.
int32_t appendcone(conicref *ref, uint32_t ct, int32_t dim, const int64_t *members) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, ref->numcone < ref->maxnumcone);
  const int64_t used = ref->nummem - ref->nummem0;
  sysenv_assert(sys, kSrc, __LINE__, dim >= 0 && used + dim <= ref->maxaddmem);
  const int32_t k = ref->numcone;
  ref->addcone[k - ref->numcone0] = conic_cone{ct, dim, ref->nummem, 0, nullptr, 0.0};
  if (dim > 0) std::memcpy(ref->addmem + used, members, dim * sizeof(int64_t));
  bitvec_clearbit(ref->coneoff, k);
  ref->nummem += dim;
  ref->numcone += 1;
  sysenv_assert(sys, kSrc, __LINE__, ref->nummem - ref->nummem0 <= ref->maxaddmem);
  return k;
}

conic_cone &addedcone(conicref *ref, int32_t k) { return ref->addcone[k - ref->numcone0]; }

int32_t onemember(conicref *ref, uint32_t ct, int64_t row, double b) {
  sysenv_assert(ref->sys, kSrc, __LINE__, row >= 0);
  const int32_t k = appendcone(ref, ct, 1, &row);
  addedcone(ref, k).val = b;
  return k;
}

int32_t powercone(conicref *ref, uint32_t ct, int32_t dim, int32_t nleft, double *weights,
                  const int64_t *members) {
  sysenv_assert(ref->sys, kSrc, __LINE__, weights != nullptr && nleft >= 0 && nleft <= dim);
  const int32_t k = appendcone(ref, ct, dim, members);
  addedcone(ref, k).npar = nleft;
  addedcone(ref, k).par = weights;
  return k;
}

}  // namespace

int32_t conic_appendzerocone(conicref *ref, int64_t row) {
  return onemember(ref, CONE_ZERO, row, 0.0);
}
int32_t conic_appendlowercone(conicref *ref, int64_t row, double b) {
  return onemember(ref, CONE_LOWER, row, b);
}
int32_t conic_appenduppercone(conicref *ref, int64_t row, double b) {
  return onemember(ref, CONE_UPPER, row, b);
}
int32_t conic_appendprimalpower(conicref *ref, int32_t dim, int32_t nleft, double *weights,
                                const int64_t *members) {
  return powercone(ref, CONE_PPOW, dim, nleft, weights, members);
}
int32_t conic_appenddualpower(conicref *ref, int32_t dim, int32_t nleft, double *weights,
                              const int64_t *members) {
  return powercone(ref, CONE_DPOW, dim, nleft, weights, members);
}
int32_t conic_appendquadratic(conicref *ref, int32_t dim, const int64_t *members) {
  return appendcone(ref, CONE_QUAD, dim, members);
}
int32_t conic_appendrotatedquadratic(conicref *ref, int32_t dim, const int64_t *members) {
  sysenv_assert(ref->sys, kSrc, __LINE__, dim >= 2);
  return appendcone(ref, CONE_RQUAD, dim, members);
}
int32_t conic_appendexp(conicref *ref, const int64_t *members) {
  return appendcone(ref, CONE_PEXP, 3, members);
}

namespace {

// Starts row numafe with nz terms; the caller fills them.
int64_t beginrow(conicref *ref, int32_t nz, double g, int32_t **idx, double **val) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, ref->numafe < ref->maxnumafe);
  sysenv_assert(sys, kSrc, __LINE__, ref->numaddfnz + nz <= ref->maxaddfnz);
  const int64_t q = ref->numafe - ref->numafe0;
  ref->addfrowbeg[q] = ref->numaddfnz;
  ref->addfrownz[q] = nz;
  ref->addg[q] = g;
  *idx = ref->addfcolidx + ref->numaddfnz;
  *val = ref->addfval + ref->numaddfnz;
  ref->numaddfnz += nz;
  return ref->numafe++;
}

}  // namespace

int64_t conic_appendscaledrow(conicref *ref, int64_t r, double s) {
  const conic_rowview row = conic_getrow(ref, r);
  int32_t *idx;
  double *val;
  const int64_t e = beginrow(ref, row.nz, s * row.g, &idx, &val);
  for (int32_t t = 0; t < row.nz; ++t) {
    idx[t] = row.idx[t];
    val[t] = s * row.val[t];
  }
  return e;
}

int64_t conic_appendunitrow(conicref *ref, int32_t j) {
  int32_t *idx;
  double *val;
  const int64_t e = beginrow(ref, 1, 0.0, &idx, &val);
  idx[0] = j;
  val[0] = 1.0;
  return e;
}

int64_t conic_appendconstrow(conicref *ref, double c) {
  int32_t *idx;
  double *val;
  return beginrow(ref, 0, c, &idx, &val);
}

void conic_setoff(conicref *ref, int32_t k) {
  sysenv_assert(ref->sys, kSrc, __LINE__, 0 <= k && k < ref->numcone);
  bitvec_setbit(ref->coneoff, k);
}

int32_t conic_fixvar(conicref *ref, int32_t j) {
  conic_chg w;
  if (conic_chgbegin(ref, CHG_FIX_VARIABLE, 24, &w)) return 1;
  conic_chgi32(&w, j);
  conic_chgf64(&w, ref->blx[j]);
  conic_chgf64(&w, ref->bux[j]);
  if (conic_chgend(&w)) return 1;
  conic_setbit(ref->varbits, j, CONIC_FX);
  ref->blx[j] = ref->bux[j] = (ref->bux[j] + ref->blx[j]) * 0.5;
  return 0;
}

void conic_clearsolution(conicref *ref) {
  sysenv_assert(ref->sys, kSrc, __LINE__, ref->hasresult);
  const int32_t m = ref->numcon, n = ref->numvar;
  for (int32_t i = 0; i < m; ++i) {
    ref->skc[i] = 0;
    ref->y[i] = ref->xc[i] = ref->slc[i] = ref->suc[i] = 0.0;
  }
  for (int32_t j = 0; j < n; ++j) {
    ref->xx[j] = ref->slx[j] = ref->sux[j] = 0.0;
    ref->skx[j] = conic_bit(ref->varbits, j, CONIC_FX) ? KVR_SK_FIX : KVR_SK_UNK;
  }
  const int64_t packed = ref->barptr[ref->numbarvar0];
  for (int64_t p = 0; p < packed; ++p) ref->barx[p] = ref->bars[p] = 0.0;
  for (int32_t k = 0; k < ref->numcone; ++k) {
    ref->statusconic[k] = 0;
    const conic_cone *c = conic_getcone(ref, k);
    for (int32_t i = 0; i < c->dim; ++i) ref->doty[c->first + i] = 0.0;
  }
}

void *conic_scratch::takebytes(uint64_t n) {
  sysenv_assert(ref_->sys, kSrc, __LINE__, count_ < 12);
  void *p = bufenv_getbuf(kSrc, __LINE__, ref_->bufenv, n);
  if (p) bufs_[count_++] = p;
  return p;
}

conic_scratch::~conic_scratch() {
  for (int32_t i = 0; i < count_; ++i) bufenv_releasebuf(kSrc, __LINE__, ref_->bufenv, &bufs_[i]);
}
