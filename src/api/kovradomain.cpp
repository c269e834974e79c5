/*
 * Keeps the task's domains in parallel arrays that share one index: type, dimension and a pointer
 * to power cone weights. The public append calls lead into append or appendpower, which make room
 * through grow, validate the arguments and hand the result to store, where new entries are
 * written. The public readers check the index first, while the kovradomain getters index the
 * arrays directly and rely on their caller. kovradomain_clone rebuilds a store by replaying the
 * appends, and kovradomain_clear releases everything and returns the store to capacity 0.
 */
#include "api/kovradomain.h"

#include <algorithm>
#include <cmath>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/intmath.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovradomain";

int64_t kovradomain_getnumdomain(const kvrtaskt *task) { return task->data.domains.numdomain; }

int64_t kovradomain_getmaxnumdomain(const kvrtaskt *task) {
  return task->data.domains.maxnumdomain;
}

int32_t kovradomain_gettype(const kvrtaskt *task, int64_t d) { return task->data.domains.type[d]; }
int64_t kovradomain_getdim(const kvrtaskt *task, int64_t d) { return task->data.domains.n[d]; }
int64_t kovradomain_getn(const kvrtaskt *task, int64_t d) { return task->data.domains.n[d]; }

// The record belongs to the store and lives until kovradomain_clear. Growth replaces the array of
// pointers, not the records, so the result stays usable across later appends.
const kovradomain_power *kovradomain_getpar(const kvrtaskt *task, int64_t d) {
  return task->data.domains.param[d];
}

KVRrescode_enum kovradomain_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t d) {
  int64_t num = task->data.domains.numdomain;
  if (d >= 0 && d < num) return KVR_RES_OK;
  return rescode_report_err_domain_invalid_index(file, line, task, d, num);
}

// An empty list passes, and so do repeated indices, since each entry is tested on its own.
KVRrescode_enum kovradomain_checkidxlist(kvrtaskt *task, int64_t n, const int64_t *list) {
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = kovradomain_checkidx(kSrc, __LINE__, task, list[k]);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// A domain listed twice counts twice: with dimensions 3 and 5, the list 0, 1, 0 gives 11.
int64_t kovradomain_sumdim(const kvrtaskt *task, int64_t n, const int64_t *list) {
  int64_t sum = 0;
  for (int64_t k = 0; k < n; ++k) sum += task->data.domains.n[list[k]];
  return sum;
}

// ---------------------------------------------------------------- capacity

KVRrescode_enum KVR_putmaxnumdomain(kvrtask_t task, int64_t maxnumdomain) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  domainstore &s = task->data.domains;
  const int64_t m = maxnumdomain;
  if (m == s.maxnumdomain) return KVR_RES_OK;
  // Domains are never removed, so a capacity never shrinks.
  if (m < s.maxnumdomain)
    return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, m, "maxnumdomain");
  // Bytes needed per domain: 8 for its name entry, 4 for the type, 8 for the dimension and 8 for
  // the weights pointer. An array added below must be added to this sum too.
  if (!kovradat_fits(m, 8 + 4 + 8 + 8)) return rescode_report_err_space(kSrc, __LINE__, task);
  int64_t keep = s.numdomain;
  // The new arrays are all requested before ok() is tested, and the store changes only after that,
  // so running out of space leaves the old arrays and capacity in use.
  kovradat_arrays b(task);
  int64_t *names = b.get<int64_t>(m);
  b.get<int32_t>(m, &s.type, keep);
  b.get<int64_t>(m, &s.n, keep);
  b.get<kovradomain_power *>(m, &s.param, keep);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  b.install();
  b.forget();
  // The name array has no slot in the domain store, so it is handed to the name code separately.
  // Both must have the new length before maxnumdomain announces it.
  kovranam_resizedomains(task, names);
  s.maxnumdomain = m;
  return KVR_RES_OK;
}

