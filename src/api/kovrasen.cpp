/*
 * Computes how far the bounds and objective coefficients of a linear problem can move before its
 * optimal basis changes, together with the rate at which the objective changes. Both public entry
 * points validate their arguments, switch the optimizer parameter to the free simplex, re-optimize
 * when the basic solution is not optimal, run one analysis and put the parameter back. The
 * analyses load the basic solution, then initialize the basis solver, then run a sparse solve and
 * a ratio test for each nonbasic bound or basic cost. Work arrays come from the task's buffer
 * table through one guard object, and vectors acquired as zero must be zero again before the next
 * item.
 */
#include "api/kovrasen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include <kovra.h>

#include "api/kovra.h"
#include "api/kovrabuf.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovrainfo.h"
#include "api/kovralog.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrasen";

namespace {

// Infinity is tested with == against this exact value, both for bounds read from the task and for
// ranges being logged, so it must not be scaled or recomputed on the way.
constexpr double kInf = 1e30;
// Tableau entries of this size or smaller are ignored in both ratio tests; dividing by them would
// turn rounding noise into a false limit.
constexpr double kPivTol = 1e-10;

int32_t ip(const kvrtaskt *task, int32_t index) { return kovraparam_getintvalue(task, index); }

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Scratch arrays from the task's buffer table, given back together.
class scratch {
 public:
  explicit scratch(kvrtaskt *task) : task_(task) {}
  ~scratch() {
    // Each block goes back with the element size it was acquired with, so every early return after
    // an acquisition gives the arrays back without code of its own.
    for (int32_t k = 0; k < n_; ++k) kovrabuf_release(task_, size_[k], 0, &block_[k]);
  }
  // A copy would hold the same block pointers and release them a second time.
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  // Returns an array of at least one element, even for n = 0, and records it for release only when
  // *r is OK. Nothing checks the capacity of 24 blocks per object; the dual analysis takes 17, so
  // raise the array sizes before adding many more.
  template <typename T>
  T *get(int64_t n, int32_t zeroed, KVRrescode_enum *r) {
    void *p = nullptr;
    kovrabuf_acquire(kSrc, __LINE__, task_, std::max<int64_t>(n, 1), sizeof(T), zeroed, &p, r);
    if (*r == KVR_RES_OK) {
      block_[n_] = p;
      size_[n_++] = sizeof(T);
    }
    return static_cast<T *>(p);
  }

