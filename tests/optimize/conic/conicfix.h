// Hand-built reformulation records for the tests of the conic reformulation:
// a small problem of variables, affine rows and cones, made into a working
// record; readers of the change records; evaluation of rows and cones at a
// point; and a sweep that makes each allocation of a step fail in turn.
#ifndef KOVRA_TESTS_OPTIMIZE_CONIC_CONICFIX_H
#define KOVRA_TESTS_OPTIMIZE_CONIC_CONICFIX_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "cpub/memman.h"
#include "cpub/stkrec.h"
#include "math/kosm.h"
#include "optimize/afcoco.h"
#include "optimize/conic/canonical.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicref.h"
#include "presolve/cones.h"
#include "presolve/env.h"

namespace conicfix {

// A test fills a Problem through its small adders and gets it back either as raw input arrays or
// as a working record, which a Ref frees at the end of the scope. Once the code under test has
// run, the readers copy changes, cones and rows out of the record, to be compared with plain
// vectors or with Bytes built by hand. The membership checks evaluate each member row through
// value() before testing the cone. For failing allocations, oomsweep() compares Counts taken
// before and after the step.
constexpr double kInf = 1e30;

// A value counts only where its flag is set; bits() writes minus or plus kInf for an unflagged
// side. The fx flag does not imply the other two, so fixed() sets all three and stores the value
// on both sides.
struct Bound {
  bool lo = false, up = false, fx = false;
  double l = 0, u = 0;
};
inline Bound freebound() { return {}; }
inline Bound lower(double l) { return {true, false, false, l, 0}; }
inline Bound upper(double u) { return {false, true, false, 0, u}; }
inline Bound box(double l, double u) { return {true, true, false, l, u}; }
inline Bound fixed(double v) { return {true, true, true, v, v}; }

using Terms = std::vector<std::pair<int32_t, double>>;

// The problem; it owns the input arrays, so it must outlive the record.
struct Problem {
  std::vector<Bound> vars, cons;
  // Grows in step with rowconst: entry r of both makes up affine row r, and the members of a cone
  // are such row numbers.
  std::vector<Terms> rowterms;
  std::vector<double> rowconst;
  struct Cone {
    uint32_t ct;
    std::vector<int64_t> members;
    std::vector<double> weights;
    // The bound that incone() compares the row value with for CONE_UPPER and CONE_LOWER; its other
    // cases do not read it.
    double val;
  };
  std::vector<Cone> cones;
  std::vector<int32_t> bardims;
  // Objective and constraint matrix; costs missing at the end are 0.
  std::vector<double> cost, concost;
  double cfix = 0;
  std::vector<Terms> arows;  // per constraint: (variable, coefficient)
  // Semidefinite data per bar variable: lower-triangle entries (r >= c) of the
  // objective matrix and of the matrix in each constraint.
  struct BarEntry {
    int32_t r, c;
    double v;
  };
  using BarMatrix = std::vector<BarEntry>;
  std::vector<BarMatrix> barobj;
  // Indexed by bar variable; each pair is a constraint number and that constraint's matrix. The
  // number must be below cons.size() when the arrays are built, because the constraint store gets
  // one column per constraint.
  std::vector<std::vector<std::pair<int32_t, BarMatrix>>> barcon;

  // Adds an empty objective matrix and an empty constraint list along with the dimension, so a
  // test can assign barobj[j] and barcon[j] right after the call.
  int32_t bar(int32_t d) {
    bardims.push_back(d);
    barobj.emplace_back();
    barcon.emplace_back();
    return static_cast<int32_t>(bardims.size()) - 1;
  }
  // Constraint i with bound b and terms t.
  int32_t con(Bound b, Terms t = {}) {
    cons.push_back(b);
    // Sizing by cons keeps arows[i] paired with cons[i] even if an earlier constraint was put into
    // cons directly; such a constraint gets an empty row.
    arows.resize(cons.size());
    arows.back() = std::move(t);
    return static_cast<int32_t>(cons.size()) - 1;
  }