namespace {

// Room for one more domain: the capacity doubles (1 for an empty store).
KVRrescode_enum grow(kvrtaskt *task) {
  // Starting from an empty store, single appends give the capacities 1, 2, 4, 8, so the copying
  // stays cheap on average.
  domainstore &s = task->data.domains;
  if (s.numdomain < s.maxnumdomain) return KVR_RES_OK;
  return KVR_putmaxnumdomain(task, s.maxnumdomain + std::max<int64_t>(s.maxnumdomain, 1));
}

// Has no failure path: the caller must have called grow and validated the arguments. The store
// takes ownership of par, which is NULL for all but power cones. The reported index is numdomain
// before the increment, so the first domain gets 0.
void store(kvrtaskt *task, int32_t type, int64_t n, kovradomain_power *par, int64_t *domidx) {
  domainstore &s = task->data.domains;
  kovranam_appenddomains(task, 1);
  if (domidx) *domidx = s.numdomain;
  s.type[s.numdomain] = type;
  s.n[s.numdomain] = n;
  s.param[s.numdomain] = par;
  s.numdomain += 1;
}

KVRrescode_enum dimension(kvrtaskt *task, int64_t n, int64_t least) {
  return rescode_report_err_domain_dimension(kSrc, __LINE__, task, n, "at least", least);
}

// Types 0-5 and 10-12; the exponential cones come with n = 3 and no check.
KVRrescode_enum append(kvrtaskt *task, int32_t type, int64_t n, int64_t *domidx) {
  // Room is made before the dimension is checked, so a refused domain can leave a larger capacity
  // behind, but no new entry.
  KVRrescode_enum r = grow(task);
  if (r != KVR_RES_OK) return r;
  switch (type) {
    case KVR_DOMAIN_R:
    case KVR_DOMAIN_RZERO:
    case KVR_DOMAIN_RPLUS:
    case KVR_DOMAIN_RMINUS:
      // Dimension 0 is accepted for these four types.
      if (n < 0) return dimension(task, n, 0);
      break;
    // Dimension 6 passes, as 8 * 6 + 1 = 49 = 7 * 7 (d = 3), while 5 gives 41 and is refused. The
    // upper limit on n is tested first because 8 * n + 1 could otherwise overflow.
    case KVR_DOMAIN_SVEC_PSD_CONE:
      if (n < 1) return dimension(task, n, 1);
      // n = d(d+1)/2 exactly when 8n + 1 is a perfect square.
      if (n > (INT64_MAX - 1) / 8 || intmath_isqrt(8 * n + 1) < 0)
        return rescode_report_err_domain_dimension_psd(kSrc, __LINE__, task, n);
      break;
    case KVR_DOMAIN_PRIMAL_EXP_CONE:
    case KVR_DOMAIN_DUAL_EXP_CONE:
      break;
    // Two heads, or a mean over at least one member and the bounded one.
    case KVR_DOMAIN_RQUADRATIC_CONE:
    case KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE:
    case KVR_DOMAIN_DUAL_GEO_MEAN_CONE:
      if (n < 2) return dimension(task, n, 2);
      break;
    // Of the types that reach this function, only the quadratic cone ends up here; dimension 1 is
    // its smallest.
    default:
      if (n < 1) return dimension(task, n, 1);
  }
  store(task, type, n, nullptr, domidx);
  return KVR_RES_OK;
}

// Does for power cones what append does for the rest, and also copies the weights, so the caller
// may reuse its alpha array afterwards.
KVRrescode_enum appendpower(kvrtaskt *task, int32_t type, int64_t n, int64_t nleft,
                            const double *alpha, int64_t *domidx) {
  KVRrescode_enum r = grow(task);
  if (r != KVR_RES_OK) return r;
  if (n < 1) return dimension(task, n, 1);
  // At least one coordinate must carry a weight and at least one must not. The smallest cone that
  // gets through is therefore n = 2 with nleft = 1; n = 1 passes the check above but fails here
  // for every nleft.
  if (nleft <= 0 || nleft >= n)
    return rescode_report_err_domain_power_nleft(kSrc, __LINE__, task, nleft, n);
  if (!alpha) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "alpha");
  for (int64_t i = 0; i < nleft; ++i) {
    // This test has to come before the sign test: a NaN compares false with 0.0 and would slip
    // through it. The error reports the position i of the first bad weight.
    if (!std::isfinite(alpha[i]))
      return rescode_report_err_domain_power_invalid_alpha(kSrc, __LINE__, task, i);
    if (alpha[i] <= 0.0)
      return rescode_report_err_domain_power_negative_alpha(kSrc, __LINE__, task, i);
  }
  auto *par = sysenv_callocn<kovradomain_power>(task->sys, kSrc, __LINE__, 1);
  double *a = sysenv_callocn<double>(task->sys, kSrc, __LINE__, static_cast<size_t>(nleft));
  // One of the two allocations may have succeeded, so both pointers are released before the error
  // is returned.
  if (!par || !a) {
    sysenv_free(task->sys, kSrc, __LINE__, par);
    sysenv_free(task->sys, kSrc, __LINE__, a);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  std::copy_n(alpha, nleft, a);
  par->nleft = nleft;
  par->alpha = a;
  store(task, type, n, par, domidx);
  return KVR_RES_OK;
}

}  // namespace