 private:
  kvrtaskt *task_;
  void *block_[24] = {};
  int32_t size_[24] = {};
  int32_t n_ = 0;
};


// Appends a blank and a left-aligned field 16 wide, so the columns line up with the header from
// loghead. A value of 1e30 appears as "+inf" instead of 1.000000e+30.
void logvalue(std::string &line, double v) {
  char buf[64];
  if (v == -kInf)
    std::snprintf(buf, sizeof buf, " %-16s", "-inf");
  else if (v == kInf)
    std::snprintf(buf, sizeof buf, " %-16s", "+inf");
  else
    std::snprintf(buf, sizeof buf, " %-16.6e", v);
  line += buf;
}

KVRrescode_enum loghead(kvrtaskt *task, const char *title, const char *bound) {
  KVRrescode_enum r = KVR_echotask(task, KVR_STREAM_MSG, "%s", title);
  if (r == KVR_RES_OK)
    r = KVR_echotask(task, KVR_STREAM_MSG, "%-*s %-*s %-8s %-16s %-16s %-16s %-16s\n", 8, "INDEX",
                     16, "NAME", bound, "LEFTRANGE", "RIGHTRANGE", "LEFTSHADOW", "RIGHTSHADOW");
  return r;
}

// Formats one result line under the header from loghead; bound is the mark name, or empty in the
// dual table, which has no bound column to fill.
KVRrescode_enum logrow(kvrtaskt *task, int32_t index, const char *name, const char *bound,
                       double lr, double rr, double lp, double rp) {
  char head[64];
  std::snprintf(head, sizeof head, "%-*d ", 8, index);
  std::string line = head;
  const std::string n = kovranam_escaped(name);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%-*s", 16, "");
  // Short names are padded to 16 characters, while longer ones are kept whole and push the later
  // columns to the right.
  line += n.size() >= 16 ? n : n + std::string(16 - n.size(), ' ');
  std::snprintf(buf, sizeof buf, " %-8s", bound);
  line += buf;
  logvalue(line, lr);
  logvalue(line, rr);
  logvalue(line, lp);
  logvalue(line, rp);
  line += "\n";
  // The line goes through "%s" because it contains a user-chosen name, in which a percent sign
  // would otherwise be read as a format directive.
  return KVR_echotask(task, KVR_STREAM_MSG, "%s", line.c_str());
}

// Working mark: 2 for a fixed item, else the given mark when 0 or 1, else 0.
int32_t workmark(int32_t bk, int32_t mark) {
  if (bk == KVR_BK_FX) return 2;
  return mark == KVR_MARK_LO || mark == KVR_MARK_UP ? mark : KVR_MARK_LO;
}

const char *markname(int32_t w) { return w == 2 ? "FX" : w == KVR_MARK_UP ? "UP" : "LO"; }

// The re-optimization with the free simplex when the basic solution is not
// optimal; the optimizer parameter is restored by the caller.
KVRrescode_enum reoptimize(kvrtaskt *task) {
  // Only the setback termination leads to a second attempt, this time with the interior-point
  // optimizer. The parameter then returns to the value found here, which is the callers' free
  // simplex setting and not the user's own.
  KVRrescode_enum r = KVR_optimize(task);
  if (r == KVR_RES_TRM_MAX_NUM_SETBACKS &&
      ip(task, KVR_IPAR_OPTIMIZER) != KVR_OPTIMIZER_INTPNT) {
    const int32_t before = ip(task, KVR_IPAR_OPTIMIZER);
    KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
    r = KVR_optimize(task);
    KVR_putintparam(task, KVR_IPAR_OPTIMIZER, before);
  }
  return r;
}

// Ranges of an analysed nonbasic item from alpha = B^-1 a over the result
// positions, with the rooms of the basic values to their bounds.
void ratiotest(int32_t nz, const int32_t *sub, const double *alpha, const double *roomup,
               const double *roomlo, double *left, double *right) {
  // Moving the item by t changes a basic value x to x - a*t, which must stay within [l, u]. With x
  // = 4, l = 0, u = 10 and a = 2 the rooms are -6 and 4, so t may run from -6/2 = -3 to 4/2 = 2. A
  // negative a swaps which bound limits which side.
  double lr = -kInf, rr = kInf;
  for (int32_t k = 0; k < nz; ++k) {
    const int32_t p = sub[k];
    const double a = alpha[p];
    if (a > kPivTol) {
      if (roomup[p] != -kInf) lr = std::max(lr, roomup[p] / a);
      if (roomlo[p] != kInf) rr = std::min(rr, roomlo[p] / a);
    } else if (a < -kPivTol) {
      if (roomlo[p] != kInf) lr = std::max(lr, roomlo[p] / a);
      if (roomup[p] != -kInf) rr = std::min(rr, roomup[p] / a);
    }
  }
  *right = std::max(rr, 0.0);
  *left = std::min(lr, 0.0);
}

// Ranges of a basic item by its bound key.
void basicranges(int32_t bk, int32_t w, double x, double l, double u, double *left,
                 double *right) {
  *left = -kInf;
  *right = kInf;
  // The bound of a basic item can move without effect until it meets the value: with l = 2 and x =
  // 5 the lower bound may rise by 3 and fall without limit. A fixed item has no slack either way,
  // and a free one keeps both infinite ranges.
  switch (bk) {
    case KVR_BK_LO: *right = x - l; break;
    case KVR_BK_UP: *left = x - u; break;
    case KVR_BK_FX: *left = *right = 0.0; break;
    case KVR_BK_RA:
      if (w == KVR_MARK_UP)
        *left = x - u;
      else
        *right = x - l;
      break;
    default: break;
  }
}

// Fills one price pair and one range pair per listed item. The marks wi and wj must already be
// working marks from workmark, and the basic solution must be optimal, since nothing here checks
// either.
KVRrescode_enum primalanalysis(kvrtaskt *task, int32_t numi, const int32_t *subi,
                               const int32_t *wi, int32_t numj, const int32_t *subj,
                               const int32_t *wj, double *leftpricei, double *rightpricei,
                               double *leftrangei, double *rightrangei, double *leftpricej,
                               double *rightpricej, double *leftrangej, double *rightrangej) {
  const int32_t loglevel = ip(task, KVR_IPAR_LOG_SENSITIVITY);
  taskdata &d = task->data;
  const int32_t m = d.numcon, n = d.numvar;
  const int64_t mc = d.maxnumcon, nc = d.maxnumvar;
  KVRrescode_enum r = KVR_RES_OK;
  scratch s(task);
  int32_t *sub = s.get<int32_t>(mc, 0, &r);
  int32_t *basis = s.get<int32_t>(mc, 0, &r);
  double *vec = s.get<double>(mc, 1, &r);
  double *colval = s.get<double>(mc, 0, &r);
  int32_t *colsub = s.get<int32_t>(mc, 0, &r);
  int32_t *skc = s.get<int32_t>(mc, 0, &r);
  double *xc = s.get<double>(mc, 0, &r), *y = s.get<double>(mc, 0, &r);
  double *slc = s.get<double>(mc, 0, &r), *suc = s.get<double>(mc, 0, &r);
  double *roomup = s.get<double>(mc, 0, &r), *roomlo = s.get<double>(mc, 0, &r);
  int32_t *skx = s.get<int32_t>(nc, 0, &r);
  double *xx = s.get<double>(nc, 0, &r);
  double *slx = s.get<double>(nc, 0, &r), *sux = s.get<double>(nc, 0, &r);
  if (r != KVR_RES_OK) return r;
  r = KVR_getsolution(task, KVR_SOL_BAS, nullptr, nullptr, skc, skx, nullptr, xc, xx, y, slc, suc,
                      slx, sux, nullptr);
  if (r == KVR_RES_OK) r = KVR_initbasissolve(task, basis);
  if (r != KVR_RES_OK) return r;
  // Rooms are stored by basis position, not by item, because the solve for a column returns its
  // result by position. Basis entries below m are constraints; entry m + j is variable j.
  for (int32_t p = 0; p < m; ++p) {
    const int32_t e = basis[p];
    const bool con = e < m;
    const int32_t bk = con ? d.bkc[e] : d.bkx[e - m];
    const double x = con ? xc[e] : xx[e - m];
    const double l = con ? d.blc[e] : d.blx[e - m], u = con ? d.buc[e] : d.bux[e - m];
    // The infinities mean "no limit" and are skipped in ratiotest. Clamping to zero covers a value
    // slightly outside its bound: x - u = 1e-9 would otherwise become a limit of the wrong sign.
    roomup[p] = bk == KVR_BK_LO || u == kInf ? -kInf : std::min(x - u, 0.0);
    roomlo[p] = bk == KVR_BK_UP || l == -kInf ? kInf : std::max(x - l, 0.0);
  }

  // One item: a constraint (con) or a variable.
  auto analyse = [&](bool con, int32_t idx, int32_t w, double *lp, double *rp, double *lr,
                     double *rrg) -> KVRrescode_enum {
    const int32_t bk = con ? d.bkc[idx] : d.bkx[idx];
    const double l = con ? d.blc[idx] : d.blx[idx], u = con ? d.buc[idx] : d.bux[idx];
    const int32_t sk = con ? skc[idx] : skx[idx];
    // A basic item needs no solve, as its range follows from its value and bounds alone. A
    // nonbasic one needs its column expressed in the basis.
    if (sk == KVR_SK_BAS) {
      basicranges(bk, w, con ? xc[idx] : xx[idx], l, u, lr, rrg);
    } else {
      int32_t nz = 0;
      if (con) {
        sub[0] = idx;
        // Constraint i enters the system [A, -I] as the column -e_i, so its right-hand side is a
        // single -1.
        vec[idx] = -1.0;
        nz = 1;
      } else {
        // The column is fetched into packed arrays first, since vec is indexed by row number.
        // Stored zeros are dropped, so sub names true nonzeros only.
        KVRrescode_enum q = KVR_getacol(task, idx, &nz, colsub, colval);
        if (q != KVR_RES_OK) return q;
        int32_t k2 = 0;
        for (int32_t k = 0; k < nz; ++k)
          if (colval[k] != 0.0) {
            sub[k2++] = colsub[k];
            vec[colsub[k]] = colval[k];
          }
        nz = k2;
      }
      int32_t out = 0;
      // The solve works in place: sub and vec carry the column in and alpha out, with out entries
      // whose indices are now basis positions matching roomup and roomlo.
      KVRrescode_enum q = KVR_solvewithbasis(task, 0, nz, sub, vec, &out);
      if (q != KVR_RES_OK) return q;
      ratiotest(out, sub, vec, roomup, roomlo, lr, rrg);
      // vec is shared by all items and must be all zero before the next column is scattered into
      // it; clearing just the listed positions avoids a pass over every row.
      for (int32_t k = 0; k < out; ++k) vec[sub[k]] = 0.0;
      // The moving bound of a ranged item may not cross the opposite one. With l = 1 and u = 5 the
      // lower bound can rise by at most 4, and the upper bound can fall by at most 4.
      if (bk == KVR_BK_RA && l != -kInf && u != kInf) {
        if (w == KVR_MARK_LO) *rrg = std::min(*rrg, u - l);
        if (w == KVR_MARK_UP) *lr = std::max(*lr, l - u);
      }
    }
    // The price is the dual value of the bound under analysis, so a ranged item takes the one its
    // mark selects. The left and right prices are equal, and a free item has no bound to price,
    // which leaves both outputs untouched.
    double price = 0.0;
    bool priced = true;
    switch (bk) {
      case KVR_BK_LO: price = con ? slc[idx] : slx[idx]; break;
      case KVR_BK_UP: price = con ? suc[idx] : sux[idx]; break;
      case KVR_BK_FX: price = con ? y[idx] : sux[idx] - slx[idx]; break;
      case KVR_BK_RA:
        price = w == KVR_MARK_UP ? (con ? suc[idx] : sux[idx]) : (con ? slc[idx] : slx[idx]);
        break;
      default: priced = false; break;
    }
    if (priced) *lp = *rp = price;
    return KVR_RES_OK;
  };

  if (numi > 0 && loglevel >= 2) r = loghead(task, "CONSTRAINTS\n", "BOUND");
  for (int32_t k = 0; k < numi && r == KVR_RES_OK; ++k) {
    const int32_t i = subi[k];
    r = analyse(true, i, wi[k], &leftpricei[k], &rightpricei[k], &leftrangei[k], &rightrangei[k]);
    if (r == KVR_RES_OK && loglevel >= 2)
      r = logrow(task, i, kovranam_getconname(task, i), markname(wi[k]), leftrangei[k],
                 rightrangei[k], leftpricei[k], rightpricei[k]);
    // The callback runs after each item, and a code other than OK ends the loop, leaving the
    // results of the later items unwritten.
    if (r == KVR_RES_OK) r = kovralog_callbackevent(task, KVR_CALLBACK_IM_PRIMAL_SENSIVITY);
  }
  if (numj > 0 && r == KVR_RES_OK && loglevel >= 2) r = loghead(task, "VARIABLES\n", "BOUND");
  for (int32_t k = 0; k < numj && r == KVR_RES_OK; ++k) {
    const int32_t j = subj[k];
    r = analyse(false, j, wj[k], &leftpricej[k], &rightpricej[k], &leftrangej[k],
                &rightrangej[k]);
    if (r == KVR_RES_OK && loglevel >= 2)
      r = logrow(task, j, kovranam_getvarname(task, j), markname(wj[k]), leftrangej[k],
                 rightrangej[k], leftpricej[k], rightpricej[k]);
    if (r == KVR_RES_OK) r = kovralog_callbackevent(task, KVR_CALLBACK_IM_PRIMAL_SENSIVITY);
  }
  (void)n;
  return r;
}

// Finds the range over which each listed objective coefficient can change with the basis still
// optimal. A basic variable needs its tableau row and a ratio test over the nonbasic reduced
// costs; a nonbasic one needs only its own reduced cost.
KVRrescode_enum dualanalysis(kvrtaskt *task, int32_t numj, const int32_t *subj,
                             double *leftpricej, double *rightpricej, double *leftrangej,
                             double *rightrangej) {
  const int32_t loglevel = ip(task, KVR_IPAR_LOG_SENSITIVITY);
  taskdata &d = task->data;
  const bool maximize = d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE;
  const int32_t m = d.numcon, n = d.numvar;
  const int64_t mc = d.maxnumcon, nc = d.maxnumvar;
  int64_t nnz = 0;
  KVRrescode_enum r = KVR_getnumanz64(task, &nnz);
  if (r != KVR_RES_OK) return r;
  scratch s(task);
  // Room for the matrix nonzeros plus one extra entry per constraint, the -1 appended to each row
  // below.
  double *rowval = s.get<double>(nnz + mc, 0, &r);
  int32_t *rowsub = s.get<int32_t>(nnz + mc, 0, &r);
  int64_t *rowptr = s.get<int64_t>(mc, 0, &r);
  int32_t *rowlen = s.get<int32_t>(mc, 0, &r);
  int32_t *skx = s.get<int32_t>(nc, 0, &r);
  int32_t *basis = s.get<int32_t>(mc, 0, &r);
  int32_t *pos = s.get<int32_t>(nc, 0, &r);
  double *y = s.get<double>(mc, 0, &r);
  int32_t *skc = s.get<int32_t>(mc, 0, &r);
  double *slx = s.get<double>(nc, 0, &r), *sux = s.get<double>(nc, 0, &r);
  double *xx = s.get<double>(nc, 0, &r);
  double *unit = s.get<double>(mc, 1, &r);
  int32_t *list = s.get<int32_t>(mc, 0, &r);
  double *acc = s.get<double>(mc + nc, 1, &r);
  int32_t *pattern = s.get<int32_t>(mc + nc, 0, &r);
  int32_t *marker = s.get<int32_t>(mc + nc, 1, &r);
  if (r != KVR_RES_OK) return r;
  int64_t at = 0;
  for (int32_t i = 0; i < m && r == KVR_RES_OK; ++i) {
    int32_t nzi = 0;
    // Rows are packed one after another as rows of [A, -I], with column n + i for constraint i. If
    // row 0 has 2 nonzeros and row 1 has 3, they start at 0 and 3 and have lengths 3 and 4.
    rowptr[i] = at;
    r = KVR_getarow(task, i, &nzi, rowsub + at, rowval + at);
    at += nzi;
    rowsub[at] = n + i;
    rowval[at++] = -1.0;
    rowlen[i] = nzi + 1;
  }
  if (r == KVR_RES_OK)
    r = KVR_getsolution(task, KVR_SOL_BAS, nullptr, nullptr, skc, skx, nullptr, nullptr, xx, y,
                        nullptr, nullptr, slx, sux, nullptr);
  if (r != KVR_RES_OK) return r;
  // The objective changes at rate x_j as the cost of variable j changes, so the solution value
  // serves as both prices.
  for (int32_t k = 0; k < numj; ++k) leftpricej[k] = rightpricej[k] = xx[subj[k]];
  r = KVR_initbasissolve(task, basis);
  if (r != KVR_RES_OK) return r;
  // Inverts the basis list for variables. Entries of nonbasic variables stay unset, so pos may be
  // read only after the status of j was found to be basic.
  for (int32_t p = 0; p < m; ++p)
    if (basis[p] >= m) pos[basis[p] - m] = p;
  if (numj > 0 && loglevel >= 2) r = loghead(task, "DUALSENSITIVITY\n", "");
  for (int32_t k = 0; k < numj && r == KVR_RES_OK; ++k) {
    const int32_t j = subj[k];
    double lr = -kInf, rr = kInf;
    if (skx[j] == KVR_SK_BAS) {
      // Row p of the tableau: z' [A, -I] with B' z = e_p.
      int32_t out = 0;
      list[0] = pos[j];
      unit[pos[j]] = 1.0;
      r = KVR_solvewithbasis(task, 1, 1, list, unit, &out);
      if (r != KVR_RES_OK) break;
      int32_t np = 0;
      for (int32_t q = 0; q < out; ++q) {
        const int32_t i = list[q];
        const double z = unit[i];
        // The reset stands before the tolerance test, because an entry skipped as tiny would
        // otherwise remain in unit and spoil the next right-hand side.
        unit[i] = 0.0;
        if (std::fabs(z) <= 1e-12) continue;
        for (int64_t e = rowptr[i]; e < rowptr[i] + rowlen[i]; ++e) {
          const int32_t c = rowsub[e];
          // The marker, not a nonzero acc, tells whether a column is already listed: a sum can
          // cancel to zero midway, and the column would then enter pattern twice.
          if (!marker[c]) {
            marker[c] = 1;
            pattern[np++] = c;
            acc[c] = rowval[e] * z;
          } else {
            acc[c] += rowval[e] * z;
          }
        }
      }
      for (int32_t q = 0; q < np; ++q) {
        const int32_t c = pattern[q];
        const double w = acc[c];
        // Both arrays are cleared before any continue can skip the column, so they are zero again
        // when the next variable starts.
        acc[c] = 0.0;
        marker[c] = 0;
        const int32_t sk = c < n ? skx[c] : skc[c - n];
        // Only nonbasic items at a bound can limit the range. This also drops variable j itself,
        // which is basic.
        if (sk != KVR_SK_LOW && sk != KVR_SK_UPR) continue;
        double sign = sk == KVR_SK_UPR ? 1.0 : -1.0;
        if (maximize) sign = -sign;
        const double dc = c < n ? slx[c] - sux[c] : y[c - n];
        // A cost change of t turns the reduced cost dc into dc - t*w, which must keep its sign.
        // When minimizing, with an item at its lower bound, dc = 6 and w = 2, sign * w is -2 and
        // the right limit becomes 6/2 = 3. An item at its upper bound, or maximizing, reverses the
        // side.
        const double t = sign * w;
        if (t > kPivTol)
          lr = std::max(lr, dc / w);
        else if (t < -kPivTol)
          rr = std::min(rr, dc / w);
      }
      // Rounding can give dc a slightly wrong sign; the clamps keep a zero change inside the
      // range.
      rr = std::max(rr, 0.0);
      lr = std::min(lr, 0.0);
    } else if (!maximize) {
      // At a lower bound the cost may rise without limit and fall until the reduced cost reaches
      // zero: slx = 4 gives the range from -4 to +inf.
      if (skx[j] == KVR_SK_LOW)
        lr = -slx[j];
      else
        rr = sux[j];
    } else {
      // Maximizing mirrors the case above. The duals then have the opposite sign, so sux itself is
      // the left limit and -slx the right one.
      if (skx[j] == KVR_SK_UPR)
        lr = sux[j];
      else
        rr = -slx[j];
    }
    leftrangej[k] = lr;
    rightrangej[k] = rr;
    if (loglevel >= 2)
      r = logrow(task, j, kovranam_getvarname(task, j), "", lr, rr, leftpricej[k],
                 rightpricej[k]);
    if (r == KVR_RES_OK) r = kovralog_callbackevent(task, KVR_CALLBACK_IM_DUAL_SENSIVITY);
  }
  return r;
}

}  // namespace