  int32_t var(Bound b) {
    vars.push_back(b);
    return static_cast<int32_t>(vars.size()) - 1;
  }
  int64_t row(Terms t, double g = 0) {
    rowterms.push_back(std::move(t));
    rowconst.push_back(g);
    return static_cast<int64_t>(rowterms.size()) - 1;
  }
  // A row holding variable j alone.
  int64_t unit(int32_t j) { return row({{j, 1.0}}); }
  int64_t constant(double g) { return row({}, g); }
  int32_t cone(uint32_t ct, std::vector<int64_t> members, std::vector<double> weights = {},
               double val = 0) {
    cones.push_back({ct, std::move(members), std::move(weights), val});
    return static_cast<int32_t>(cones.size()) - 1;
  }

  // The input arrays, rebuilt from the problem.
  const conic_input *input() {
    // Rebuilding on each call picks up fields set directly, such as concost or cfix. The pointer
    // returned, and the arrays behind it, hold only until the next input() or make() or a change
    // to the problem.
    build();
    return &in;
  }

  // The working record over these arrays (fails the test when out of memory).
  conicref *make(prtest::Env &env) {
    build();
    conicref *ref = conic_createref(env.sys, env.buf, env.menv);
    // This expectation records a failure without returning, so the pointer is tested again before
    // the copy and a null record can reach the caller.
    EXPECT_NE(ref, nullptr);
    if (ref && conic_makecopy(ref, &in) != 0) {
      ADD_FAILURE() << "working copy";
      conic_free(&ref);
    }
    return ref;
  }

 private:
  static void bits(const std::vector<Bound> &b, std::vector<uint32_t> *out, std::vector<double> *l,
                   std::vector<double> *u) {
    // Three bits per entry, rounded up with room to spare: 11 entries need 33 bits, thus two
    // words, and get 11 * 3 / 32 + 2 = 3. An empty list still gets two words.
    out->assign(b.size() * 3 / 32 + 2, 0);
    l->clear();
    u->clear();
    for (size_t i = 0; i < b.size(); ++i) {
      if (b[i].lo) bitvec_setbit(out->data(), 3 * i);
      if (b[i].up) bitvec_setbit(out->data(), 3 * i + 1);
      if (b[i].fx) bitvec_setbit(out->data(), 3 * i + 2);
      l->push_back(b[i].lo ? b[i].l : -kInf);
      u->push_back(b[i].up ? b[i].u : kInf);
    }
  }

