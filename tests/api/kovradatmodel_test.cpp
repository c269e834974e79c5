// Randomized model test of a task's linear, quadratic and cone data: random
// sequences of every put form (entries, rows, columns, slices, lists, bulk
// input, the 64-bit twins), some with bad input that must be refused without
// a change, and removals of constraints, variables and cones in between, compared
// after each step with a plain model through every get form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "api/kovra.h"

namespace kovradatmodel_test {

using Pos = std::pair<int32_t, int32_t>;
using Sparse = std::map<Pos, double>;
// Stands for an absent side of a bound, in the model and in what the getters must return. It lies
// far beyond the 1e16 threshold in bound().
constexpr double kInf = 1.0e30;

// The order of mem counts: compare() checks it as a sequence, and conebreaks() judges a member by
// its position in it.
struct Cone {
  int32_t ct;
  double par;
  std::vector<int32_t> mem;
};

// What the getters of a task show.
struct Model {
  // The counts set the length of the vectors below: bkc, blc, buc and qcon follow numcon, while
  // bkx, blx, bux, c and type follow numvar. Both are changed together with those vectors in the
  // append and remove methods.
  int32_t numcon = 0, numvar = 0;
  // Keyed by {row, column}, with absent entries standing for zero. Values of magnitude up to 1e-12
  // are left out on every write, so the size of the map must equal the entry count the task
  // reports.
  Sparse a;
  std::vector<int32_t> bkc, bkx, type;
  std::vector<double> blc, buc, blx, bux, c;
  double cfix = 0.0;
  int32_t sense = 0;
  // Lower triangle only: the first index of a key is at least the second. The same holds for each
  // map in qcon, which has one map per constraint, empty where the constraint is linear.
  Sparse qobj;
  std::vector<Sparse> qcon;
  std::vector<Cone> cones;