// Analyses the bounds named by subi with marki and subj with markj. Once the begin callback has
// been called, every path runs on to the restore, the timing and the end callback, so later steps
// test r instead of returning.
KVRrescode_enum KVR_primalsensitivity(kvrtask_t task, int32_t numi, const int32_t *subi,
                                      const int32_t *marki, int32_t numj, const int32_t *subj,
                                      const int32_t *markj, double *leftpricei,
                                      double *rightpricei, double *leftrangei,
                                      double *rightrangei, double *leftpricej,
                                      double *rightpricej, double *leftrangej,
                                      double *rightrangej) {
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  if (numi < 0) return kovradat_checkcount(task, numi, "numi");
  if (numj < 0) return kovradat_checkcount(task, numj, "numj");
  // Null arrays are accepted when their count is zero.
  if (numi > 0 && (!subi || !marki || !leftpricei || !rightpricei || !leftrangei || !rightrangei))
    return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subi");
  if (numj > 0 && (!subj || !markj || !leftpricej || !rightpricej || !leftrangej || !rightrangej))
    return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subj");
  // The indices must pass these checks before the working marks are formed, as those read the
  // bound keys at the given indices.
  r = kovradat_checkconlist(task, numi, subi, "subi");
  if (r == KVR_RES_OK) r = kovradat_checkvarlist(task, numj, subj, "subj");
  if (r != KVR_RES_OK) return r;
  scratch s(task);
  int32_t *wi = s.get<int32_t>(numi, 0, &r);
  int32_t *wj = s.get<int32_t>(numj, 0, &r);
  if (r != KVR_RES_OK) return r;
  taskdata &d = task->data;
  for (int32_t k = 0; k < numi; ++k) wi[k] = workmark(d.bkc[subi[k]], marki[k]);
  for (int32_t k = 0; k < numj; ++k) wj[k] = workmark(d.bkx[subj[k]], markj[k]);

  const auto start = std::chrono::steady_clock::now();
  r = kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_PRIMAL_SENSITIVITY);
  const int32_t saved = ip(task, KVR_IPAR_OPTIMIZER);
  bool restore = false;
  if (r == KVR_RES_OK) {
    r = KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_FREE_SIMPLEX);
    // The parameter is put back only if it was really changed, and then also after a failed
    // analysis.
    restore = r == KVR_RES_OK;
  }
  int32_t solsta = KVR_SOL_STA_UNKNOWN;
  if (r == KVR_RES_OK) r = KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
  if (r == KVR_RES_OK && solsta != KVR_SOL_STA_OPTIMAL) {
    // A failed re-optimization leaves the status from before it.
    if (reoptimize(task) == KVR_RES_OK) r = KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
  }
  // A failed re-optimization does not pass on its own code here: solsta still holds the old
  // status, so the caller gets the solution-status error. The dual entry point returns the
  // optimizer's code instead.
  if (r == KVR_RES_OK && solsta != KVR_SOL_STA_OPTIMAL)
    r = rescode_report_err_sen_solution_status(kSrc, __LINE__, task, solsta);
  if (r == KVR_RES_OK)
    r = primalanalysis(task, numi, subi, wi, numj, subj, wj, leftpricei, rightpricei, leftrangei,
                       rightrangei, leftpricej, rightpricej, leftrangej, rightrangej);
  if (restore) KVR_putintparam(task, KVR_IPAR_OPTIMIZER, saved);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SENSITIVITY_PRIMAL_TIME, seconds(start));
  const KVRrescode_enum end = kovralog_callbackevent(task, KVR_CALLBACK_END_PRIMAL_SENSITIVITY);
  // The first failure takes precedence; the end callback's code counts only when everything before
  // it succeeded.
  return r != KVR_RES_OK ? r : end;
}