  void build() {
    bits(vars, &varbits_, &blx_, &bux_);
    bits(cons, &conbits_, &blc_, &buc_);
    cx_.assign(vars.size(), 0.0);
    cc_.assign(cons.size(), 0.0);
    // Only the common length is copied: a short cost list leaves zeros at the end, and costs
    // beyond the last variable are dropped.
    std::copy(cost.begin(), cost.begin() + std::min(cost.size(), vars.size()), cx_.begin());
    std::copy(concost.begin(), concost.begin() + std::min(concost.size(), cons.size()), cc_.begin());
    // A by columns, from the rows.
    acolnz_.assign(vars.size(), 0);
    for (size_t i = 0; i < arows.size() && i < cons.size(); ++i)
      for (auto [j, a] : arows[i]) ++acolnz_[j];
    // Column starts are running sums of the counts. With rows {x0} and {x0, x1} the counts are 2
    // and 1 and the starts 0, 2 and 3, the last being the total number of entries.
    acolbeg_.assign(vars.size() + 1, 0);
    for (size_t j = 0; j < vars.size(); ++j) acolbeg_[j + 1] = acolbeg_[j] + acolnz_[j];
    arowidx_.assign(acolbeg_.back(), 0);
    aval_.assign(acolbeg_.back(), 0.0);
    // The next free position of each column. Rows are visited in order, so row numbers never
    // decrease within a column; a variable repeated in a row keeps its separate entries.
    std::vector<int64_t> fill(acolbeg_.begin(), acolbeg_.end() - 1);
    for (size_t i = 0; i < arows.size() && i < cons.size(); ++i)
      for (auto [j, a] : arows[i]) {
        arowidx_[fill[j]] = static_cast<int32_t>(i);
        // The position advances only with this second write, so that the row number and the value
        // land in the same place.
        aval_[fill[j]++] = a;
      }
    barobj.resize(bardims.size());
    barcon.resize(bardims.size());
    // Built after the two resizes above, since the constructor reads barobj and barcon for every
    // dimension. Shared ownership keeps Problem copyable although the stores are not; a copy
    // shares them until its own next build.
    bars_ = bardims.empty() ? nullptr : std::make_shared<BarStores>(*this);
    frownz_.clear();
    frowbeg_.clear();
    fcolidx_.clear();
    fval_.clear();
    for (const Terms &t : rowterms) {
      frowbeg_.push_back(static_cast<int64_t>(fcolidx_.size()));
      frownz_.push_back(static_cast<int32_t>(t.size()));
      for (auto [j, a] : t) {
        fcolidx_.push_back(j);
        fval_.push_back(a);
      }
    }
    conerec_.clear();
    mem_.clear();
    for (Cone &c : cones) {
      // The start is taken from mem_ before the members are appended. Cones with 3 and 2 members
      // therefore start at 0 and 3. The weights are not copied: the record points into the
      // Problem's own cone.
      conerec_.push_back(conic_cone{c.ct, static_cast<int32_t>(c.members.size()),
                                    static_cast<int64_t>(mem_.size()),
                                    static_cast<int32_t>(c.weights.size()),
                                    c.weights.empty() ? nullptr : c.weights.data(), c.val});
      mem_.insert(mem_.end(), c.members.begin(), c.members.end());
    }
    in = conic_input{};
    in.numcon = static_cast<int32_t>(cons.size());
    in.numvar = static_cast<int32_t>(vars.size());
    in.numbarvar = static_cast<int32_t>(bardims.size());
    in.bardim = bardims.data();
    in.cfix = cfix;
    in.acolbeg = acolbeg_.data();
    in.acolnz = acolnz_.data();
    in.arowidx = arowidx_.data();
    in.aval = aval_.data();
    in.barc = bars_ ? bars_->barc : nullptr;
    in.bara = bars_ ? bars_->bara : nullptr;
    in.numcone = static_cast<int32_t>(cones.size());
    in.cc = cc_.data();
    in.cx = cx_.data();
    in.conbits = conbits_.data();
    in.blc = blc_.data();
    in.buc = buc_.data();
    in.varbits = varbits_.data();
    in.blx = blx_.data();
    in.bux = bux_.data();
    in.cone = conerec_.data();
    in.mem = mem_.data();
    in.numafe = static_cast<int64_t>(rowterms.size());
    in.frowbeg = frowbeg_.data();
    in.frownz = frownz_.data();
    in.fcolidx = fcolidx_.data();
    in.fval = fval_.data();
    in.g = rowconst.data();
  }

  // The two block stores, on a system context of their own so that they
  // outlive every test environment and count in none.
  struct BarStores {
    sysenv *sys = nullptr;
    kosm *barc = nullptr, *bara = nullptr;
    explicit BarStores(const Problem &p) {
      sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
      const int32_t n = static_cast<int32_t>(p.bardims.size());
      // Blocks (cb, ab) and entries (cn, an) are totalled first because both stores are created
      // with these sizes. The counting must match the filling below: an empty objective matrix
      // counts as no block, while each constraint pair counts as one.
      int64_t cb = 0, cn = 0, ab = 0, an = 0;
      for (int32_t j = 0; j < n; ++j) {
        cb += !p.barobj[j].empty();
        cn += static_cast<int64_t>(p.barobj[j].size());
        for (const auto &[i, m] : p.barcon[j]) {
          ++ab;
          an += static_cast<int64_t>(m.size());
        }
      }
      barc = kosm_create(sys, nullptr, 1, n, cb, cn, 0, 0);
      bara = kosm_create(sys, nullptr, static_cast<int32_t>(p.cons.size()), n, ab, an, 0, 0);
      kosm_addcols(barc, 1);
      kosm_addcols(bara, static_cast<int32_t>(p.cons.size()));
      auto put = [](kosm *a, int32_t col, const BarMatrix &m) {
        std::vector<int32_t> r, c;
        std::vector<double> v;
        for (const BarEntry &e : m) {
          r.push_back(e.r);
          c.push_back(e.c);
          v.push_back(e.v);
        }
        kosm_appendblock(a, col, static_cast<int64_t>(m.size()), r.data(), c.data(), v.data());
      };
      for (int32_t j = 0; j < n; ++j) {
        // A row is begun and ended for every bar variable, even one without blocks, so that row j
        // of both stores stays bar variable j.
        kosm_beginrow(barc, p.bardims[j]);
        if (!p.barobj[j].empty()) put(barc, 0, p.barobj[j]);
        kosm_endrow(barc);
        kosm_beginrow(bara, p.bardims[j]);
        for (const auto &[i, m] : p.barcon[j]) put(bara, i, m);
        kosm_endrow(bara);
      }
    }
    // The stores go before the context they were created on.
    ~BarStores() {
      kosm_free(&barc);
      kosm_free(&bara);
      sysenv_destroy(&sys);
    }
    // A copy would free the same stores and context a second time.
    BarStores(const BarStores &) = delete;
    BarStores &operator=(const BarStores &) = delete;
  };