  // A bound as the setter stores it and the getter shows it.
  static void bound(int32_t bk, double bl, double bu, int32_t *key, double *lo, double *up) {
    // l and u tell which sides the given key uses. The value passed for an unused side is ignored,
    // however it looks.
    const bool l = bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA;
    const bool u = bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA;
    // A fixed bound takes both sides from bl, so bu has no effect there.
    double sl = l ? bl : -kInf, su = bk == KVR_BK_FX ? bl : u ? bu : kInf;
    // A lower side at or below -1e16 and an upper side at or above 1e16 count as infinite. Only
    // the outward direction is tested, so a lower side of 2e16 stays a finite number.
    const bool linf = l && sl <= -1e16, uinf = u && su >= 1e16;
    int32_t k = bk;
    if ((bk == KVR_BK_LO && linf) || (bk == KVR_BK_UP && uinf)) k = KVR_BK_FR;
    // With two used sides the key shrinks to the side that is left. A range from -2e16 to 3
    // becomes KVR_BK_UP with up 3. A bound fixed at -2e16 also becomes KVR_BK_UP, with up -2e16,
    // since only its lower side counts as infinite.
    if (bk == KVR_BK_FX || bk == KVR_BK_RA)
      k = linf && uinf ? KVR_BK_FR : linf ? KVR_BK_UP : uinf ? KVR_BK_LO : bk;
    // Worked out again from the final key, not the given one, so that a side just dropped is shown
    // as plus or minus kInf and not as the 2e16 that was passed in.
    const bool kl = k == KVR_BK_LO || k == KVR_BK_FX || k == KVR_BK_RA;
    const bool ku = k == KVR_BK_UP || k == KVR_BK_FX || k == KVR_BK_RA;
    *key = k;
    *lo = kl ? sl : -kInf;
    *up = ku ? su : kInf;
  }
  void setcon(int32_t i, int32_t bk, double bl, double bu) {
    bound(bk, bl, bu, &bkc[i], &blc[i], &buc[i]);
  }
  void setvar(int32_t j, int32_t bk, double bl, double bu) {
    bound(bk, bl, bu, &bkx[j], &blx[j], &bux[j]);
  }
  // New constraints start free and without quadratic terms. With n of 0 nothing changes, which the
  // driver does try.
  void appendcons(int32_t n) {
    numcon += n;
    bkc.resize(numcon, KVR_BK_FR);
    blc.resize(numcon, -kInf);
    buc.resize(numcon, kInf);
    qcon.resize(numcon);
  }
  // New variables start fixed at zero, continuous and with zero cost, unlike new constraints,
  // which start free.
  void appendvars(int32_t n) {
    numvar += n;
    bkx.resize(numvar, KVR_BK_FX);
    blx.resize(numvar, 0.0);
    bux.resize(numvar, 0.0);
    c.resize(numvar, 0.0);
    type.resize(numvar, KVR_VAR_TYPE_CONT);
  }
  // Replaces row i (rows) or column i; entries at or below 1e-12 go.
  void putvec(bool rows, int32_t i, const std::vector<int32_t> &sub,
              const std::vector<double> &val) {
    // The old contents go first, so positions that the new vector doesn't list end up as zero
    // instead of keeping their old values.
    std::erase_if(a, [&](auto &kv) { return (rows ? kv.first.first : kv.first.second) == i; });
    // Plain assignment means that the later of two equal indices would win. The driver applies a
    // vector here only after the task accepted it.
    for (size_t t = 0; t < sub.size(); ++t)
      if (std::fabs(val[t]) > 1e-12) a[rows ? Pos{i, sub[t]} : Pos{sub[t], i}] = val[t];
  }
  // Removals: the kept items renumbered in their old order.
  static std::vector<int32_t> renumbering(int32_t n, const std::vector<int32_t> &gone) {
    // Marks the removed items with -1, then numbers the rest upwards. For n = 5 and gone = {1, 3}
    // the result is {0, -1, 1, -1, 2}. The indices in gone must lie in 0 to n - 1.
    std::vector<int32_t> to(n, 0);
    for (int32_t g : gone) to[g] = -1;
    for (int32_t k = 0, at = 0; k < n; ++k)
      if (to[k] == 0) to[k] = at++;
    return to;
  }
  // Drops the elements whose new index is -1 and closes the gaps. The map must have been built for
  // the present length of v, since v is read at each kept old index.
  template <typename T>
  static void keep(std::vector<T> &v, const std::vector<int32_t> &to) {
    std::vector<T> w;
    for (size_t k = 0; k < to.size(); ++k)
      if (to[k] >= 0) w.push_back(v[k]);
    v.swap(w);
  }
  // A null map leaves that index as it is. An entry is dropped as soon as one of its indices was
  // removed. Two kept entries can't fall on the same new position, because renumbering() gives
  // each kept item its own index.
  static Sparse remap(const Sparse &s, const std::vector<int32_t> *rows,
                      const std::vector<int32_t> *cols) {
    Sparse out;
    for (auto &[p, x] : s) {
      const int32_t i = rows ? (*rows)[p.first] : p.first;
      const int32_t j = cols ? (*cols)[p.second] : p.second;
      if (i >= 0 && j >= 0) out[{i, j}] = x;
    }
    return out;
  }
  void removecons(const std::vector<int32_t> &gone) {
    // Built from the old count, so numcon may shrink only after the map has been used.
    const std::vector<int32_t> to = renumbering(numcon, gone);
    a = remap(a, &to, nullptr);
    keep(bkc, to), keep(blc, to), keep(buc, to), keep(qcon, to);
    // Counts the list itself, so gone must hold no index twice. The driver gets here only when the
    // task took the list, and it expects a refusal for repeated indices.
    numcon -= static_cast<int32_t>(gone.size());
  }
  void removevars(const std::vector<int32_t> &gone) {
    const std::vector<int32_t> to = renumbering(numvar, gone);
    a = remap(a, nullptr, &to);
    keep(bkx, to), keep(blx, to), keep(bux, to), keep(c, to), keep(type, to);
    // Both indices pass through the same map, which keeps the old order, so a term with first
    // index at least the second still has that property afterwards.
    qobj = remap(qobj, &to, &to);
    for (Sparse &q : qcon) q = remap(q, &to, &to);
    // Members keep their order within the cone. A cone that loses its last member stays in the
    // list with an empty mem, so cone indices don't shift when variables go.
    for (Cone &k : cones) {
      std::vector<int32_t> mem;
      for (int32_t j : k.mem)
        if (to[j] >= 0) mem.push_back(to[j]);
      k.mem.swap(mem);
    }
    numvar -= static_cast<int32_t>(gone.size());
  }
  // Whether removing variable j breaks its cone.
  bool conebreaks(int32_t j) const {
    // The position in the cone decides, not the variable index. In a KVR_CT_QUAD cone with members
    // {4, 2, 7}, removing 4 breaks it while 2 or 7 may go. A rotated cone needs its first two
    // members, exponential and power cones need all of them, and other types can lose any member.
    const int32_t k = incone(j);
    if (k < 0) return false;
    const auto at = std::find(cones[k].mem.begin(), cones[k].mem.end(), j) - cones[k].mem.begin();
    switch (cones[k].ct) {
      case KVR_CT_QUAD: return at < 1;
      case KVR_CT_RQUAD: return at < 2;
      case KVR_CT_PEXP:
      case KVR_CT_DEXP:
      case KVR_CT_PPOW:
      case KVR_CT_DPOW: return true;
      default: return false;
    }
  }
  // Returns the first cone that holds j, or -1. The answer is unique because the driver never lets
  // an accepted cone share a variable with another one.
  int32_t incone(int32_t j) const {
    for (size_t k = 0; k < cones.size(); ++k)
      if (std::count(cones[k].mem.begin(), cones[k].mem.end(), j)) return static_cast<int32_t>(k);
    return -1;
  }
  // Cones count by their number, so even a cone without members makes the problem conic. Quadratic
  // constraints outrank a quadratic objective: with both present and no cones the type is
  // KVR_PROBTYPE_QCQO.
  int32_t probtype() const {
    bool qcons = false;
    for (auto &q : qcon) qcons = qcons || !q.empty();
    const bool quad = qcons || !qobj.empty();
    const bool conic = !cones.empty();
    if (quad && conic) return KVR_PROBTYPE_MIXED;
    if (quad) return qcons ? KVR_PROBTYPE_QCQO : KVR_PROBTYPE_QO;
    return conic ? KVR_PROBTYPE_CONIC : KVR_PROBTYPE_LO;
  }
};

// The quadratic terms of a getter as a map, each position once.
Sparse readq(const std::vector<int32_t> &i, const std::vector<int32_t> &j,
             const std::vector<double> &v, int64_t n) {
  // The checks here are EXPECT and not ASSERT because a fatal assertion needs a function that
  // returns void. A repeated position is reported explicitly, since the map alone would silently
  // keep just the last value.
  Sparse s;
  for (int64_t t = 0; t < n; ++t) {
    EXPECT_GE(i[t], j[t]);
    EXPECT_EQ(s.count({i[t], j[t]}), 0u) << "position twice";
    s[{i[t], j[t]}] = v[t];
  }
  return s;
}

// Every get form against the model.
void compare(kvrtask_t t, const Model &m) {
  // Outputs start at -1, a value no count can have, so a getter that returns success without
  // writing its result is noticed. The counts are checked first because all later loops index the
  // model vectors by them.
  int32_t n32 = -1;
  int64_t n64 = -1;
  ASSERT_EQ(KVR_getnumcon(t, &n32), KVR_RES_OK);
  ASSERT_EQ(n32, m.numcon);
  ASSERT_EQ(KVR_getnumvar(t, &n32), KVR_RES_OK);
  ASSERT_EQ(n32, m.numvar);
  const int32_t nc = m.numcon, nv = m.numvar;

  // A: entries, rows, columns, counts, slices, triplets, pieces.
  ASSERT_EQ(KVR_getnumanz64(t, &n64), KVR_RES_OK);
  ASSERT_EQ(n64, static_cast<int64_t>(m.a.size()));
  ASSERT_EQ(KVR_getnumanz(t, &n32), KVR_RES_OK);
  ASSERT_EQ(n32, static_cast<int32_t>(m.a.size()));
  // Asks for each position, stored or not, so an entry that should be gone shows up as a nonzero.
  // Exact comparison is fine because values are stored and read back without arithmetic.
  for (int32_t i = 0; i < nc; ++i)
    for (int32_t j = 0; j < nv; ++j) {
      double v = -1;
      ASSERT_EQ(KVR_getaij(t, i, j, &v), KVR_RES_OK);
      auto it = m.a.find({i, j});
      ASSERT_EQ(v, it == m.a.end() ? 0.0 : it->second) << i << "," << j;
    }
  // Rows and columns go through the same checks. The paired functions have the same signature, so
  // a conditional expression can choose which one to call, and only the building of the {row,
  // column} key differs.
  for (bool rows : {true, false}) {
    const int32_t dim = rows ? nc : nv;
    // Long enough for a row of nv entries or a column of nc. The extra element keeps data()
    // non-null when the problem is empty, and the buffers below are one longer for the same
    // reason.
    std::vector<int32_t> sub(std::max(nc, nv) + 1);
    std::vector<double> val(sub.size());
    for (int32_t k = 0; k < dim; ++k) {
      Sparse want;
      for (auto &[p, x] : m.a)
        if ((rows ? p.first : p.second) == k) want[p] = x;
      int32_t nz = -1, cnt = -1;
      ASSERT_EQ((rows ? KVR_getarow : KVR_getacol)(t, k, &nz, sub.data(), val.data()), KVR_RES_OK);
      ASSERT_EQ((rows ? KVR_getarownumnz : KVR_getacolnumnz)(t, k, &cnt), KVR_RES_OK);
      ASSERT_EQ(cnt, nz);
      // Collecting into a map makes the comparison independent of the order in which the getter
      // lists the entries.
      Sparse got;
      for (int32_t s = 0; s < nz; ++s) got[rows ? Pos{k, sub[s]} : Pos{sub[s], k}] = val[s];
      ASSERT_EQ(got, want) << (rows ? "row " : "column ") << k;
    }
    // Slices over all items, both widths, and the triplets of a slice.
    const int64_t nnz = static_cast<int64_t>(m.a.size());
    std::vector<int32_t> ssub(nnz + 1);
    std::vector<double> sval(nnz + 1);
    std::vector<int64_t> pb(dim + 1), pe(dim + 1);
    std::vector<int32_t> pb32(dim + 1), pe32(dim + 1);
    auto slice64 = rows ? KVR_getarowslice64 : KVR_getacolslice64;
    auto slice32 = rows ? KVR_getarowslice : KVR_getacolslice;
    ASSERT_EQ(slice64(t, 0, dim, nnz, pb.data(), pe.data(), ssub.data(), sval.data()),
              KVR_RES_OK);
    Sparse got;
    // Each vector is read through its own begin and end pointer, so nothing here requires the
    // vectors to lie back to back in the buffer.
    for (int32_t k = 0; k < dim; ++k)
      for (int64_t s = pb[k]; s < pe[k]; ++s)
        got[rows ? Pos{k, ssub[s]} : Pos{ssub[s], k}] = sval[s];
    ASSERT_EQ(got, m.a);
    ASSERT_EQ(slice32(t, 0, dim, static_cast<int32_t>(nnz), pb32.data(), pe32.data(), ssub.data(),
                      sval.data()),
              KVR_RES_OK);
    for (int32_t k = 0; k < dim; ++k) ASSERT_EQ(pe32[k], pe[k]);
    // Room for one entry less than needed must be refused. This is skipped for an empty matrix,
    // where the capacity would be -1.
    if (nnz > 0) {
      ASSERT_EQ(slice64(t, 0, dim, nnz - 1, pb.data(), pe.data(), ssub.data(), sval.data()),
                KVR_RES_ERR_NEGATIVE_SURPLUS);
    }
    // The second half of the items, so a getter that ignores the start of the slice is caught.
    // With dim 5 the slice holds items 2 to 4; with dim 0 it is empty.
    const int32_t first = dim / 2;
    int64_t cnt64 = -1;
    ASSERT_EQ((rows ? KVR_getarowslicenumnz64 : KVR_getacolslicenumnz64)(t, first, dim, &cnt64),
              KVR_RES_OK);
    ASSERT_EQ((rows ? KVR_getarowslicenumnz : KVR_getacolslicenumnz)(t, first, dim, &n32),
              KVR_RES_OK);
    std::vector<int32_t> ti(nnz + 1), tj(nnz + 1);
    std::vector<double> tv(nnz + 1);
    ASSERT_EQ((rows ? KVR_getarowslicetrip : KVR_getacolslicetrip)(t, first, dim, nnz, ti.data(),
                                                                    tj.data(), tv.data()),
              KVR_RES_OK);
    // Triplets are {row, column, value} in both passes, so unlike the slices above they need no
    // swap of indices for columns.
    Sparse want;
    for (auto &[p, x] : m.a)
      if ((rows ? p.first : p.second) >= first) want[p] = x;
    ASSERT_EQ(cnt64, static_cast<int64_t>(want.size()));
    ASSERT_EQ(n32, static_cast<int32_t>(want.size()));
    Sparse trip;
    for (size_t s = 0; s < want.size(); ++s) trip[{ti[s], tj[s]}] = tv[s];
    ASSERT_EQ(trip, want);
  }
  {
    const int64_t nnz = static_cast<int64_t>(m.a.size());
    std::vector<int32_t> ti(nnz + 1), tj(nnz + 1);
    std::vector<double> tv(nnz + 1);
    ASSERT_EQ(KVR_getatrip(t, nnz, ti.data(), tj.data(), tv.data()), KVR_RES_OK);
    Sparse got;
    for (int64_t s = 0; s < nnz; ++s) got[{ti[s], tj[s]}] = tv[s];
    ASSERT_EQ(got, m.a);
    // A block that leaves out the first third of the rows and, where there are enough, the first
    // and the last column. For nc = 7 and nv = 5 it covers rows 2 to 6 and columns 1 to 3. With at
    // most one variable fj equals lj and the block is empty.
    const int32_t fi = nc / 3, li = nc, lj = std::max(0, nv - 1), fj = std::min(1, lj);
    ASSERT_EQ(KVR_getapiecenumnz(t, fi, li, fj, lj, &n32), KVR_RES_OK);
    ASSERT_EQ(n32, std::count_if(m.a.begin(), m.a.end(), [&](auto &kv) {
                return kv.first.first >= fi && kv.first.first < li && kv.first.second >= fj &&
                       kv.first.second < lj;
              }));
  }

  // Bounds, one at a time and by slices.
  for (bool var : {false, true}) {
    // The slice getter is called once for all items. Each item is then read alone and compared
    // with the model, and the slice result with that single result, so a failure tells which of
    // the two forms is off.
    const int32_t n = var ? nv : nc;
    std::vector<int32_t> bk(n + 1);
    std::vector<double> bl(n + 1), bu(n + 1);
    ASSERT_EQ((var ? KVR_getvarboundslice : KVR_getconboundslice)(t, 0, n, bk.data(), bl.data(),
                                                                  bu.data()),
              KVR_RES_OK);
    for (int32_t k = 0; k < n; ++k) {
      int32_t key = -1;
      double lo = 0, up = 0;
      ASSERT_EQ((var ? KVR_getvarbound : KVR_getconbound)(t, k, &key, &lo, &up), KVR_RES_OK);
      ASSERT_EQ(key, (var ? m.bkx : m.bkc)[k]) << (var ? "variable " : "constraint ") << k;
      ASSERT_EQ(lo, (var ? m.blx : m.blc)[k]);
      ASSERT_EQ(up, (var ? m.bux : m.buc)[k]);
      ASSERT_EQ(bk[k], key);
      ASSERT_EQ(bl[k], lo);
      ASSERT_EQ(bu[k], up);
    }
  }

  // Objective and types.
  std::vector<double> cv(nv + 1);
  std::vector<int32_t> all(nv), types(nv + 1);
  std::iota(all.begin(), all.end(), 0);
  // A descending list, such as 3, 2, 1, 0 for nv = 4, shows whether the list getters follow the
  // given indices. With ascending order they could ignore the list unnoticed.
  std::reverse(all.begin(), all.end());
  ASSERT_EQ(KVR_getc(t, cv.data()), KVR_RES_OK);
  for (int32_t j = 0; j < nv; ++j) ASSERT_EQ(cv[j], m.c[j]);
  ASSERT_EQ(KVR_getclist(t, nv, all.data(), cv.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_getvartypelist(t, nv, all.data(), types.data()), KVR_RES_OK);
  // The driver writes only the types 0 and 1, so adding them up gives the number of variables of
  // type 1.
  int32_t intvars = 0;
  for (int32_t k = 0; k < nv; ++k) {
    double cj = 0;
    int32_t tj = -1;
    ASSERT_EQ(KVR_getcj(t, all[k], &cj), KVR_RES_OK);
    ASSERT_EQ(KVR_getvartype(t, all[k], &tj), KVR_RES_OK);
    ASSERT_EQ(cv[k], m.c[all[k]]);
    ASSERT_EQ(cj, m.c[all[k]]);
    ASSERT_EQ(tj, m.type[all[k]]);
    ASSERT_EQ(types[k], tj);
    intvars += tj;
  }
  // Output of a slice starts at position 0 of the buffer, so the cost of variable 1 must appear in
  // cv[0].
  if (nv > 1) {
    ASSERT_EQ(KVR_getcslice(t, 1, nv, cv.data()), KVR_RES_OK);
    ASSERT_EQ(cv[0], m.c[1]);
  }
  ASSERT_EQ(KVR_getnumintvar(t, &n32), KVR_RES_OK);
  ASSERT_EQ(n32, intvars);
  double cfix = 0;
  ASSERT_EQ(KVR_getcfix(t, &cfix), KVR_RES_OK);
  ASSERT_EQ(cfix, m.cfix);
  ASSERT_EQ(KVR_getobjsense(t, &n32), KVR_RES_OK);
  ASSERT_EQ(n32, m.sense);

  // Quadratic terms.
  {
    int64_t len = -1;
    ASSERT_EQ(KVR_getnumqobjnz64(t, &len), KVR_RES_OK);
    ASSERT_EQ(KVR_getnumqobjnz(t, &n32), KVR_RES_OK);
    ASSERT_EQ(len, static_cast<int64_t>(m.qobj.size()));
    ASSERT_EQ(n32, len);
    std::vector<int32_t> qi(len + 1), qj(len + 1);
    std::vector<double> qv(len + 1);
    int64_t got64 = -1;
    int32_t got32 = -1;
    ASSERT_EQ(KVR_getqobj64(t, len, &got64, qi.data(), qj.data(), qv.data()), KVR_RES_OK);
    ASSERT_EQ(readq(qi, qj, qv, got64), m.qobj);
    ASSERT_EQ(KVR_getqobj(t, static_cast<int32_t>(len), &got32, qi.data(), qj.data(), qv.data()),
              KVR_RES_OK);
    ASSERT_EQ(readq(qi, qj, qv, got32), m.qobj);
    // Both orders of each pair are asked for, while the model holds just the lower triangle. A
    // request for (1, 4) must therefore give the value stored at {4, 1}.
    for (int32_t i = 0; i < nv; ++i)
      for (int32_t j = 0; j < nv; ++j) {
        double v = -1;
        ASSERT_EQ(KVR_getqobjij(t, i, j, &v), KVR_RES_OK);
        auto it = m.qobj.find({std::max(i, j), std::min(i, j)});
        ASSERT_EQ(v, it == m.qobj.end() ? 0.0 : it->second);
      }
    for (int32_t k = 0; k < nc; ++k) {
      ASSERT_EQ(KVR_getnumqconknz64(t, k, &len), KVR_RES_OK);
      ASSERT_EQ(KVR_getnumqconknz(t, k, &n32), KVR_RES_OK);
      ASSERT_EQ(len, static_cast<int64_t>(m.qcon[k].size()));
      ASSERT_EQ(n32, len);
      // Sized anew for each constraint, as its number of terms may exceed that of the one before.
      qi.assign(len + 1, 0), qj.assign(len + 1, 0), qv.assign(len + 1, 0);
      ASSERT_EQ(KVR_getqconk64(t, k, len, &got64, qi.data(), qj.data(), qv.data()), KVR_RES_OK);
      ASSERT_EQ(readq(qi, qj, qv, got64), m.qcon[k]) << "constraint " << k;
      ASSERT_EQ(KVR_getqconk(t, k, static_cast<int32_t>(len), &got32, qi.data(), qj.data(),
                             qv.data()),
                KVR_RES_OK);
      ASSERT_EQ(got32, len);
    }
  }

  // Cones.
  ASSERT_EQ(KVR_getnumcone(t, &n32), KVR_RES_OK);
  ASSERT_EQ(n32, static_cast<int32_t>(m.cones.size()));
  // n32 is the loop bound here, so the calls inside write their counts to num2 and leave it alone.
  for (int32_t k = 0; k < n32; ++k) {
    int32_t ct = -1, num = -1, num2 = -1, ct2 = -1;
    double par = -1, par2 = -1;
    // A cone holds distinct variables, so nv places are enough for any of them.
    std::vector<int32_t> mem(nv + 1);
    ASSERT_EQ(KVR_getcone(t, k, &ct, &par, &num, mem.data()), KVR_RES_OK);
    ASSERT_EQ(KVR_getconeinfo(t, k, &ct2, &par2, &num2), KVR_RES_OK);
    const Cone &want = m.cones[k];
    ASSERT_EQ(ct, want.ct);
    ASSERT_EQ(par, want.par);
    // Cut to the reported length so that the vector comparison covers both the number and the
    // order of the members.
    mem.resize(num);
    ASSERT_EQ(mem, want.mem) << "cone " << k;
    ASSERT_EQ(ct2, ct);
    ASSERT_EQ(par2, par);
    ASSERT_EQ(num2, num);
    ASSERT_EQ(KVR_getnumconemem(t, k, &num2), KVR_RES_OK);
    ASSERT_EQ(num2, num);
  }
  ASSERT_EQ(KVR_getprobtype(t, &n32), KVR_RES_OK);
  ASSERT_EQ(n32, m.probtype());
}

// Holds a task together with the model that must match it. step() makes one random change to the
// task and repeats it on the model only if the task accepted it. The task handle is set and
// deleted by the test, not here.
struct Driver {
  kvrtask_t t = nullptr;
  Model m;
  // The one source of randomness, so a seed reproduces its sequence on the same standard library.
  // An added or dropped draw shifts everything that follows, and the minimum sizes checked at the
  // end of the test may then come out differently.
  std::mt19937 rng;
  std::vector<KVRrescode_enum> errors;
  int32_t removals = 0;  // removals that took place

  explicit Driver(uint32_t seed) : rng(seed) {}

  // Gives 0 to n - 1. For n of 0 or less it gives 0 without a draw, so callers must rule out an
  // empty range themselves before they use the result as an index.
  int32_t pick(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(rng() % n); }
  // The 1e-13 is below the 1e-12 limit for matrix entries but above the 1e-16 limit for quadratic
  // terms. The same value thus vanishes from a, yet must be kept in qobj, qcon and c.
  double value() {
    // Now and then a value the truncation drops.
    if (pick(12) == 0) return 1e-13;
    // The rest are nonzero multiples of 1/8 from -125 to 125, which a double holds exactly.
    double v = 0.0;
    while (v == 0.0) v = (pick(2001) - 1000) / 8.0;
    return v;
  }
  // Returns min(n, k) different indices in random order, so callers may ask for more than there
  // are. With k of 0 the list is empty.
  std::vector<int32_t> distinct(int32_t n, int32_t k) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), rng);
    v.resize(std::min(n, k));
    return v;
  }
  // A random bound; now and then a side beyond the infinity threshold.
  void randombound(int32_t *bk, double *bl, double *bu) {
    *bk = pick(5);
    *bl = pick(9) == 0 ? -2e16 : (pick(41) - 20) / 4.0;
    *bu = pick(9) == 0 ? 2e16 : *bl + pick(20) / 4.0;
    // For the other keys bu is bl plus 0 to 4.75, or 2e16, so a range is not given with its sides
    // crossed.
    if (*bk == KVR_BK_FX) *bu = *bl;
  }

  // A step whose call must give code want (KVR_RES_OK: the model follows).
  bool expect(KVRrescode_enum got, KVRrescode_enum want, const char *what) {
    // The result tells whether the call succeeded, not whether the code was the wanted one. On
    // true the caller updates the model, so the model follows what the task really did even after
    // a mismatch has been reported.
    EXPECT_EQ(got, want) << what;
    return got == KVR_RES_OK;
  }

  // Rows (rows) or columns as sparse vectors over the other dimension, laid
  // out with gaps between them; bad 1 repeats an index, bad 2 puts a NaN.
  struct Vectors {
    // Vector t belongs to items[t] and takes the entries from ptrb[t] up to but not including
    // ptre[t]. An item may occur twice, and a vector may be empty.
    std::vector<int32_t> items, sub;
    std::vector<int64_t> ptrb, ptre;
    std::vector<double> val;
  };
  Vectors vectors(int32_t tdim, std::vector<int32_t> items, int32_t bad) {
    Vectors v;
    v.items = std::move(items);
    for (size_t t = 0; t < v.items.size(); ++t) {
      v.ptrb.push_back(static_cast<int64_t>(v.sub.size()));
      for (int32_t k : distinct(tdim, pick(tdim + 1))) {
        v.sub.push_back(k);
        v.val.push_back(value());
      }
      v.ptre.push_back(static_cast<int64_t>(v.sub.size()));
      // A filler entry after each vector that no pointer range covers. Code that ran past ptre, or
      // took the vectors as back to back, would bring in a 55.0 that the model doesn't have.
      v.sub.push_back(0);
      v.val.push_back(55.0);
    }
    // Position of the final real entry, before the last filler. With ptrb 6 and ptre 9 it is 8,
    // and bad 1 then copies sub[7] to sub[8]. An empty last vector leaves last below ptrb, and a
    // single entry can't be repeated, so asking for bad data doesn't guarantee it. Callers find
    // out with isbad().
    const int64_t last = v.items.empty() ? -1 : v.ptre.back() - 1;
    if (bad && !v.items.empty() && last >= v.ptrb.back()) {
      if (bad == 1 && last > v.ptrb.back()) v.sub[last] = v.sub[last - 1];
      if (bad == 2) v.val[last] = std::nan("");
    }
    return v;
  }
  void modelvectors(bool rows, const Vectors &v) {
    // Vectors are applied in list order, so for an item given twice the later vector replaces the
    // earlier one.
    for (size_t t = 0; t < v.items.size(); ++t)
      m.putvec(rows, v.items[t], {v.sub.begin() + v.ptrb[t], v.sub.begin() + v.ptre[t]},
               {v.val.begin() + v.ptrb[t], v.val.begin() + v.ptre[t]});
  }
  bool isbad(const Vectors &v) {
    // Repetition is looked for within each vector. The same index in two vectors is normal, as is
    // an item listed twice.
    for (size_t t = 0; t < v.items.size(); ++t) {
      std::vector<int32_t> s(v.sub.begin() + v.ptrb[t], v.sub.begin() + v.ptre[t]);
      std::sort(s.begin(), s.end());
      if (std::adjacent_find(s.begin(), s.end()) != s.end()) return true;
      for (int64_t k = v.ptrb[t]; k < v.ptre[t]; ++k)
        if (std::isnan(v.val[k])) return true;
    }
    return false;
  }
  KVRrescode_enum badcode(const Vectors &v) {
    // Meant for data that isbad() has flagged: without a NaN, the fault can only be a repeated
    // index. A NaN is reported ahead of a repetition.
    for (size_t t = 0; t < v.items.size(); ++t)
      for (int64_t k = v.ptrb[t]; k < v.ptre[t]; ++k)
        if (std::isnan(v.val[k])) return KVR_RES_ERR_INVALID_AIJ;
    return KVR_RES_ERR_DUPLICATE_AIJ;
  }

  void step() {
    // Sizes before the step. They guide the random choices, and cases that need a row, a variable
    // or both leave early when there is none.
    const int32_t nc = m.numcon, nv = m.numvar;
    // One step in ten asks for bad input, of kind 1 or 2. What the kinds mean differs from case to
    // case, and some cases ignore them.
    const int32_t bad = pick(10) == 0 ? 1 + pick(2) : 0;
    switch (pick(24)) {
      case 0:
      case 1: {
        const int32_t n = pick(3);
        if (expect(KVR_appendcons(t, n), KVR_RES_OK, "appendcons")) m.appendcons(n);
        break;
      }
      case 2:
      case 3: {
        const int32_t n = pick(3);
        if (expect(KVR_appendvars(t, n), KVR_RES_OK, "appendvars")) m.appendvars(n);
        break;
      }
      case 4: {  // single entries, alone or listed
        if (!nc || !nv) break;
        const int32_t n = 1 + pick(5);
        std::vector<int32_t> si, sj;
        std::vector<double> sv;
        for (int32_t k = 0; k < n; ++k) {
          si.push_back(pick(nc));
          sj.push_back(pick(nv));
          sv.push_back(value());
        }
        // Listed entries must be distinct for the model (the last one is not promised).
        std::map<Pos, double> once;
        // The map keeps the last value for a position drawn twice and returns the entries sorted
        // by row and column.
        for (int32_t k = 0; k < n; ++k) once[{si[k], sj[k]}] = sv[k];
        si.clear(), sj.clear(), sv.clear();
        for (auto &[p, x] : once) si.push_back(p.first), sj.push_back(p.second), sv.push_back(x);
        // The bad value goes last, after valid entries. A list call must then refuse the whole
        // list, whereas single calls have already applied the entries before it.
        if (bad) sv.back() = bad == 1 ? std::nan("") : 1e300;
        const KVRrescode_enum want = !bad ? KVR_RES_OK
                                     : bad == 1 ? KVR_RES_ERR_INVALID_AIJ
                                                : KVR_RES_ERR_HUGE_AIJ;
        const int32_t form = pick(3);
        const int32_t cnt = static_cast<int32_t>(si.size());
        KVRrescode_enum r = KVR_RES_OK;
        if (form == 0) {
          // Stops at the first refusal. The model is updated entry by entry, because the calls
          // that succeeded before it remain in force.
          for (int32_t k = 0; k < cnt && r == KVR_RES_OK; ++k) {
            r = KVR_putaij(t, si[k], sj[k], sv[k]);
            if (r == KVR_RES_OK) {
              // Erasing first makes a tiny value act as a removal: putting 1e-13 on a stored 4.5
              // must leave no entry.
              m.a.erase({si[k], sj[k]});
              if (std::fabs(sv[k]) > 1e-12) m.a[{si[k], sj[k]}] = sv[k];
            }
          }
          expect(r, want, "putaij");
          break;
        }
        r = form == 1 ? KVR_putaijlist(t, cnt, si.data(), sj.data(), sv.data())
                      : KVR_putaijlist64(t, cnt, si.data(), sj.data(), sv.data());
        if (expect(r, want, "putaijlist"))
          for (int32_t k = 0; k < cnt; ++k) {
            m.a.erase({si[k], sj[k]});
            if (std::fabs(sv[k]) > 1e-12) m.a[{si[k], sj[k]}] = sv[k];
          }
        break;
      }
      case 5:
      case 6: {  // rows or columns: one, a slice or a list, 32- or 64-bit pointers
        if (!nc || !nv) break;
        const bool rows = pick(2);
        const int32_t dim = rows ? nc : nv;
        const int32_t form = pick(5);
        std::vector<int32_t> items;
        int32_t first = pick(dim), last = first + 1;
        // A slice may be empty: with dim 5 and first 3, last is 3, 4 or 5. The single form keeps
        // last at first + 1.
        if (form == 1 || form == 2) last = first + pick(dim - first + 1);
        if (form <= 2)
          for (int32_t k = first; k < last; ++k) items.push_back(k);
        else
          for (int32_t k = 0, n = 1 + pick(3); k < n; ++k) items.push_back(pick(dim));
        Vectors v = vectors(rows ? nv : nc, items, bad);
        // A listed item given twice keeps its last entries.
        const KVRrescode_enum want = isbad(v) ? badcode(v) : KVR_RES_OK;
        // The 32-bit forms get the same pointers in narrower copies, so both widths are tested
        // with the same data.
        std::vector<int32_t> b32(v.ptrb.begin(), v.ptrb.end()), e32(v.ptre.begin(), v.ptre.end());
        const int32_t cnt = static_cast<int32_t>(items.size());
        KVRrescode_enum r = KVR_RES_OK;
        // The only vector starts at position 0, so its end pointer is also its length.
        if (form == 0)
          r = (rows ? KVR_putarow : KVR_putacol)(t, first, static_cast<int32_t>(v.ptre[0]),
                                                 v.sub.data(), v.val.data());
        else if (form == 1)
          r = (rows ? KVR_putarowslice : KVR_putacolslice)(t, first, last, b32.data(), e32.data(),
                                                           v.sub.data(), v.val.data());
        else if (form == 2)
          r = (rows ? KVR_putarowslice64 : KVR_putacolslice64)(
              t, first, last, v.ptrb.data(), v.ptre.data(), v.sub.data(), v.val.data());
        else if (form == 3)
          r = (rows ? KVR_putarowlist : KVR_putacollist)(t, cnt, items.data(), b32.data(),
                                                         e32.data(), v.sub.data(), v.val.data());
        else
          r = (rows ? KVR_putarowlist64 : KVR_putacollist64)(
              t, cnt, items.data(), v.ptrb.data(), v.ptre.data(), v.sub.data(), v.val.data());
        if (expect(r, want, "put rows or columns")) modelvectors(rows, v);
        break;
      }
      case 7: {  // the whole problem at once
        if (pick(3)) break;
        // The new problem is built in a model of its own, so m stays valid if the call is refused.
        // Starting from an empty model also says what a successful call resets: quadratic terms,
        // cones and variable types are gone.
        Model n;
        // The sense is not among the arguments of the call and is expected to survive it.
        n.sense = m.sense;
        n.appendcons(pick(6));
        n.appendvars(pick(6));
        std::vector<int32_t> all(n.numvar);
        std::iota(all.begin(), all.end(), 0);
        // Asked for without bad entries, since the repeated row is planted by hand below, in the
        // first column.
        Vectors cols = vectors(n.numcon, all, 0);
        std::vector<int32_t> bkc(n.numcon), bkx(n.numvar);
        std::vector<double> blc(n.numcon), buc(n.numcon), blx(n.numvar), bux(n.numvar),
            c(n.numvar);
        for (int32_t i = 0; i < n.numcon; ++i) randombound(&bkc[i], &blc[i], &buc[i]);
        for (int32_t j = 0; j < n.numvar; ++j) randombound(&bkx[j], &blx[j], &bux[j]);
        for (auto &x : c) x = value();
        // Without a cost vector all costs must be zero, which is what appendvars() has already put
        // in n.
        const bool nullc = pick(4) == 0;
        const double cfix = bad == 2 ? INFINITY : (pick(9) - 4) / 2.0;
        // A row twice in a column.
        const bool dup = bad == 1 && !cols.items.empty() && cols.ptre[0] - cols.ptrb[0] >= 2;
        if (dup) cols.sub[cols.ptrb[0] + 1] = cols.sub[cols.ptrb[0]];
        std::vector<int32_t> b32(cols.ptrb.begin(), cols.ptrb.end()),
            e32(cols.ptre.begin(), cols.ptre.end());
        // A repeated row has a code of its own here, not the one the row and column puts give. If
        // bad is 1 but the first column has fewer than two entries, nothing was planted and the
        // call must succeed.
        const KVRrescode_enum want = dup ? KVR_RES_ERR_MUL_A_ELEMENT
                                     : bad == 2 ? KVR_RES_ERR_INVALID_CFIX
                                                : KVR_RES_OK;
        // The limits are drawn apart from the sizes and are often too small, which makes the task
        // enlarge them.
        const int32_t maxcon = pick(4), maxvar = pick(4);
        KVRrescode_enum r =
            pick(2) ? KVR_inputdata(t, maxcon, maxvar, n.numcon, n.numvar,
                                    nullc ? nullptr : c.data(), cfix, b32.data(), e32.data(),
                                    cols.sub.data(), cols.val.data(), bkc.data(), blc.data(),
                                    buc.data(), bkx.data(), blx.data(), bux.data())
                    : KVR_inputdata64(t, maxcon, maxvar, n.numcon, n.numvar,
                                      nullc ? nullptr : c.data(), cfix, cols.ptrb.data(),
                                      cols.ptre.data(), cols.sub.data(), cols.val.data(),
                                      bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
                                      bux.data());
        if (!expect(r, want, "inputdata")) break;
        for (int32_t i = 0; i < n.numcon; ++i) n.setcon(i, bkc[i], blc[i], buc[i]);
        for (int32_t j = 0; j < n.numvar; ++j) n.setvar(j, bkx[j], blx[j], bux[j]);
        if (!nullc) n.c = c;
        n.cfix = cfix;
        // Goes through putvec() so that values the task truncates are left out of the model as
        // well.
        for (int32_t j = 0; j < n.numvar; ++j)
          n.putvec(false, j, {cols.sub.begin() + cols.ptrb[j], cols.sub.begin() + cols.ptre[j]},
                   {cols.val.begin() + cols.ptrb[j], cols.val.begin() + cols.ptre[j]});
        m = n;
        int32_t cap = -1;
        ASSERT_EQ(KVR_getmaxnumcon(t, &cap), KVR_RES_OK);
        // A limit that suffices is kept; otherwise it becomes the larger of its double and the
        // count. With maxcon 3 and 4 constraints the result is 6, with maxcon 2 and 5 constraints
        // it is 5.
        ASSERT_EQ(cap, n.numcon > maxcon ? std::max(2 * maxcon, n.numcon) : maxcon);
        break;
      }
      case 8:
      case 9: {  // bounds: single, list, slice, constant slice or list, 1 or 2 classes
        const bool var = pick(2);
        const int32_t count = var ? nv : nc;
        if (!count) break;
        const int32_t form = pick(6);
        std::vector<int32_t> idx;
        // Slices can be empty here too, so n below may be 0 for forms 2, 3 and 4. The list forms
        // hold at least one index and may repeat it, in which case the last bound given counts.
        int32_t first = pick(count), last = first + (form == 0 ? 1 : pick(count - first + 1));
        if (form == 1 || form == 5)
          for (int32_t k = 0, n = 1 + pick(3); k < n; ++k) idx.push_back(pick(count));
        else
          for (int32_t k = first; k < last; ++k) idx.push_back(k);
        const int32_t n = static_cast<int32_t>(idx.size());
        std::vector<int32_t> bk(n);
        std::vector<double> bl(n), bu(n);
        for (int32_t k = 0; k < n; ++k) randombound(&bk[k], &bl[k], &bu[k]);
        if (form >= 4)  // constant forms
          for (int32_t k = 1; k < n; ++k) bk[k] = bk[0], bl[k] = bl[0], bu[k] = bu[0];
        KVRrescode_enum want = KVR_RES_OK;
        if (bad && n > 0) {
          // 7 is not a bound key. Constraints and variables are expected to give the same code for
          // it.
          if (bad == 1) bk[n - 1] = 7, want = KVR_RES_ERR_INV_BKC;
          if (bad == 2) bk[n - 1] = KVR_BK_RA, bl[n - 1] = std::nan(""),
                        want = KVR_RES_ERR_LOWER_BOUND_IS_A_NAN;
          // A constant form sends just the first element, so the bad one at the end has to be
          // copied to the front to be seen at all.
          if (form >= 4)
            for (int32_t k = 0; k < n; ++k) bk[k] = bk[n - 1], bl[k] = bl[n - 1], bu[k] = bu[n - 1];
        }
        KVRrescode_enum r = KVR_RES_OK;
        if (form == 0)
          r = (var ? KVR_putvarbound : KVR_putconbound)(t, first, bk[0], bl[0], bu[0]);
        if (form == 1)
          r = (var ? KVR_putvarboundlist : KVR_putconboundlist)(t, n, idx.data(), bk.data(),
                                                                bl.data(), bu.data());
        if (form == 2 || form == 3)
          r = (var ? KVR_putvarboundslice : KVR_putconboundslice)(t, first, last, bk.data(),
                                                                  bl.data(), bu.data());
        // An empty slice has no first element to read, so zeros are passed for its bound.
        if (form == 4)
          r = (var ? KVR_putvarboundsliceconst : KVR_putconboundsliceconst)(
              t, first, last, n ? bk[0] : 0, n ? bl[0] : 0, n ? bu[0] : 0);
        if (form == 5)
          r = (var ? KVR_putvarboundlistconst : KVR_putconboundlistconst)(t, n, idx.data(), bk[0],
                                                                          bl[0], bu[0]);
        if (expect(r, n ? want : KVR_RES_OK, "put bounds"))
          for (int32_t k = 0; k < n; ++k)
            var ? m.setvar(idx[k], bk[k], bl[k], bu[k]) : m.setcon(idx[k], bk[k], bl[k], bu[k]);
        break;
      }
      case 10: {  // one side
        const bool var = pick(2);
        const int32_t count = var ? nv : nc;
        if (!count) break;
        const int32_t k = pick(count), lower = pick(2), finite = pick(4) != 0;
        const double v = (pick(21) - 10) / 2.0;
        if (!expect((var ? KVR_chgvarbound : KVR_chgconbound)(t, k, lower, finite, v), KVR_RES_OK,
                    "chgbound"))
          break;
        // References into the model, so the assignments below change it directly. Which sides
        // exist must be read from the old key before it is replaced.
        int32_t &key = (var ? m.bkx : m.bkc)[k];
        double &lo = (var ? m.blx : m.blc)[k], &up = (var ? m.bux : m.buc)[k];
        const bool hl = key == KVR_BK_LO || key == KVR_BK_FX || key == KVR_BK_RA;
        const bool hu = key == KVR_BK_UP || key == KVR_BK_FX || key == KVR_BK_RA;
        bool nl = hl, nu = hu;
        (lower ? lo : up) = finite ? v : lower ? -kInf : kInf;
        (lower ? nl : nu) = finite;
        // The new key follows from the sides that are left. A range from 1 to 4 whose lower side
        // moves to 4 becomes fixed; a bound fixed at 2 that loses its lower side becomes KVR_BK_UP
        // with up 2. Sides that differ, even crossed ones, give a range.
        int32_t nk = nl && nu ? (lo == up ? KVR_BK_FX : KVR_BK_RA)
                              : nl ? KVR_BK_LO : nu ? KVR_BK_UP : KVR_BK_FR;
        key = nk;
        if (!nl) lo = -kInf;
        if (!nu) up = kInf;
        if (key == KVR_BK_FX) up = lo;
        break;
      }
      case 11: {  // linear objective
        if (!nv) break;
        const int32_t form = pick(4);
        std::vector<int32_t> idx = distinct(nv, 1 + pick(nv));
        std::vector<double> v(idx.size());
        for (auto &x : v) x = value();
        KVRrescode_enum want = KVR_RES_OK;
        // An infinite cost and a finite but too large one are told apart by their codes.
        if (bad) v.back() = bad == 1 ? INFINITY : 1e17, want = bad == 1 ? KVR_RES_ERR_INVALID_CJ
                                                                         : KVR_RES_ERR_HUGE_C;
        const int32_t n = static_cast<int32_t>(idx.size());
        if (form == 0) {
          // Only the first index is sent, while the bad value sits at the end, so the call must
          // fail only when the list has a single element.
          if (expect(KVR_putcj(t, idx[0], v[0]), n == 1 ? want : KVR_RES_OK, "putcj"))
            m.c[idx[0]] = v[0];
        } else if (form == 1) {
          if (expect(KVR_putclist(t, n, idx.data(), v.data()), want, "putclist"))
            for (int32_t k = 0; k < n; ++k) m.c[idx[k]] = v[k];
        } else {
          const int32_t first = pick(nv), last = first + pick(nv - first + 1);
          // One element more than the slice needs, so the buffer exists even when first equals
          // last.
          v.assign(last - first + 1, 1.5);
          // A NaN in a slice has its own code, different from the one an infinite value gives in
          // the other forms.
          if (bad && last > first) v[last - first - 1] = std::nan("");
          if (expect(KVR_putcslice(t, first, last, v.data()),
                     bad && last > first ? KVR_RES_ERR_NAN_IN_C : KVR_RES_OK, "putcslice"))
            for (int32_t j = first; j < last; ++j) m.c[j] = v[j - first];
        }
        break;
      }
      case 12: {  // constant term and sense
        const double cfix = bad ? std::nan("") : pick(10) - 5.0;
        if (expect(KVR_putcfix(t, cfix), bad ? KVR_RES_ERR_INVALID_CFIX : KVR_RES_OK, "putcfix"))
          m.cfix = cfix;
        // On a bad step both calls of this case must be refused, and neither value in the model
        // may change.
        const int32_t sense = bad ? 2 : pick(2);
        if (expect(KVR_putobjsense(t, sense),
                   bad ? KVR_RES_ERR_INVALID_OBJECTIVE_SENSE : KVR_RES_OK, "putobjsense"))
          m.sense = sense;
        break;
      }
      case 13: {  // variable types
        if (!nv) break;
        std::vector<int32_t> idx = distinct(nv, 1 + pick(nv)), ty(idx.size());
        for (auto &x : ty) x = pick(2);
        if (bad) ty.back() = 2;
        const KVRrescode_enum want = bad ? KVR_RES_ERR_INV_VAR_TYPE : KVR_RES_OK;
        const int32_t n = static_cast<int32_t>(idx.size());
        // The single form fits just a list of one; longer ones go to the list form whatever the
        // draw says.
        if (pick(2) && n == 1) {
          if (expect(KVR_putvartype(t, idx[0], ty[0]), want, "putvartype")) m.type[idx[0]] = ty[0];
        } else if (expect(KVR_putvartypelist(t, n, idx.data(), ty.data()), want, "putvartypelist")) {
          for (int32_t k = 0; k < n; ++k) m.type[idx[k]] = ty[k];
        }
        break;
      }
      case 14:
      case 15: {  // quadratic objective: the whole, or one entry
        if (!nv) break;
        if (pick(2)) {
          // j is at most i, which keeps the term in the lower triangle.
          const int32_t i = pick(nv), j = pick(i + 1);
          const double v = pick(4) ? value() : 0.0;
          if (expect(KVR_putqobjij(t, i, j, bad ? std::nan("") : v),
                     bad ? KVR_RES_ERR_INV_QOBJ_VAL : KVR_RES_OK, "putqobjij")) {
            // A zero, drawn one time in four, removes the stored term. The limit is 1e-16 here, so
            // the 1e-13 from value() stays.
            m.qobj.erase({i, j});
            if (std::fabs(v) > 1e-16) m.qobj[{i, j}] = v;
          }
          break;
        }
        std::vector<int32_t> qi, qj;
        std::vector<double> qv;
        for (int32_t k = 0, n = pick(6); k < n; ++k) {
          const int32_t i = pick(nv);
          qi.push_back(i), qj.push_back(pick(i + 1)), qv.push_back(value());
        }
        KVRrescode_enum want = KVR_RES_OK;
        // Swapping the indices moves the last term to the upper triangle, say from (3, 1) to (1,
        // 3). A diagonal term can't be spoiled this way, so it is left alone and success is
        // expected.
        if (bad && !qi.empty()) {
          if (bad == 1 && qi.back() > qj.back())
            std::swap(qi.back(), qj.back()), want = KVR_RES_ERR_QOBJ_UPPER_TRIANGLE;
          if (bad == 2) qv.back() = INFINITY, want = KVR_RES_ERR_INV_QOBJ_VAL;
        }
        if (expect(KVR_putqobj(t, static_cast<int32_t>(qi.size()), qi.data(), qj.data(), qv.data()),
                   want, "putqobj")) {
          // The call replaces the whole objective part. Terms at the same position add up, and the
          // size limit applies to each term before the addition, so 3 and -3 at one position leave
          // it stored with value 0.
          m.qobj.clear();
          for (size_t k = 0; k < qi.size(); ++k)
            if (std::fabs(qv[k]) > 1e-16) m.qobj[{qi[k], qj[k]}] += qv[k];
        }
        break;
      }
      case 16:
      case 17: {  // quadratic terms of one constraint, or of all
        if (!nc || !nv) break;
        const bool one = pick(2);
        const int32_t k = pick(nc);
        std::vector<int32_t> qk, qi, qj;
        std::vector<double> qv;
        for (int32_t t2 = 0, n = pick(6); t2 < n; ++t2) {
          const int32_t i = pick(nv);
          // qk is filled in the one-constraint form as well, though that call doesn't take it, so
          // that one loop can update the model for both forms.
          qk.push_back(one ? k : pick(nc)), qi.push_back(i), qj.push_back(pick(i + 1));
          qv.push_back(value());
        }
        KVRrescode_enum want = KVR_RES_OK;
        if (bad && !qi.empty()) qv.back() = std::nan(""), want = KVR_RES_ERR_INV_QCON_VAL;
        const int32_t n = static_cast<int32_t>(qi.size());
        const KVRrescode_enum r = one ? KVR_putqconk(t, k, n, qi.data(), qj.data(), qv.data())
                                      : KVR_putqcon(t, n, qk.data(), qi.data(), qj.data(), qv.data());
        if (!expect(r, want, "putqcon")) break;
        // The single form replaces the terms of constraint k and spares the others. The general
        // form clears the terms of all constraints, including those that get no new ones.
        if (one)
          m.qcon[k].clear();
        else
          for (auto &q : m.qcon) q.clear();
        for (int32_t t2 = 0; t2 < n; ++t2)
          if (std::fabs(qv[t2]) > 1e-16) m.qcon[qk[t2]][{qi[t2], qj[t2]}] += qv[t2];
        break;
      }
      case 18:
      case 19: {  // cones: a list of free variables, a run, runs, or a redefinition
        // New cones are drawn from variables outside all cones, since a variable may belong to one
        // cone only.
        std::vector<int32_t> freevars;
        for (int32_t j = 0; j < nv; ++j)
          if (m.incone(j) < 0) freevars.push_back(j);
        const int32_t form = pick(4);
        const int32_t ct = pick(2) ? KVR_CT_QUAD : KVR_CT_ZERO;
        if (form == 0) {
          std::shuffle(freevars.begin(), freevars.end(), rng);
          freevars.resize(pick(static_cast<int32_t>(freevars.size()) + 1));
          // A quadratic cone needs at least one member, so an empty one isn't tried. An empty
          // KVR_CT_ZERO cone is allowed and goes ahead.
          if (ct == KVR_CT_QUAD && freevars.empty()) break;
          KVRrescode_enum want = KVR_RES_OK;
          std::vector<int32_t> mem = freevars;
          if (bad && !mem.empty()) mem.push_back(mem[0]), want = KVR_RES_ERR_CONE_REP_VAR;
          if (expect(KVR_appendcone(t, ct, 0.0, static_cast<int32_t>(mem.size()), mem.data()),
                     want, "appendcone"))
            m.cones.push_back({ct, 0.0, mem});
        } else if (form <= 2) {
          // Runs of free variables from j: one cone, or up to three.
          const int32_t j = pick(nv + 1);
          std::vector<int32_t> sizes;
          int32_t at = j;
          for (int32_t c = 0, n = form == 1 ? 1 : 1 + pick(3); c < n; ++c) {
            // A run has up to three variables and ends early at a variable already in a cone, at
            // the end of the problem, or by a one in four chance.
            int32_t len = 0;
            while (at + len < nv && m.incone(at + len) < 0 && len < 3 && pick(4)) ++len;
            // The sequence call takes one start and a list of sizes, so the runs must be adjacent.
            // The first run without members therefore ends the list.
            if (len == 0) break;
            sizes.push_back(len);
            at += len;
          }
          if (sizes.empty()) break;
          const int32_t num = static_cast<int32_t>(sizes.size());
          std::vector<int32_t> cts(num, ct);
          // These cone types are given a parameter of 0.5 to check that the task hands it back
          // unchanged.
          std::vector<double> pars(num, 0.5);
          KVRrescode_enum r = form == 1 ? KVR_appendconeseq(t, ct, 0.5, sizes[0], j)
                                        : KVR_appendconesseq(t, num, cts.data(), pars.data(),
                                                             sizes.data(), j);
          if (!expect(r, KVR_RES_OK, "appendconeseq")) break;
          // s moves on by the size of each cone: from j = 4 with sizes {2, 1} the cones get the
          // members {4, 5} and {6}.
          for (int32_t c = 0, s = j; c < num; s += sizes[c], ++c) {
            Cone cone{ct, 0.5, {}};
            for (int32_t q = 0; q < sizes[c]; ++q) cone.mem.push_back(s + q);
            m.cones.push_back(cone);
          }
        } else if (!m.cones.empty()) {
          const int32_t k = pick(static_cast<int32_t>(m.cones.size()));
          // The new definition mixes a random part of the old members, reordered, with some free
          // variables. Old members left out become free again as soon as the model takes the new
          // list.
          std::vector<int32_t> mem = m.cones[k].mem;
          std::shuffle(mem.begin(), mem.end(), rng);
          mem.resize(pick(static_cast<int32_t>(mem.size()) + 1));
          for (int32_t j : freevars)
            if (pick(3) == 0) mem.push_back(j);
          if (ct == KVR_CT_QUAD && mem.empty()) break;
          KVRrescode_enum want = KVR_RES_OK;
          // A member of another cone.
          if (bad)
            for (size_t o = 0; o < m.cones.size(); ++o)
              if (static_cast<int32_t>(o) != k && !m.cones[o].mem.empty()) {
                // If no other cone has a member, nothing is added and the call must succeed.
                mem.push_back(m.cones[o].mem[0]);
                want = KVR_RES_ERR_CONE_OVERLAP;
                break;
              }
          if (expect(KVR_putcone(t, k, ct, 0.0, static_cast<int32_t>(mem.size()), mem.data()), want,
                     "putcone"))
            m.cones[k] = {ct, 0.0, mem};
        }
        break;
      }
      case 20: {  // capacities of the pools
        int64_t n = -1;
        ASSERT_EQ(KVR_getnumanz64(t, &n), KVR_RES_OK);
        if (nc || nv) {
          ASSERT_EQ(KVR_putmaxnumanz(t, n + pick(5)), KVR_RES_OK);
        }
        // The objective and all constraints share one limit for quadratic terms, so their counts
        // are added together.
        int64_t live = static_cast<int64_t>(m.qobj.size());
        for (auto &q : m.qcon) live += static_cast<int64_t>(q.size());
        ASSERT_EQ(KVR_putmaxnumqnz(t, live + pick(5)), KVR_RES_OK);
        // A limit one below the number of stored terms must be refused, not met by dropping terms.
        if (live > 0) {
          ASSERT_EQ(KVR_putmaxnumqnz(t, live - 1), KVR_RES_ERR_MAXNUMQNZ);
        }
        break;
      }
      case 21:  // removals of constraints or variables
      case 22: {
        const bool var = pick(2) == 1;
        const int32_t n = var ? nv : nc;
        // Removals give way to appends while the problem is small.
        if (n == 0 || (n < 8 && pick(3))) break;
        // Now and then the last item alone, which takes the short path.
        std::vector<int32_t> gone = pick(4) == 0 ? std::vector<int32_t>{n - 1}
                                                 : distinct(n, 1 + pick(std::min(n, 3)));
        KVRrescode_enum want = KVR_RES_OK;
        // A repetition needs two indices to start with, because a list of one is kept as it is.
        if (bad == 1 && gone.size() > 1) {
          gone.push_back(gone[0]);
          want = KVR_RES_ERR_NON_UNIQUE_ARRAY;
        } else if (bad == 2) {
          gone.push_back(n + pick(3));
          want = KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE;
        }
        // The list is checked in order before repetitions are looked for.
        if (var)
          for (int32_t j : gone) {
            // An index out of range ends the scan, since it is the first fault met. A
            // cone-breaking variable ahead of it wins instead: for {3, n} with 3 at the head of a
            // quadratic cone, the expected code is the one for the cone. That code also takes
            // precedence over a repetition.
            if (j >= n) break;
            if (m.conebreaks(j)) {
              want = KVR_RES_ERR_REMOVE_CONE_VARIABLE;
              break;
            }
          }
        const int32_t num = static_cast<int32_t>(gone.size());
        // Comes last because it overrides all the others: with n = 2 the list {1, 0, 1} is refused
        // for its length before its contents matter.
        if (num > n) want = KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE;
        if (!expect((var ? KVR_removevars : KVR_removecons)(t, num, gone.data()), want,
                    var ? "removevars" : "removecons"))
          break;
        var ? m.removevars(gone) : m.removecons(gone);
        removals += 1;
        break;
      }
      case 23: {  // removal of cones
        const int32_t n = static_cast<int32_t>(m.cones.size());
        if (n == 0) break;
        std::vector<int32_t> gone = distinct(n, 1 + pick(std::min(n, 2)));
        KVRrescode_enum want = KVR_RES_OK;
        if (bad == 1 && gone.size() > 1) {
          gone.push_back(gone[0]);
          want = KVR_RES_ERR_NON_UNIQUE_ARRAY;
        } else if (bad == 2) {
          // n is the smallest index past the last cone.
          gone.push_back(n);
          want = KVR_RES_ERR_CONE_INDEX;
        }
        if (!expect(KVR_removecones(t, static_cast<int32_t>(gone.size()), gone.data()), want,
                    "removecones"))
          break;
        // The remaining cones move up in their old order. The variables of a removed cone need no
        // update, as incone() finds them free once the cone is gone.
        std::vector<int32_t> to = Model::renumbering(n, gone);
        Model::keep(m.cones, to);
        removals += 1;
        break;
      }
      default:
        break;
    }
  }
};