KVRrescode_enum KVR_dualsensitivity(kvrtask_t task, int32_t numj, const int32_t *subj,
                                    double *leftpricej, double *rightpricej, double *leftrangej,
                                    double *rightrangej) {
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  if (numj < 0) return kovradat_checkcount(task, numj, "numj");
  if (numj > 0 && (!subj || !leftpricej || !rightpricej || !leftrangej || !rightrangej))
    return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subj");
  // Unchecked entries would be read out of bounds: checked as the primal
  // analysis checks them.
  r = kovradat_checkvarlist(task, numj, subj, "subj");
  if (r != KVR_RES_OK) return r;
  auto start = std::chrono::steady_clock::now();
  r = kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_DUAL_SENSITIVITY);
  taskdata &d = task->data;
  int32_t probtype = KVR_PROBTYPE_LO;
  if (r == KVR_RES_OK) r = KVR_getprobtype(task, &probtype);
  // The problem must be purely linear with no integer variables, and this is checked before the
  // optimizer parameter is touched.
  if (r == KVR_RES_OK && (probtype != KVR_PROBTYPE_LO || d.numintvar > 0))
    r = rescode_report_err_sen_unhandled_problem_type(kSrc, __LINE__, task);
  const int32_t saved = ip(task, KVR_IPAR_OPTIMIZER);
  bool restore = false;
  if (r == KVR_RES_OK) {
    r = KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_FREE_SIMPLEX);
    restore = r == KVR_RES_OK;
  }
  if (r == KVR_RES_OK && kovrasol_getsolsta(task, KVR_SOL_BAS) != KVR_SOL_STA_OPTIMAL)
    r = reoptimize(task);
  if (r == KVR_RES_OK && kovrasol_getsolsta(task, KVR_SOL_BAS) != KVR_SOL_STA_OPTIMAL)
    r = rescode_report_err_sen_solution_status(kSrc, __LINE__, task,
                                               kovrasol_getsolsta(task, KVR_SOL_BAS));
  if (r == KVR_RES_OK) {
    // The clock restarts here, so the recorded time of a completed run excludes any
    // re-optimization, unlike the primal time. If an earlier step failed, it counts from the start
    // of the call.
    start = std::chrono::steady_clock::now();
    r = dualanalysis(task, numj, subj, leftpricej, rightpricej, leftrangej, rightrangej);
  }
  if (restore) KVR_putintparam(task, KVR_IPAR_OPTIMIZER, saved);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SENSITIVITY_DUAL_TIME, seconds(start));
  const KVRrescode_enum end = kovralog_callbackevent(task, KVR_CALLBACK_END_DUAL_SENSITIVITY);
  return r != KVR_RES_OK ? r : end;
}