// ---------------------------------------------------------------- appending

#define KOVRADOMAIN_APPEND(name, type)                                  \
  KVRrescode_enum name(kvrtask_t task, int64_t n, int64_t *domidx) {    \
    if (!task) return KVR_RES_ERR_NULL_TASK;                            \
    return append(task, type, n, domidx);                               \
  }
// Each expansion defines a public function that rejects a NULL task and leaves the checks on n to
// append, where the limit depends on the type.
KOVRADOMAIN_APPEND(KVR_appendrdomain, KVR_DOMAIN_R)
KOVRADOMAIN_APPEND(KVR_appendrzerodomain, KVR_DOMAIN_RZERO)
KOVRADOMAIN_APPEND(KVR_appendrplusdomain, KVR_DOMAIN_RPLUS)
KOVRADOMAIN_APPEND(KVR_appendrminusdomain, KVR_DOMAIN_RMINUS)
KOVRADOMAIN_APPEND(KVR_appendquadraticconedomain, KVR_DOMAIN_QUADRATIC_CONE)
KOVRADOMAIN_APPEND(KVR_appendrquadraticconedomain, KVR_DOMAIN_RQUADRATIC_CONE)
KOVRADOMAIN_APPEND(KVR_appendprimalgeomeanconedomain, KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE)
KOVRADOMAIN_APPEND(KVR_appenddualgeomeanconedomain, KVR_DOMAIN_DUAL_GEO_MEAN_CONE)
KOVRADOMAIN_APPEND(KVR_appendsvecpsdconedomain, KVR_DOMAIN_SVEC_PSD_CONE)
#undef KOVRADOMAIN_APPEND

KVRrescode_enum KVR_appendprimalexpconedomain(kvrtask_t task, int64_t *domidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The dimension is fixed at 3 here because append does not check it for exponential cones.
  return append(task, KVR_DOMAIN_PRIMAL_EXP_CONE, 3, domidx);
}

KVRrescode_enum KVR_appenddualexpconedomain(kvrtask_t task, int64_t *domidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return append(task, KVR_DOMAIN_DUAL_EXP_CONE, 3, domidx);
}

KVRrescode_enum KVR_appendprimalpowerconedomain(kvrtask_t task, int64_t n, int64_t nleft,
                                                const double *alpha, int64_t *domidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return appendpower(task, KVR_DOMAIN_PRIMAL_POWER_CONE, n, nleft, alpha, domidx);
}

KVRrescode_enum KVR_appenddualpowerconedomain(kvrtask_t task, int64_t n, int64_t nleft,
                                              const double *alpha, int64_t *domidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return appendpower(task, KVR_DOMAIN_DUAL_POWER_CONE, n, nleft, alpha, domidx);
}

// ---------------------------------------------------------------- reading

KVRrescode_enum KVR_getnumdomain(kvrtask_t task, int64_t *numdomain) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numdomain) *numdomain = task->data.domains.numdomain;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getdomaintype(kvrtask_t task, int64_t domidx, int32_t *domtype) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The index is checked even when the output pointer is NULL, so a bad index is reported either
  // way.
  KVRrescode_enum r = kovradomain_checkidx(kSrc, __LINE__, task, domidx);
  if (r == KVR_RES_OK && domtype) *domtype = task->data.domains.type[domidx];
  return r;
}

KVRrescode_enum KVR_getdomainn(kvrtask_t task, int64_t domidx, int64_t *n) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradomain_checkidx(kSrc, __LINE__, task, domidx);
  if (r == KVR_RES_OK && n) *n = task->data.domains.n[domidx];
  return r;
}