  // Holds pointers into the vectors below and into bardims, rowconst and the cone weights. In a
  // copied Problem they still refer to the source until build() runs again, which both input() and
  // make() see to.
  conic_input in;
  std::shared_ptr<BarStores> bars_;
  std::vector<int32_t> acolnz_, arowidx_;
  std::vector<int64_t> acolbeg_;
  std::vector<double> aval_;
  std::vector<uint32_t> varbits_, conbits_;
  std::vector<double> blx_, bux_, blc_, buc_, cx_, cc_;
  std::vector<int32_t> frownz_, fcolidx_;
  std::vector<int64_t> frowbeg_, mem_;
  std::vector<double> fval_;
  std::vector<conic_cone> conerec_;
};

// Owns a record for the length of a test.
struct Ref {
  // Sole owner of the record. Declare it after the Env and the Problem, so that it is destroyed
  // first, while the context and the input arrays still exist.
  conicref *p;
  explicit Ref(conicref *r) : p(r) {}
  ~Ref() { conic_free(&p); }
  conicref *operator->() const { return p; }
  operator conicref *() const { return p; }
};

// Byte records, built field by field.
struct Bytes {
  std::vector<uint8_t> b;
  template <typename T>
  Bytes &put(T v) {
    // Fields are laid end to end in the machine's byte order with no padding, so an i32, i32, f64,
    // f64 record is 24 bytes. Choose the width to match the field, since the comparison is by
    // bytes.
    uint8_t raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    b.insert(b.end(), raw, raw + sizeof v);
    return *this;
  }
  Bytes &i32(int32_t v) { return put(v); }
  Bytes &f64(double v) { return put(v); }
  Bytes &u8(uint8_t v) { return put(v); }
};

inline uint64_t numrecords(const conicref *ref) { return stkrec_count(ref->changes); }

inline std::vector<uint8_t> record(const conicref *ref, uint64_t i) {
  stkrec *s = ref->changes;
  stkrec_open(s, i);
  // The length is read from the stack itself once record i is open, so the record must be opened
  // before the buffer is sized and closed after the copy.
  std::vector<uint8_t> out(s->openlen);
  stkrec_get(s, out.size(), out.data());
  stkrec_close(s);
  return out;
}

inline std::vector<int32_t> kinds(const conicref *ref) {
  std::vector<int32_t> out;
  for (uint64_t i = 0; i < numrecords(ref); ++i) {
    const std::vector<uint8_t> r = record(ref, i);
    int32_t k;
    // Each record starts with its kind as a 32-bit integer. The list runs from record 0 upwards,
    // so tests can check the order of the changes as well as their kinds.
    std::memcpy(&k, r.data(), 4);
    out.push_back(k);
  }
  return out;
}

inline std::vector<int64_t> members(const conicref *ref, int32_t k) {
  const int64_t *m = conic_getmem(ref, k);
  return std::vector<int64_t>(m, m + conic_getcone(ref, k)->dim);
}

inline std::vector<double> weights(const conicref *ref, int32_t k) {
  const conic_cone *c = conic_getcone(ref, k);
  // A cone without weights gives an empty vector, even with a null par.
  return std::vector<double>(c->par, c->par + c->npar);
}

// Row r as (terms, constant).
inline std::pair<Terms, double> rowof(const conicref *ref, int64_t r) {
  const conic_rowview v = conic_getrow(ref, r);
  Terms t;
  for (int32_t i = 0; i < v.nz; ++i) t.push_back({v.idx[i], v.val[i]});
  return {t, v.g};
}

inline double value(const conicref *ref, int64_t r, const std::vector<double> &x) {
  const conic_rowview v = conic_getrow(ref, r);
  // The sum starts from the row's constant: x0 - 2 x1 + 1 at (3, 1) gives 1 + 3 - 2 = 2. The point
  // must have an entry for every variable the row names.
  double s = v.g;
  for (int32_t i = 0; i < v.nz; ++i) s += v.val[i] * x[v.idx[i]];
  return s;
}

inline uint32_t acctype(uint32_t ct) {
  // Indexed by the cone type itself, so the order must follow the CONE_ numbering; entry 0 only
  // fills the gap. The one-member types with a bound have no entry here and are handled by
  // incone() before it calls this.
  static const uint32_t map[] = {0,
                                 AFCOCO_TYPE_QUAD,
                                 AFCOCO_TYPE_RQUAD,
                                 AFCOCO_TYPE_PEXP,
                                 AFCOCO_TYPE_DEXP,
                                 AFCOCO_TYPE_PPOW,
                                 AFCOCO_TYPE_DPOW,
                                 AFCOCO_TYPE_PGM,
                                 AFCOCO_TYPE_DGM,
                                 AFCOCO_TYPE_INFNORM,
                                 AFCOCO_TYPE_ONENORM,
                                 AFCOCO_TYPE_ZERO,
                                 AFCOCO_TYPE_FREE};
  return map[ct];
}

// Whether the member values of cone k at x lie in it (tol > 0 widens the cone,
// tol < 0 narrows it).
inline bool incone(const conicref *ref, int32_t k, const std::vector<double> &x, double tol) {
  const conic_cone *c = conic_getcone(ref, k);
  std::vector<double> v;
  for (int64_t r : members(ref, k)) v.push_back(value(ref, r, x));
  switch (c->ct) {
    // The constant is already part of v[0], so the row x0 - 1 with bound 2 allows x0 up to 3, plus
    // tol.
    case CONE_UPPER: return v[0] <= c->val + tol;
    case CONE_LOWER: return v[0] >= c->val - tol;
    // With a negative tol this is false at every point, as the zero cone has no interior.
    case CONE_ZERO: return std::fabs(v[0]) <= tol;
    default:
      return prtest::in_cone(acctype(c->ct), v,
                             c->npar ? std::vector<double>(c->par, c->par + c->npar)
                                     : std::vector<double>{},
                             tol);
  }
}

// Whether x satisfies the record's variable bounds.
inline bool inbounds(const conicref *ref, const std::vector<double> &x, double tol) {
  // Only the first x.size() variables are checked, so a shorter point tests a leading part of the
  // record; it must not be longer than numvar.
  for (int32_t j = 0; j < static_cast<int32_t>(x.size()); ++j) {
    if (conic_bit(ref->varbits, j, CONIC_LO) && x[j] < ref->blx[j] - tol) return false;
    if (conic_bit(ref->varbits, j, CONIC_UP) && x[j] > ref->bux[j] + tol) return false;
  }
  return true;
}

// The counts a failed change must leave as they were.
struct Counts {
  int32_t numvar, numcone;
  int64_t numafe, nummem, numaddfnz, numaij;
  uint64_t records;
  // A copy of the coneoff words, so that a bit changed while every count stays the same is still
  // noticed.
  std::vector<uint32_t> off;
  bool operator==(const Counts &) const = default;
};
inline Counts counts(const conicref *ref) {
  return {ref->numvar, ref->numcone, ref->numafe, ref->nummem, ref->numaddfnz, ref->numaij,
          numrecords(ref),
          std::vector<uint32_t>(ref->coneoff, ref->coneoff + bitvec_words(ref->numcone))};
}

// Builds a record with `build`, then lets allocation number n of `step` fail,
// n = 0, 1, ..., until the step succeeds. A step answering 1 must leave the
// counts and the change records as they were. Returns the number of failures.
inline int oomsweep(const std::function<conicref *(prtest::Env &)> &build,
                    const std::function<int32_t(conicref *)> &step) {
  int failures = 0;
  // Each round starts from a fresh environment and record, so no failure builds on the state left
  // by an earlier one. A step that still fails at n = 199 fails the test.
  for (int64_t n = 0; n < 200; ++n) {
    prtest::Env env;
    conicref *ref = build(env);
    const Counts before = counts(ref);
    // The limit is relative to the allocations that the build already made: with the serial at 40
    // and n = 2 it is 42.
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    const int32_t res = step(ref);
    // Lifted at once, so that the limit touches nothing but the step.
    env.sys->memman->maxallocs = -1;
    if (res == 0) {
      conic_free(&ref);
      return failures;
    }
    EXPECT_EQ(res, 1);
    EXPECT_TRUE(counts(ref) == before) << "allocation " << n;
    ++failures;
    conic_free(&ref);
  }
  ADD_FAILURE() << "the step never succeeded";
  return failures;
}

// Bound slots of each column: the slot of its lower and of its upper bound, or -1.
struct Slots {
  std::vector<int32_t> low, up;
};
// Columns come in order: numlin1 with a lower bound only, numlin2 with both bounds, then the
// cones. A column with both bounds has two neighbouring slots, lower first. Columns that no loop
// reaches keep -1.
inline Slots slotsof(const canonical *can) {
  Slots s{std::vector<int32_t>(can->numcol, -1), std::vector<int32_t>(can->numcol, -1)};
  for (int32_t i = 0; i < can->numlin1; ++i) s.low[i] = can->colslot[i];
  for (int32_t i = can->numlin1; i < can->numlin1 + can->numlin2; ++i) {
    s.low[i] = can->colslot[i];
    s.up[i] = can->colslot[i] + 1;
  }
  // Cones are stored kind by kind, and kindnum tells how many there are of each, from kind 1.
  // Kinds without cones are skipped: with counts 0 and 2, the first cone moves kind to 2 and
  // leaves one more to come.
  int32_t kind = 0, left = 0;
  for (int32_t k = 0; k < can->numcone; ++k) {
    while (left == 0) left = can->kindnum[++kind];
    --left;
    const int32_t *lo = can->conelo, *up = can->coneup, *box = can->conebox, *fix = can->conefix;
    if (kind == CONIC_KIND_PEXP || kind == CONIC_KIND_PPOW) {
      // These cones reach their columns through conelist, grouped as fixed, both bounds, lower
      // only, upper only. The pointer first skips the fixed ones and then runs on through the
      // three loops, so their order matters. Only the first of the cone's two counts is used.
      const int32_t *e = can->conelist + can->conelistbeg[k] + fix[2 * k];
      for (int32_t n = 0; n < box[2 * k]; ++n, ++e) s.low[*e] = can->colslot[*e], s.up[*e] = can->colslot[*e] + 1;
      for (int32_t n = 0; n < lo[2 * k]; ++n, ++e) s.low[*e] = can->colslot[*e];
      for (int32_t n = 0; n < up[2 * k]; ++n, ++e) s.up[*e] = can->colslot[*e];
      continue;
    }
    for (int32_t part = 0; part < 2; ++part) {
      // Other cones hold consecutive columns: a head of two for CONIC_KIND_RQUAD and one
      // otherwise, then the tail. In the head the fixed columns come first and are skipped. A
      // rotated cone at column 10 with one fixed head column starts at 11 for part 0 and at 12 for
      // part 1.
      int32_t p = can->conebeg[k] + (part == 0 ? fix[2 * k] : kind == CONIC_KIND_RQUAD ? 2 : 1);
      // Here the lower-only columns precede those with both bounds, the reverse of the listed
      // cones above.
      for (int32_t n = 0; n < lo[2 * k + part]; ++n, ++p) s.low[p] = can->colslot[p];
      for (int32_t n = 0; n < box[2 * k + part]; ++n, ++p) s.low[p] = can->colslot[p], s.up[p] = can->colslot[p] + 1;
    }
  }
  return s;
}

// A random conic problem: variables of every bound pattern, rows of every
// bound kind, cones of every type over unit rows, scaled single variables,
// rows of two variables and constants, and small semidefinite variables.
inline Problem randomproblem(std::mt19937 &gen) {
  std::uniform_real_distribution<double> U(-2, 2);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
  Problem p;
  const int n = 2 + pick(10);
  for (int j = 0; j < n; ++j) {
    // Since b is never below a, no drawn pair of bounds crosses. Nothing else makes the problem
    // feasible, so callers must be ready for any status.
    const double a = U(gen), b = a + std::fabs(U(gen));
    const Bound bd[] = {freebound(), lower(a), upper(b), box(a, b), fixed(a), lower(0)};
    p.var(bd[pick(6)]);
    p.cost.push_back(pick(2) ? U(gen) : 0);
  }
  const int m = pick(4);
  for (int i = 0; i < m; ++i) {
    Terms t;
    for (int j = 0; j < n; ++j)
      if (pick(3) == 0) t.push_back({j, U(gen)});
    const double a = U(gen), b = a + std::fabs(U(gen));
    const Bound bd[] = {fixed(a), lower(a), upper(b), box(a, b), freebound()};
    const int k = pick(5);
    p.con(bd[k], t);
    // Index 4 is the free row, which is given no cost.
    p.concost.push_back(k < 4 && pick(2) ? U(gen) : 0);
  }
  auto row = [&]() -> int64_t {
    switch (pick(5)) {
      // A third of the constants are exactly 0.
      case 0: return p.constant(pick(3) ? U(gen) : 0.0);
      case 2: return p.row({{pick(n), pick(6) ? U(gen) : 0.0}}, U(gen));
      // The three variables are drawn independently, so one may occur more than once in the row,
      // and the first coefficient is 0 about one time in six.
      case 3: return p.row({{pick(n), pick(6) ? U(gen) : 0.0}, {pick(n), U(gen)}, {pick(n), U(gen)}}, U(gen));
      default: return p.unit(pick(n));
    }
  };
  const int nc = pick(9);
  for (int c = 0; c < nc; ++c) {
    // Types 1 to 12 are the ones acctype() can map.
    const uint32_t ct = 1 + pick(12);
    int d = 0;
    std::vector<double> w;
    switch (ct) {
      case CONE_QUAD: d = 1 + pick(6); break;
      case CONE_RQUAD: d = 2 + pick(3); break;
      case CONE_PEXP:
      case CONE_DEXP: d = 3; break;
      case CONE_PPOW:
      case CONE_DPOW: {
        const int nl = 1 + pick(5);
        d = nl + 1 + pick(2);
        // About a quarter of the raw weights are 1, so equal weights do turn up: {1, 1} becomes
        // {0.5, 0.5} after the division by the sum. The lower limit of 0.1 keeps each weight
        // positive.
        for (int i = 0; i < nl; ++i) w.push_back(pick(4) ? 0.1 + std::fabs(U(gen)) : 1.0);
        double s = 0;
        for (double v : w) s += v;
        for (double &v : w) v /= s;
        break;
      }
      case CONE_PGM:
      case CONE_DGM: d = 2 + pick(3); break;
      case CONE_PINF:
      case CONE_DINF: d = 1 + pick(6); break;
      // The remaining types take 0 to 2 members, so empty cones occur too.
      default: d = pick(3);
    }
    std::vector<int64_t> mem;
    for (int i = 0; i < d; ++i) mem.push_back(row());
    p.cone(ct, mem, w);
  }
  const int nb = pick(3);
  for (int b = 0; b < nb; ++b) {
    const int d = 1 + pick(3);
    const int32_t j = p.bar(d);
    // The lower left corner, which for dimension 1 is the single entry (0, 0). In that case the
    // constraint matrices below list (0, 0) twice.
    if (pick(2)) p.barobj[j] = {{d - 1, 0, U(gen)}};
    for (int i = 0; i < m; ++i)
      if (pick(2)) p.barcon[j].push_back({i, {{d - 1, 0, U(gen)}, {0, 0, U(gen)}}});
  }
  return p;
}

}  // namespace conicfix

#endif  // KOVRA_TESTS_OPTIMIZE_CONIC_CONICFIX_H