int32_t KVR_CALL quietresponse(void *h, KVRrescode_enum code, const char *) {
  // h is the address of the driver's errors vector. Codes below 1000 are passed over, so they
  // don't count towards the number of refusals the test asks for.
  if (code >= 1000) static_cast<std::vector<KVRrescode_enum> *>(h)->push_back(code);
  return 0;
}

TEST(TaskDataModel, RandomSequencesOfEveryPutFormMatchTheModel) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    // Each seed gets a new task and an empty model. The driver stays in place while the task
    // exists, because the task is given a pointer to its errors member.
    Driver d(seed);
    ASSERT_EQ(KVR_makeemptytask(env, &d.t), KVR_RES_OK);
    KVR_putresponsefunc(d.t, quietresponse, &d.errors);
    size_t most[3] = {0, 0, 0};
    for (int32_t s = 0; s < 600; ++s) {
      d.step();
      // Runs after refused and skipped steps too, which is how a refusal that changed something
      // would be found.
      compare(d.t, d.m);
      most[0] = std::max(most[0], d.m.a.size());
      most[1] = std::max(most[1], d.m.qobj.size());
      most[2] = std::max(most[2], d.m.cones.size());
      // A failed ASSERT in step() or compare() leaves just that function, so the loop has to look
      // for failures itself. The seed and step added here are what is needed to repeat the case.
      if (testing::Test::HasFailure()) {
        ADD_FAILURE() << "seed " << seed << " step " << s;
        break;
      }
    }
    // The sequences reach sizable problems and meet refused input.
    EXPECT_GT(most[0], 15u);
    EXPECT_GT(most[1], 3u);
    EXPECT_GT(most[2], 1u);
    EXPECT_GT(d.errors.size(), 10u);
    EXPECT_GT(d.removals, 10);
    // The task goes before the environment it was made from, and while the vector its callback
    // writes to still exists.
    EXPECT_EQ(KVR_deletetask(&d.t), KVR_RES_OK);
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
}

}  // namespace kovradatmodel_test