// Success also guarantees a non-NULL param entry, since power types are stored by appendpower
// alone. The two readers below dereference it without a further test.
static KVRrescode_enum checkpower(kvrtaskt *task, int64_t domidx) {
  KVRrescode_enum r = kovradomain_checkidx(kSrc, __LINE__, task, domidx);
  if (r != KVR_RES_OK) return r;
  int32_t type = task->data.domains.type[domidx];
  if (type != KVR_DOMAIN_PRIMAL_POWER_CONE && type != KVR_DOMAIN_DUAL_POWER_CONE)
    return rescode_report_err_not_power_domain(kSrc, __LINE__, task, domidx);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getpowerdomaininfo(kvrtask_t task, int64_t domidx, int64_t *n,
                                       int64_t *nleft) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkpower(task, domidx);
  if (r != KVR_RES_OK) return r;
  if (n) *n = task->data.domains.n[domidx];
  if (nleft) *nleft = task->data.domains.param[domidx]->nleft;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getpowerdomainalpha(kvrtask_t task, int64_t domidx, double *alpha) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkpower(task, domidx);
  if (r != KVR_RES_OK) return r;
  const kovradomain_power *p = task->data.domains.param[domidx];
  // The caller's array needs room for nleft values, a number that KVR_getpowerdomaininfo delivers.
  if (alpha) std::copy_n(p->alpha, p->nleft, alpha);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- emptying and copies

void kovradomain_clear(kvrtaskt *task) {
  domainstore &s = task->data.domains;
  // Capacity 0 means that there are no arrays to release, so clearing twice is harmless.
  if (s.maxnumdomain == 0) return;
  for (int64_t d = 0; d < s.numdomain; ++d) {
    kovrasys_taskassert(task, kSrc, __LINE__, s.type[d] >= 0 && s.type[d] <= 12);
    if (!s.param[d]) continue;
    // The weights go first, because their address is stored in the record freed next.
    sysenv_free(task->sys, kSrc, __LINE__, s.param[d]->alpha);
    sysenv_free(task->sys, kSrc, __LINE__, s.param[d]);
  }
  sysenv_free(task->sys, kSrc, __LINE__, s.type);
  sysenv_free(task->sys, kSrc, __LINE__, s.n);
  sysenv_free(task->sys, kSrc, __LINE__, s.param);
  s.type = nullptr;
  s.n = nullptr;
  s.param = nullptr;
  s.numdomain = s.maxnumdomain = 0;
  kovranam_resizedomains(task, nullptr);
}

KVRrescode_enum kovradomain_clone(kvrtaskt *target, kvrtaskt *source) {
  kovrasys_taskassert(target, kSrc, __LINE__, target->data.domains.numdomain == 0);
  const domainstore &s = source->data.domains;
  KVRrescode_enum r = KVR_RES_OK;
  // A non-NULL param entry selects the power cone path, which gives the target its own copy of the
  // weights. Indices agree because the target starts empty and the order is kept. The first
  // failure ends the loop, and the domains appended so far stay in the target.
  for (int64_t d = 0; r == KVR_RES_OK && d < s.numdomain; ++d) {
    const kovradomain_power *p = s.param[d];
    r = p ? appendpower(target, s.type[d], s.n[d], p->nleft, p->alpha, nullptr)
          : append(target, s.type[d], s.n[d], nullptr);
  }
  return r;
}

// The counts must match what kovradomain_getparams writes, as callers size their arrays by them. A
// free domain of dimension 4, an exponential cone and a power cone with n = 3 and nleft = 2 give b
// = 3 and c = 2.
void kovradomain_getparamsizes(const kvrtaskt *task, int64_t *a, int64_t *b, int64_t *c) {
  const domainstore &s = task->data.domains;
  int64_t ints = 0, alphas = 0;
  for (int64_t d = 0; d < s.numdomain; ++d) {
    if (s.param[d]) {
      ints += 2;
      alphas += s.param[d]->nleft;
    } else if (s.type[d] != KVR_DOMAIN_PRIMAL_EXP_CONE && s.type[d] != KVR_DOMAIN_DUAL_EXP_CONE) {
      ints += 1;
    }
  }
  if (a) *a = 0;
  if (b) *b = ints;
  if (c) *c = alphas;
}

void kovradomain_getparams(const kvrtaskt *task, int32_t *types, int64_t *ints, double *alphas) {
  const domainstore &s = task->data.domains;
  int64_t ni = 0, na = 0;
  for (int64_t d = 0; d < s.numdomain; ++d) {
    if (types) types[d] = s.type[d];
    if (s.param[d]) {
      if (ints) {
        ints[ni] = s.n[d];
        ints[ni + 1] = s.param[d]->nleft;
      }
      // The positions advance even when an output is NULL, so each array can be requested alone.
      // For the domains in the example above, ints receives 4, 3, 2.
      ni += 2;
      if (alphas) std::copy_n(s.param[d]->alpha, s.param[d]->nleft, alphas + na);
      na += s.param[d]->nleft;
    } else if (s.type[d] != KVR_DOMAIN_PRIMAL_EXP_CONE && s.type[d] != KVR_DOMAIN_DUAL_EXP_CONE) {
      if (ints) ints[ni] = s.n[d];
      ni += 1;
    }
  }
}
