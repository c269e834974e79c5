/*
 * Checks how the result of a reformulated conic problem is turned back into statuses, duals and
 * variable values of the input problem. Most tests build the reformulation by hand: they push
 * change records, append the cones or variables those records name, set the replaced input cones
 * off, allocate the result, fill it in and run the back-transformation. Records are undone from
 * the last pushed to the first, so a later record sees the raw result and an earlier one sees what
 * the later undo left. A table holds one small problem per kind of record, and separate tests
 * cover linear changes, semidefinite variables, ill-posed values, a certificate from the real
 * setup, failing allocations and aborts.
 */
#include "optimize/conic/conicback.h"

#include <gtest/gtest.h>

#include <kovra.h>

#include <cmath>
#include <functional>
#include <string>

#include "conicbtfix.h"
#include "conicfix.h"
#include "math/mathenv.h"
#include "optimize/conic/canonical.h"

namespace conicback_test {

using namespace conicfix;
using namespace conicbtfix;

// The number e, which scales the first dual of a dual exponential cone, and below it the square
// root of one half, which scales the heads when a rotated cone and a quadratic or power cone are
// exchanged.
const double kE = 2.718281828459045;
const double kR = 0.7071067811865475;

// A record built by hand: the problem's cones are the input cones; a case
// appends cones and variables, pushes records and sets the result of the
// reformulated problem, then runs the back-transformation.
struct Hand {
  prtest::Env &env;
  Problem &p;
  conicref *ref;
  // The record is made from the problem as it stands, so cones and rows must be in the problem
  // before a Hand is built. Hand owns the record and frees it through the environment's allocator,
  // so the environment has to outlive it.
  Hand(prtest::Env &e, Problem &pr) : env(e), p(pr), ref(pr.make(e)) {}
  ~Hand() { conic_free(&ref); }

  // Appends one cone over the given rows and returns its index. Input cones come first, so with
  // one input cone the first call returns 1, the number the records then use. The weights matter
  // only for the two power cones; the one-member kinds read just the first row.
  int32_t cone(uint32_t ct, std::vector<int64_t> rows, std::vector<double> w = {}) {
    // Room is reserved for exactly one cone and its members before the append. A failed
    // reservation is reported but does not stop the helper, because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(conic_reserve(ref, 1, static_cast<int64_t>(rows.size()), 0, 0), 0);
    const int32_t d = static_cast<int32_t>(rows.size());
    switch (ct) {
      case CONE_QUAD: return conic_appendquadratic(ref, d, rows.data());
      case CONE_RQUAD: return conic_appendrotatedquadratic(ref, d, rows.data());
      case CONE_PEXP: return conic_appendexp(ref, rows.data());
      case CONE_ZERO: return conic_appendzerocone(ref, rows[0]);
      case CONE_LOWER: return conic_appendlowercone(ref, rows[0], 0.0);
      case CONE_UPPER: return conic_appenduppercone(ref, rows[0], 0.0);
      default: {
        // The weights go into an array from the record's own environment, not into the local
        // vector, because the array is handed to the append and is not freed here.
        double *par = mathenv_allocdbl(ref->mathenv, "test", __LINE__, static_cast<int64_t>(w.size()));
        std::copy(w.begin(), w.end(), par);
        const int32_t nl = static_cast<int32_t>(w.size());
        return ct == CONE_DPOW ? conic_appenddualpower(ref, d, nl, par, rows.data())
                               : conic_appendprimalpower(ref, d, nl, par, rows.data());
      }
    }
  }
  // Appends a variable with no row entries and returns its index. The base problem has variables 0
  // to 3, so the first one added there is 4.
  int32_t var() {
    EXPECT_EQ(conic_reservevars(ref, 1, 0), 0);
    conic_appendvar(ref, 0, nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0);
    return ref->numvar - 1;
  }
  // Writes one change record onto the stack. The size given at the start is the field bytes plus
  // four, so a record with two int32 fields asks for 12 bytes; the bytes written afterwards have
  // to match it, and the end call is checked for that reason.
  void push(int32_t kind, const Bytes &fields) {
    conic_chg w;
    ASSERT_EQ(conic_chgbegin(ref, kind, 4 + fields.b.size(), &w), 0);
    for (uint8_t b : fields.b) conic_chgbyte(&w, b);
    ASSERT_EQ(conic_chgend(&w), 0);
  }
  // Shorthand for a record made only of int32 fields. Records that also hold doubles or single
  // bytes are put together with Bytes, because field order and width are the format.
  void ints(int32_t kind, std::vector<int32_t> v) {
    Bytes b;
    for (int32_t x : v) b.i32(x);
    push(kind, b);
  }
  // Makes the (zeroed) result; call after the last append.
  void result() {
    // The append helpers change the numbers of variables and cones, which the result has to cover;
    // values written before this call would be cleared by the next line.
    ASSERT_EQ(conic_allocresult(ref), 0);
    conic_clearsolution(ref);
  }
  // Gives cone k its status and its duals. Duals of all cones share one array, and the cone's
  // first position says where its part starts, so the length of d has to equal the cone's number
  // of members.
  void duals(int32_t k, std::vector<double> d, int32_t status = 8) {
    ref->statusconic[k] = status;
    std::copy(d.begin(), d.end(), ref->doty + conic_getcone(ref, k)->first);
  }
  Solution run() { return backtransform(ref); }
};

void expectnear(const std::vector<double> &got, const std::vector<double> &want, double tol = 1e-14) {
  // The sizes are compared with ASSERT so that a short result ends the check here instead of being
  // indexed past its end.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

// Three variables x0, x1, x2 with their unit rows 0, 1, 2, and f = 2 fixed
// with the rows 1.5 f (row 3) and 0.5 f (row 4).
Problem base() {
  // The rows on f matter because f is fixed: rows 3 and 4 are the constants 3 and 1, yet a dual on
  // them must still be passed to f's reduced cost. A dual z on row 3 changes slx - sux of f by
  // -1.5 z.
  Problem p;
  for (int32_t j = 0; j < 3; ++j) p.var(freebound());
  p.var(fixed(2));
  for (int32_t j = 0; j < 3; ++j) p.unit(j);
  p.row({{3, 1.5}});
  p.row({{3, 0.5}});
  return p;
}

// One entry of the undo table. The problem step runs before the record exists, the build step
// works on the record, and the check step sees both the record, for cone positions, and the
// solution.
struct Case {
  const char *name;
  std::function<void(Problem &)> problem;
  std::function<void(Hand &)> build;
  std::function<void(const Hand &, const Solution &)> check;
};

const std::vector<Case> &cases() {
  // Built once, on the first call. The number in each name is the record kind being undone.
  static const std::vector<Case> all = {
      {"remove cone (1)", [](Problem &p) { p.cone(CONE_QUAD, {0, 1, 2}); },
       [](Hand &h) {
         // No cone replaces this one, so there is nothing to read its dual from: the undo supplies
         // status 7 and zeros.
         h.ints(CHG_REMOVE_CONE, {0});
         conic_setoff(h.ref, 0);
         h.result();
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 7);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{0, 0, 0}));
       }},
      {"split zero cone (15)", [](Problem &p) { p.cone(CONE_ZEROVEC, {0, 1, 2, 3}); },
       [](Hand &h) {
         // The fields are the split cone and the first of its replacements. The other pieces
         // follow consecutively, so piece 1 + i gives the dual of member i.
         h.ints(CHG_SPLIT_ZERO, {0, 1});
         for (int64_t r = 0; r < 4; ++r) h.cone(CONE_ZERO, {r});
         conic_setoff(h.ref, 0);
         h.result();
         for (int32_t k = 1; k <= 4; ++k) h.duals(k, {static_cast<double>(k)});
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 8);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{1, 2, 3, 4}));
       }},
      {"drop free cone (16), satisfied cone (20)",
       [](Problem &p) {
         p.cone(CONE_FREE, {0, 1});
         p.cone(CONE_LOWER, {2});
       },
       [](Hand &h) {
         h.ints(CHG_REMOVE_FREE, {0});
         // A cone met by constants alone leaves no replacement either, so it gets the same status
         // 7 and a zero dual.
         h.ints(CHG_ZERO_ALL_FIXED, {1});
         conic_setoff(h.ref, 0);
         conic_setoff(h.ref, 1);
         h.result();
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 7);
         EXPECT_EQ(s.conestatus[1], 7);
         EXPECT_EQ(s.duals(h.ref, 1), std::vector<double>{0});
       }},
      {"normalized quadratic (2): permutation and scales", [](Problem &p) { p.cone(CONE_QUAD, {0, 1, 2}); },
       [](Hand &h) {
         Bytes b;
         // After the two cone numbers come the permutation 2, 0, 1 and the scales 1, 2, 0.5, both
         // in the order of the new cone. New dual i goes to member perm[i] times scale i: 4 * 1 to
         // member 2, 3 * 2 to member 0 and 2 * 0.5 to member 1, giving 6, 1, 4.
         b.i32(0).i32(1).i32(2).i32(0).i32(1).f64(1).f64(2).f64(0.5).i32(0).i32(0);
         h.push(CHG_NORMALIZE_QUADRATIC, b);
         h.cone(CONE_QUAD, {2, 0, 1});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {4, 3, 2}, 5);
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 5);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{6, 1, 4}));
       }},
      {"normalized quadratic (2): a moved constant 3 with z0 = -2", [](Problem &p) { p.cone(CONE_QUAD, {0, 3}); },
       [](Hand &h) {
         Bytes b;
         // The first of the two closing counts is 1 here, for the moved constant. Its row still
         // contains f, so the dual -2 must reach f: -1.5 * -2 = 3.
         b.i32(0).i32(1).i32(0).i32(1).f64(1).f64(1).i32(1).i32(0);
         h.push(CHG_NORMALIZE_QUADRATIC, b);
         h.cone(CONE_QUAD, {0, 3});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {2, -2});
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{2, -2}));
         // Row 3 is 1.5 f: f's reduced cost grows by 3.
         EXPECT_EQ(s.slx[3] - s.sux[3], 3);
       }},
      {"normalized quadratic (2): two zero members", [](Problem &p) { p.cone(CONE_QUAD, {0, 1, 2}); },
       [](Hand &h) {
         Bytes b;
         // The permutation still lists all three members although the new cone has only one. The
         // last two in it were dropped as zeros, have no dual to copy and get 0.
         b.i32(0).i32(1).i32(0).i32(1).i32(2).f64(1).f64(1).f64(1).i32(2).i32(2);
         h.push(CHG_NORMALIZE_QUADRATIC, b);
         h.cone(CONE_QUAD, {0});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {0.5});
       },
       [](const Hand &h, const Solution &s) { EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{0.5, 0, 0})); }},
      {"normalized rotated quadratic (3)", [](Problem &p) { p.cone(CONE_RQUAD, {0, 1, 2}); },
       [](Hand &h) {
         Bytes b;
         // Swaps the two heads and flips the sign of the tail. The new duals 1, 2, 3 land on
         // members 1, 0, 2 with scales 1, 1, -1, giving 2, 1, -3.
         b.i32(0).i32(1).i32(1).i32(0).i32(2).f64(1).f64(1).f64(-1).i32(0).i32(0);
         h.push(CHG_NORMALIZE_ROTATED_QUADRATIC, b);
         h.cone(CONE_RQUAD, {1, 0, 2});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {1, 2, 3});
       },
       [](const Hand &h, const Solution &s) { EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{2, 1, -3})); }},
      {"free variables in a quadratic cone (6), implied and satisfied cones (26, 22)",
       [](Problem &p) {
         p.cone(CONE_QUAD, {0, 1});
         p.cone(CONE_LOWER, {2});
       },
       [](Hand &h) {
         h.ints(CHG_REMOVE_REDUNDANT_CONE, {0});
         h.ints(CHG_LOWER_ALL_FIXED, {1});
         conic_setoff(h.ref, 0);
         conic_setoff(h.ref, 1);
         const int32_t t = h.var();
         // Names the first added variable and the cone that holds the free ones, which must be the
         // last cone when its record is undone. The undo removes that cone and keeps the values of
         // the input variables, here 1.5 and 0.25 for x1.
         h.ints(CHG_FREE_TO_QUADRATIC, {t, 2});
         h.cone(CONE_QUAD, {0, 1, 2});
         h.result();
         h.duals(2, {0, 0, 0});
         h.ref->xx[1] = 1.5;
         h.ref->slx[1] = 0.25;
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 7);
         EXPECT_EQ(s.conestatus[1], 7);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{0, 0}));
         EXPECT_EQ(s.xx[1], 1.5);
         EXPECT_EQ(s.slx[1], 0.25);
       }},
      {"rotated quadratic with a zero head (9), heads only (11), one lower head (12)",
       [](Problem &p) {
         p.cone(CONE_RQUAD, {0, 1, 2});
         p.cone(CONE_RQUAD, {0, 1, 2});
         p.cone(CONE_RQUAD, {3, 1, 2});
       },
       [](Hand &h) {
         for (int32_t k = 0; k < 3; ++k) conic_setoff(h.ref, k);
         // The middle field is the position of the head that is zero, so the dual of the new cone
         // belongs to the other head: 0.7 goes to member 1, not member 0.
         h.ints(CHG_ROTATED_QUADRATIC_ONE_HEAD, {0, 0, 3});
         h.cone(CONE_LOWER, {1});
         // Both heads became bounds of their own, in cones 4 and 5. Their duals return to members
         // 0 and 1, and the tail gets 0.
         h.ints(CHG_ROTATED_QUADRATIC_BOTH_HEADS, {1, 4});
         h.cone(CONE_LOWER, {0});
         h.cone(CONE_LOWER, {1});
         // Here the middle field is the head that received the bound, the opposite of the one-head
         // record above, so 0.6 goes to member 1 itself.
         h.ints(CHG_ROTATED_QUADRATIC_ONLY_ONE_LOWER, {2, 1, 6});
         h.cone(CONE_LOWER, {1});
         h.result();
         h.duals(3, {0.7}, 7);
         h.duals(4, {0.3}, 8);
         h.duals(5, {0.4});
         h.duals(6, {0.6}, 7);
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{0, 0.7, 0}));
         EXPECT_EQ(s.conestatus[0], 7);
         EXPECT_EQ(s.duals(h.ref, 1), (std::vector<double>{0.3, 0.4, 0}));
         EXPECT_EQ(s.conestatus[1], 8);
         EXPECT_EQ(s.duals(h.ref, 2), (std::vector<double>{0, 0.6, 0}));
       }},
      {"power with one left member (32), dual geometric mean (39)",
       [](Problem &p) {
         p.cone(CONE_PPOW, {0, 1, 2}, {1.0});
         p.cone(CONE_DGM, {0, 1, 2});
       },
       [](Hand &h) {
         // With a single left member of weight 1 the power cone is the quadratic cone over the
         // same rows, so status and duals are copied unchanged.
         h.ints(CHG_PRIMAL_POWER_TO_QUADRATIC, {0, 2});
         h.cone(CONE_QUAD, {0, 1, 2});
         // A dual geometric mean of two left members is a dual power cone with equal weights 0.5,
         // so its duals are copied too.
         h.ints(CHG_DUAL_GEO_MEAN_TO_DUAL_POW, {1, 3});
         h.cone(CONE_DPOW, {0, 1, 2}, {0.5, 0.5});
         conic_setoff(h.ref, 0);
         conic_setoff(h.ref, 1);
         h.result();
         h.duals(2, {3, 1, 2}, 1);
         h.duals(3, {4, 5, 6});
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 1);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{3, 1, 2}));
         EXPECT_EQ(s.duals(h.ref, 1), (std::vector<double>{4, 5, 6}));
       }},
      {"head given a lower bound (4): the dual divided by the coefficient",
       [](Problem &p) { p.cone(CONE_QUAD, {p.row({{0, 2.0}}, 1), 1}); },
       [](Hand &h) {
         Bytes b;
         // The row is 2 x0 + 1, so a nonnegative head means x0 >= -0.5: the fields hold the cone,
         // the member, the variable, the coefficient 2 and that bound. The cone stays in force,
         // and the undo moves the bound's dual into it: 1 + 0.7 / 2 = 1.35. As the input variable
         // has no such bound, its dual becomes 0 and its key changes.
         b.i32(0).i32(0).i32(0).f64(2).f64(-0.5);
         h.push(CHG_ADD_LOWER, b);
         h.result();
         h.duals(0, {1, 0.5});
         h.ref->skx[0] = KVR_SK_LOW;
         h.ref->slx[0] = 0.7;
       },
       [](const Hand &h, const Solution &s) {
         expectnear(s.duals(h.ref, 0), {1.35, 0.5});
         EXPECT_EQ(s.skx[0], KVR_SK_SUPBAS);
         EXPECT_EQ(s.slx[0], 0);
       }},
      {"rotated to quadratic (5)", [](Problem &p) { p.cone(CONE_RQUAD, {3, 4, 2}); },
       [](Hand &h) {
         // The new cone is ordered as head, tail, second head part. The rotated heads are the sum
         // and the difference of its first and last duals times kR: (3 + 1) kR and (3 - 1) kR,
         // while 5 stays with the tail.
         h.ints(CHG_ROTATED_QUADRATIC_TO_QUADRATIC, {0, 1});
         h.cone(CONE_QUAD, {0, 2, 1});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {3, 5, 1});
       },
       [](const Hand &h, const Solution &s) {
         expectnear(s.duals(h.ref, 0), {4 * kR, 2 * kR, 5});
         // The constant heads 1.5 f and 0.5 f pass their duals on to f.
         EXPECT_NEAR(s.slx[3] - s.sux[3], -1.5 * 4 * kR - 0.5 * 2 * kR, 1e-14);
       }},
      {"quadratic with its head only (7)", [](Problem &p) { p.cone(CONE_QUAD, {0, 1, 2}); },
       [](Hand &h) {
         // Only the head was left as a bound, so its dual and status return to the head and the
         // dropped tail gets zeros.
         h.ints(CHG_QUADRATIC_ONLY_HEAD, {0, 1});
         h.cone(CONE_LOWER, {0});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {0.6}, 8);
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 8);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{0.6, 0, 0}));
       }},
      {"quadratic, head free (8)", [](Problem &p) { p.cone(CONE_QUAD, {0, 3, 2}); },
       [](Hand &h) {
         Bytes b;
         // Member 0 is free and the values list holds 0 in its place, then the constants 3 and 4.
         // The head must be at least 5, the norm of the tail, so a head dual of 2 gives tail duals
         // -2 * 3 / 5 and -2 * 4 / 5.
         b.i32(0).i32(0).i32(1).f64(0).f64(3).f64(4);
         h.push(CHG_QUADRATIC_ONE_MEMBER, b);
         h.cone(CONE_LOWER, {0});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {2}, 7);
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 7);
         expectnear(s.duals(h.ref, 0), {2, -1.2, -1.6});
         // Member 1 is row 3 = 1.5 f.
         EXPECT_NEAR(s.slx[3] - s.sux[3], 1.8, 1e-14);
       }},
      {"quadratic, tail member free between two cones (8)", [](Problem &p) { p.cone(CONE_QUAD, {0, 1, 2}); },
       [](Hand &h) {
         Bytes b;
         // With head 5 and other tail 3 the free member lies between -4 and 4, since 25 - 9 = 16.
         // The two bounds' duals add up to 1, so the head gets 5 / 4 and the constant tail -3 / 4.
         b.i32(0).i32(1).i32(1).f64(5).f64(0).f64(3);
         h.push(CHG_QUADRATIC_ONE_MEMBER, b);
         h.cone(CONE_LOWER, {1});
         h.cone(CONE_UPPER, {1});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {1}, 7);
         h.duals(2, {0}, 8);
       },
       [](const Hand &h, const Solution &s) {
         // The two replacement cones carry 7 and 8, and the merged status is 8.
         EXPECT_EQ(s.conestatus[0], 8);
         expectnear(s.duals(h.ref, 0), {1.25, 1, -0.75});
       }},
      {"rotated quadratic, head free (10)", [](Problem &p) { p.cone(CONE_RQUAD, {0, 1, 2}); },
       [](Hand &h) {
         Bytes b;
         // The other head and the tail are both 2, so 2 * x0 * 2 >= 4 gives x0 >= 1. The duals 1,
         // 0.5, -1 are orthogonal to the point (1, 2, 2) and lie on the cone's boundary, as 2 * 1
         // * 0.5 equals 1 squared.
         b.i32(0).i32(0).i32(1).f64(0).f64(2).f64(2);
         h.push(CHG_ROTATED_QUADRATIC_ONE_MEMBER, b);
         h.cone(CONE_LOWER, {0});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {1}, 8);
       },
       [](const Hand &h, const Solution &s) { expectnear(s.duals(h.ref, 0), {1, 0.5, -1}); }},
      {"rotated quadratic, tail free in a zero cone with u = 0 (10)",
       [](Problem &p) { p.cone(CONE_RQUAD, {0, 1, 2}); },
       [](Hand &h) {
         Bytes b;
         // With u = 0 there is no width to divide by, so the heads share the dual equally. Each
         // gets 0.3 kR, which puts the result on the boundary: twice their product is 0.09, the
         // square of -0.3.
         b.i32(0).i32(2).i32(1).f64(1).f64(-1).f64(0);
         h.push(CHG_ROTATED_QUADRATIC_ONE_MEMBER, b);
         h.cone(CONE_ZERO, {2});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {-0.3});
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 8);
         expectnear(s.duals(h.ref, 0), {0.3 * kR, 0.3 * kR, -0.3});
       }},
      {"one-member cones into bounds (19, 21, 23, 24)",
       [](Problem &p) {
         // The row is 2 x0 + f, so turning this cone into a fixing of x0 needs a division by 2 on
         // the way back, and the dual also has to be charged to f.
         p.cone(CONE_ZERO, {p.row({{0, 2.0}, {3, 1.0}})});
         p.cone(CONE_LOWER, {1});
         p.cone(CONE_LOWER, {2});
         p.cone(CONE_UPPER, {0});
       },
       [](Hand &h) {
         for (int32_t k = 0; k < 4; ++k) conic_setoff(h.ref, k);
         Bytes b0, b1, b2, b3;
         // The zero cone's record on x0 is pushed first and the upper cone's last, and both read
         // the same bound duals of x0. The upper cone therefore takes its share first, -1.25, and
         // clears sux; the zero cone then sees slx 3 alone and gets 3 / 2 = 1.5.
         h.push(CHG_ZERO_FIXES_VARIABLE, b0.i32(0).i32(0).u8(0).f64(0).f64(0));
         h.push(CHG_LOWER_FROM_CONE, b1.i32(1).i32(1).u8(0).f64(0));
         h.push(CHG_LOWER_FIXES_VARIABLE, b2.i32(2).i32(2).u8(4).f64(0).f64(0));
         h.push(CHG_UPPER_FROM_CONE, b3.i32(3).i32(0).u8(0).f64(0));
         h.result();
         conicref *ref = h.ref;
         // x0: slx 3, sux 1 for the zero cone and then for the upper cone
         // (its dual undone first) key UPR with sux 0.25.
         ref->skx[0] = KVR_SK_UPR;
         ref->slx[0] = 3;
         ref->sux[0] = 1.25;
         // A basic key gives status 7 for the cone and stays basic, although the bound's dual 0.4
         // is still handed over.
         ref->skx[1] = KVR_SK_BAS;
         ref->slx[1] = 0.4;
         // The lower side of the fixed x2 came from the cone and the upper side is its own. The
         // cone takes slx, which is 0, while sux 0.5 stays and the key changes from fixed to
         // upper.
         ref->skx[2] = KVR_SK_FIX;
         ref->sux[2] = 0.5;
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[3], 8);
         EXPECT_EQ(s.duals(h.ref, 3), std::vector<double>{-1.25});
         EXPECT_EQ(s.conestatus[0], 8);
         EXPECT_EQ(s.duals(h.ref, 0), std::vector<double>{1.5});
         EXPECT_EQ(s.skx[0], KVR_SK_SUPBAS);
         EXPECT_EQ(s.slx[0], 0);
         EXPECT_EQ(s.sux[0], 0);
         // f (coefficient 1 in the zero cone's row) takes -1.5.
         EXPECT_EQ(s.slx[3] - s.sux[3], -1.5);
         EXPECT_EQ(s.conestatus[1], 7);
         EXPECT_EQ(s.skx[1], KVR_SK_BAS);
         EXPECT_EQ(s.duals(h.ref, 1), std::vector<double>{0.4});
         EXPECT_EQ(s.conestatus[2], 8);
         EXPECT_EQ(s.skx[2], KVR_SK_UPR);
         EXPECT_EQ(s.duals(h.ref, 2), std::vector<double>{0});
         EXPECT_EQ(s.sux[2], 0.5);
       }},
      {"dual exponential (28)", [](Problem &p) { p.cone(CONE_DEXP, {0, 1, 2}); },
       [](Hand &h) {
         // The new cone lists the rows as 0, 2, 1, so the last two duals are swapped and negated:
         // 2 becomes -2 on member 1 and 1 becomes -1 on member 2. The first is multiplied by e.
         h.ints(CHG_DUAL_EXP_TO_PRIMAL_EXP, {0, 1});
         h.cone(CONE_PEXP, {0, 2, 1});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {3, 1, 2}, 4);
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 4);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{3 * kE, -2, -1}));
       }},
      {"dual power (29)", [](Problem &p) { p.cone(CONE_DPOW, {0, 1, 2}, {0.25, 0.75}); },
       [](Hand &h) {
         // Each left dual is divided by its weight, 1 / 0.25 = 4 and 3 / 0.75 = 4, while the right
         // member's dual is copied.
         h.ints(CHG_DUAL_POWER_TO_PRIMAL_POWER, {0, 1});
         h.cone(CONE_PPOW, {0, 1, 2}, {0.25, 0.75});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {1, 3, 5});
       },
       [](const Hand &h, const Solution &s) { EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{4, 4, 5})); }},
      {"power chain (30) with three left members", [](Problem &p) { p.cone(CONE_PPOW, {0, 1, 2, 3}, {0.2, 0.3, 0.5}); },
       [](Hand &h) {
         const int32_t u = h.var();
         // The fields are the cone, the first new cone and the first added variable. Each link
         // member sits in two cones and is no input member, so its duals 2 and 6 are dropped; 1
         // and 3 come from the first cone, 4 and 5 from the second.
         h.ints(CHG_POWER_TO_TWO_LEFT, {0, 1, u});
         h.cone(CONE_PPOW, {0, 4, 3}, {0.2, 0.8});
         // The weights after the first are rescaled to add up to 1: 0.3 / 0.8 and 0.5 / 0.8.
         h.cone(CONE_PPOW, {1, 2, 4}, {0.375, 0.625});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {1, 2, 3});
         h.duals(2, {4, 5, 6});
       },
       [](const Hand &h, const Solution &s) { EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{1, 4, 5, 3})); }},
      {"power split into power and quadratic (31)", [](Problem &p) { p.cone(CONE_PPOW, {0, 1, 2, 3}, {0.4, 0.6}); },
       [](Hand &h) {
         const int32_t u = h.var();
         // The power cone keeps the left members and the quadratic cone the right ones, joined by
         // the added variable. The link duals 3 and 7 are dropped, leaving 1, 2 from one cone and
         // 8, 9 from the other.
         h.ints(CHG_POWER_SPLIT_RIGHT, {0, 1, u});
         h.cone(CONE_PPOW, {0, 1, 4}, {0.4, 0.6});
         h.cone(CONE_QUAD, {4, 2, 3});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {1, 2, 3}, 6);
         h.duals(2, {7, 8, 9});
       },
       [](const Hand &h, const Solution &s) { EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{1, 2, 8, 9})); }},
      {"power to rotated quadratic (33)", [](Problem &p) { p.cone(CONE_PPOW, {0, 1, 2}, {0.5, 0.5}); },
       [](Hand &h) {
         // The heads are multiplied by kR and the tail is not. This keeps the largest tail dual
         // allowed by the heads: the square root of 2 * 2 * 2 before, and 2 kR / 0.5 after, are
         // both about 2.83.
         h.ints(CHG_PRIMAL_POWER_TO_ROTATED_QUADRATIC, {0, 1});
         h.cone(CONE_RQUAD, {0, 1, 2});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {2, 2, 1});
       },
       [](const Hand &h, const Solution &s) { EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{2 * kR, 2 * kR, 1})); }},
      {"power to a lower bound with z <= 0 (35)", [](Problem &p) { p.cone(CONE_PPOW, {0, 3, 4}, {0.3, 0.7}); },
       [](Hand &h) {
         Bytes b;
         // The constants 3 and 1 stand for the other left member and the right one. Since the dual
         // is not positive there is no multiplier to spread over them: all duals become 0, f is
         // left alone and the status 2 is copied.
         h.push(CHG_PRIMAL_POWER_TO_LOWER, b.i32(0).i32(0).i32(1).f64(3).f64(1));
         h.cone(CONE_LOWER, {0});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {-0.5}, 2);
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 2);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{0, 0, 0}));
         EXPECT_EQ(s.slx[3], 0);
         EXPECT_EQ(s.sux[3], 0);
       }},
      {"power with two constant left members (36)", [](Problem &p) { p.cone(CONE_PPOW, {3, 4, 2}, {0.25, 0.75}); },
       [](Hand &h) {
         Bytes b;
         // The undo works with the recorded values 1 and 4, not with the rows' own constants 3 and
         // 1. They bound the right member by 4 to the power 0.75 in absolute value, and the
         // bounds' duals add up to 2.
         h.push(CHG_PRIMAL_POWER_TWO_FIXED_LEFT, b.i32(0).i32(1).f64(1).f64(4));
         h.cone(CONE_LOWER, {2});
         h.cone(CONE_UPPER, {2});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {1.5});
         h.duals(2, {0.5});
       },
       [](const Hand &h, const Solution &s) {
         // L is the dual 2 times that bound. Each left dual is its weight times L over its value,
         // which makes the duals orthogonal to the point and puts them on the dual cone's
         // boundary, as the power product below confirms.
         const double L = 2 * std::pow(4.0, 0.75);
         expectnear(s.duals(h.ref, 0), {0.25 * L, L * 0.75 / 4, 2});
         const std::vector<double> d = s.duals(h.ref, 0);
         EXPECT_NEAR(std::pow(d[0] / 0.25, 0.25) * std::pow(d[1] / 0.75, 0.75), 2, 1e-12);
         // Rows 3 and 4 are 1.5 f and 0.5 f.
         EXPECT_NEAR(s.slx[3] - s.sux[3], -1.5 * d[0] - 0.5 * d[1], 1e-14);
       }},
      {"power with all but one member split off (37)", [](Problem &p) { p.cone(CONE_PPOW, {0, 1, 2}, {0.5, 0.5}); },
       [](Hand &h) {
         // The last field is the position of the member without a cone of its own. Its dual is
         // solved from the others: (d / 0.5) * (2 / 0.5) must equal 1 squared, so d = 0.125.
         h.ints(37, {0, 1, 0});
         h.cone(CONE_LOWER, {1});
         h.cone(CONE_LOWER, {2});
         conic_setoff(h.ref, 0);
         h.result();
         h.duals(1, {2});
         h.duals(2, {1});
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 8);
         expectnear(s.duals(h.ref, 0), {0.125, 2, 1});
         EXPECT_NE(h.env.printed.find("k: 0 koffset: 1 pos: 0\nkoffset: 1 d: 3 numconic: 3\n"), std::string::npos);
       }},
      {"infinity-norm cones of two members and of one (40, 41), geometric mean (38)",
       [](Problem &p) {
         p.cone(CONE_PINF, {0, 1});
         p.cone(CONE_DINF, {2});
         p.cone(CONE_PGM, {0, 1, 2});
       },
       [](Hand &h) {
         // Each record is pushed just before its replacement is appended, so the numbers 3, 4 and
         // 5 continue after the three input cones. All three replacements describe the same cone,
         // so duals and statuses are copied.
         h.ints(CHG_2D_PRIMAL_INF_NORM_TO_QUADRATIC, {0, 3});
         h.cone(CONE_QUAD, {0, 1});
         h.ints(CHG_2D_DUAL_INF_NORM_TO_QUADRATIC, {1, 4});
         h.cone(CONE_LOWER, {2});
         h.ints(CHG_PRIMAL_GEO_MEAN_TO_PRIMAL_POW, {2, 5});
         h.cone(CONE_PPOW, {0, 1, 2}, {0.5, 0.5});
         for (int32_t k = 0; k < 3; ++k) conic_setoff(h.ref, k);
         h.result();
         h.duals(3, {1.5, -0.5}, 3);
         h.duals(4, {0.25}, 7);
         h.duals(5, {1, 2, 3});
       },
       [](const Hand &h, const Solution &s) {
         EXPECT_EQ(s.conestatus[0], 3);
         EXPECT_EQ(s.duals(h.ref, 0), (std::vector<double>{1.5, -0.5}));
         EXPECT_EQ(s.conestatus[1], 7);
         EXPECT_EQ(s.duals(h.ref, 1), std::vector<double>{0.25});
         EXPECT_EQ(s.duals(h.ref, 2), (std::vector<double>{1, 2, 3}));
       }},
  };
  return all;
}

TEST(ConicBack, UndoTable) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh environment, so text looked up in its output comes from that case
    // alone. It is declared before the record and so destroyed after it.
    prtest::Env env;
    Problem p = base();
    c.problem(p);
    Hand h(env, p);
    ASSERT_NE(h.ref, nullptr);
    c.build(h);
    const Solution s = h.run();
    EXPECT_EQ(s.res, 0);
    c.check(h, s);
  }
}

// Slacks of a lower-only, an upper-only and a ranged row; merged bounds of a
// row and a variable; dropped bounds.
TEST(ConicBack, LinearChanges) {
  // The second status stands for a certificate, where the undo of slacks must leave out the rows'
  // constant bounds.
  for (int32_t prosta : {KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_PRO_STA_PRIM_INFEAS}) {
    prtest::Env env;
    Problem p;
    p.var(box(0, 1));
    p.var(fixed(1));
    p.var(lower(0));
    p.con(lower(-1), {{0, 1.0}});
    p.con(upper(10), {{0, 1.0}});
    p.con(box(1, 5), {{0, 1.0}});
    p.con(fixed(2), {{0, 1.0}});
    p.con(fixed(2), {{0, 1.0}});
    Hand h(env, p);
    conicref *ref = h.ref;
    // The row index is followed by sixteen zero bytes, the size of the two doubles that follow the
    // index in the fixed variable's record below.
    h.ints(CHG_FIX_CONSTRAINT, {3, 0, 0, 0, 0});
    h.ints(CHG_FIX_CONSTRAINT, {4, 0, 0, 0, 0});
    Bytes fixv, low, upp;
    h.push(CHG_FIX_VARIABLE, fixv.i32(1).f64(1).f64(1));
    h.push(CHG_REMOVE_LOWER, low.i32(2).f64(0));
    h.push(CHG_REMOVE_UPPER, upp.i32(0).f64(1));
    ASSERT_EQ(conic_reservevars(ref, 3, 0), 0);
    // The record names variable 3 as the first slack; the slacks are appended after it, so
    // variables 3, 4 and 5 belong to rows 0, 1 and 2.
    h.ints(CHG_SLACKS, {3, 1, 0, 1, 1, 1, 2});
    for (int32_t q = 0; q < 3; ++q) conic_appendvar(ref, 0, nullptr, nullptr, 1, 0, 0, 0, 0);
    h.result();
    ref->prosta = prosta;
    // Slacks: 0 (row 0), 2 with key LOW and dual 0.5 (row 1), 3.5 basic (row 2).
    const int32_t skx[6] = {KVR_SK_LOW, KVR_SK_FIX, KVR_SK_LOW, KVR_SK_LOW, KVR_SK_LOW, KVR_SK_BAS};
    const double xx[6] = {0, 1, 0, 0, 2, 3.5}, slx[6] = {0.1, 0.3, 0.4, 0.25, 0.5, 0.125};
    const double sux[6] = {0.2, 0.1, 0, 0, 0, 0.0625};
    std::copy(skx, skx + 6, ref->skx);
    std::copy(xx, xx + 6, ref->xx);
    std::copy(slx, slx + 6, ref->slx);
    std::copy(sux, sux + 6, ref->sux);
    ref->skc[3] = KVR_SK_FIX;
    ref->skc[4] = KVR_SK_BAS;
    ref->y[1] = 9;
    const Solution s = h.run();
    ASSERT_EQ(s.res, 0);
    EXPECT_EQ(s.prosta, prosta);
    // Factor on the rows' bounds: 1 for a solution and 0 for the infeasibility certificate.
    const double bt = prosta == KVR_PRO_STA_PRIM_INFEAS ? 0 : 1;
    EXPECT_EQ(std::vector<int32_t>(s.skc.begin(), s.skc.begin() + 3),
              (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_UPR, KVR_SK_BAS}));
    EXPECT_EQ(s.xc[0], -1 * bt);
    EXPECT_EQ(s.slc[0], 0.25);
    // An upper-only row is its bound minus the slack: 10 - 2 = 8 for a solution and 0 - 2 = -2 for
    // a certificate. The slack's lower key and dual turn into the row's upper key and suc.
    EXPECT_EQ(s.xc[1], 10 * bt - 2);
    EXPECT_EQ(s.slc[1], 0);
    EXPECT_EQ(s.suc[1], 0.5);
    EXPECT_EQ(s.y[1], 9);
    // The slack of a ranged row is the row's activity itself, so no bound is added and both of its
    // duals keep their side.
    EXPECT_EQ(s.xc[2], 3.5);
    EXPECT_EQ(s.slc[2], 0.125);
    EXPECT_EQ(s.suc[2], 0.0625);
    // Merged bounds: a fixed row with slc = suc = 0 is at its lower bound; a
    // basic row stays basic; the fixed variable goes to its larger dual's side.
    EXPECT_EQ(s.skc[3], KVR_SK_LOW);
    EXPECT_EQ(s.skc[4], KVR_SK_BAS);
    EXPECT_EQ(s.skx[1], KVR_SK_LOW);
    // Dropped bounds have no dual.
    EXPECT_EQ(s.slx[2], 0);
    EXPECT_EQ(s.sux[0], 0);
    EXPECT_EQ(s.slx[0], 0.1);
  }
}

// Semidefinite variables of order 1 and 2 (42, 43) and a one-member cone that
// became a row (44), with the fixed variable of its row.
TEST(ConicBack, SemidefiniteAndConeRows) {
  prtest::Env env;
  Problem p = base();
  p.bar(1);
  p.bar(2);
  p.con(fixed(0), {{0, 1.0}});
  const int32_t k = p.cone(CONE_LOWER, {p.row({{0, 1.0}, {1, 1.0}, {3, 1.0}})});
  Hand h(env, p);
  conicref *ref = h.ref;
  ASSERT_EQ(conic_reservecons(ref, 1), 0);
  ASSERT_EQ(conic_reservevars(ref, 4, 3), 0);
  // The one-member cone became row 1 of the record, after the problem's own row 0, so its dual is
  // read from y[1].
  h.ints(CHG_CONE_TO_ROW, {k, 1});
  const int32_t vars[3] = {0, 1, 3};
  const double vals[3] = {1, 1, 1};
  conic_appendcon(ref, 3, vars, vals, 1, 0, -2, -2);
  conic_setoff(ref, k);
  h.ints(CHG_BAR_ONE_TO_VARIABLE, {0, 4});
  conic_appendvar(ref, 0, nullptr, nullptr, 1, 0, 0, 0, 0);
  // The fields are the semidefinite variable, the first of its three scalar variables and the
  // rotated cone. Variable 4 already belongs to the order 1 matrix, so these are 5, 6 and 7.
  h.ints(CHG_BAR_TWO_TO_ROTATED_QUADRATIC, {1, 5, 1});
  for (int32_t q = 0; q < 3; ++q) conic_appendvar(ref, 0, nullptr, nullptr, 0, 0, 0, 0, 0);
  const int32_t c = h.cone(CONE_RQUAD, {0, 1, 2});
  ASSERT_EQ(c, 1);
  bitvec_setbit(ref->barvarbits, 0);
  bitvec_setbit(ref->barvarbits, 1);
  h.result();
  ref->xx[4] = 2;
  ref->slx[4] = 0.25;
  ref->xx[5] = 1;
  ref->xx[6] = 4;
  // The third scalar holds the off-diagonal entry times the square root of 2: 2 * 1 * 4 = 8 is its
  // square, which is the condition that the matrix with diagonal 1, 4 and off-diagonal 2 is
  // semidefinite.
  ref->xx[7] = 2 * std::sqrt(2.0);
  h.duals(c, {4, 1, -2 * std::sqrt(2.0)});
  ref->y[1] = 0.5;
  ref->skc[1] = KVR_SK_LOW;
  const Solution s = h.run();
  ASSERT_EQ(s.res, 0);
  EXPECT_EQ(s.barx[0], 2);
  EXPECT_EQ(s.bars[0], 0.25);
  expectnear({s.barx[1], s.barx[2], s.barx[3]}, {1, 2, 4});
  // The cone's duals 4, 1 are the diagonal and the third divided by the square root of 2 is the
  // off-diagonal -2. The product with the primal matrix is 4 - 8 + 4 = 0.
  expectnear({s.bars[1], s.bars[2], s.bars[3]}, {4, -2, 1});
  EXPECT_EQ(s.conestatus[k], 8);
  EXPECT_EQ(s.duals(ref, k), std::vector<double>{0.5});
  // f has coefficient 1 in the row: its reduced cost takes -0.5.
  EXPECT_EQ(s.sux[3], 0.5);
  EXPECT_EQ(s.slx[0], 0);
}

// Values the undo of a cone with all members constant but one cannot divide
// by: the line, zero duals, and an internal error instead of NaN.
TEST(ConicBack, AllFixedButOneIllPosed) {
  prtest::Env env;
  Problem p = base();
  p.cone(CONE_QUAD, {0, 1, 2});
  p.cone(CONE_RQUAD, {0, 1, 2});
  Hand h(env, p);
  Bytes b0, b1;
  // Head and constant tail are both 3, so the free member's range is the square root of 9 - 9 = 0
  // and its nonzero dual 1 + 2 cannot be divided by it.
  h.push(CHG_QUADRATIC_ONE_MEMBER, b0.i32(0).i32(1).i32(2).f64(3).f64(0).f64(3));
  h.cone(CONE_LOWER, {1});
  h.cone(CONE_UPPER, {1});
  // The constant head is 0 while the tail is 2, so the bound on the free head, 4 / (2 * 0), does
  // not exist.
  h.push(CHG_ROTATED_QUADRATIC_ONE_MEMBER, b1.i32(1).i32(0).i32(4).f64(0).f64(0).f64(2));
  h.cone(CONE_LOWER, {0});
  conic_setoff(h.ref, 0);
  conic_setoff(h.ref, 1);
  h.result();
  h.duals(2, {1});
  h.duals(3, {2});
  h.duals(4, {1});
  const Solution s = h.run();
  EXPECT_EQ(s.res, KVR_RES_ERR_INTERNAL);
  EXPECT_NE(env.printed.find("All fixed but one ill posed case\n"), std::string::npos);
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(s.conestatus[k], 0);
    EXPECT_EQ(s.duals(h.ref, k), (std::vector<double>{0, 0, 0}));
  }
}

// A certificate found after a cone lost its tail leaves the new one-member
// cone in force with an unknown status: the undo copies it instead of failing.
TEST(ConicBack, CertificateAfterAHeadOnlyCone) {
  prtest::Env env;
  Problem p;
  p.var(freebound());
  p.var(freebound());
  // The constant cone asks for 1 >= 5 and makes the problem infeasible. The second cone has a zero
  // tail, so it is reduced to its head and leaves the one record on the stack.
  p.cone(CONE_QUAD, {p.constant(1), p.constant(5)});
  p.cone(CONE_QUAD, {p.row({{0, 1.0}, {1, 1.0}}), p.constant(0)});
  conicref *ref = nullptr;
  canonical *can = nullptr;
  ASSERT_EQ(conic_setup(env.sys, env.buf, env.menv, p.input(), &ref, &can), 0);
  ASSERT_EQ(can, nullptr);
  EXPECT_EQ(ref->prosta, KVR_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(kinds(ref), std::vector<int32_t>{CHG_QUADRATIC_ONLY_HEAD});
  const Solution s = backtransform(ref);
  EXPECT_EQ(s.res, 0);
  EXPECT_EQ(s.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(s.conestatus[1], 0);
  EXPECT_EQ(s.duals(ref, 1), (std::vector<double>{0, 0}));
  // The certificate lives in the duals of the infeasible cone, so these must not be lost.
  EXPECT_NE(s.duals(ref, 0), (std::vector<double>{0, 0}));
  // No Hand owns this record, so it is freed here.
  conic_free(&ref);
}

TEST(ConicBack, EmptyStackAndOutOfMemory) {
  prtest::Env env;
  Problem p = base();
  p.con(fixed(1), {{0, 1.0}});
  p.cone(CONE_QUAD, {0, 1, 2});
  p.cone(CONE_QUAD, {0, 1});
  Hand h(env, p);
  h.result();
  conicref *ref = h.ref;
  // Set off without a record: nothing undoes this cone, so its status stays 0, while the values of
  // cone 0, the variables and the row pass through unchanged.
  conic_setoff(ref, 1);
  ref->prosta = 1;
  ref->solsta = 10;
  h.duals(0, {3, 1, 2}, 8);
  ref->xx[2] = 4;
  ref->skc[0] = KVR_SK_FIX;
  Solution s = h.run();
  EXPECT_EQ(s.res, 0);
  EXPECT_EQ(s.solsta, 10);
  EXPECT_EQ(s.duals(ref, 0), (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(s.conestatus[1], 0);
  EXPECT_EQ(s.xx[2], 4);
  EXPECT_EQ(s.skc[0], KVR_SK_FIX);
  // Each allocation of the working copies failing in turn: result 1, no
  // status, and nothing written.
  for (int64_t n = 0;; ++n) {
    // Allows n more allocations from this point, so the next one fails. The limit is lifted
    // straight after the run, and the loop ends with the first n that is enough; the bound of 40
    // keeps it from running on forever.
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    s = h.run();
    env.sys->memman->maxallocs = -1;
    if (s.res == 0) break;
    ASSERT_EQ(s.res, 1);
    EXPECT_EQ(s.prosta, 0);
    // The value -7.0 is what an output holds when the back-transformation has not written it.
    EXPECT_EQ(s.xx[2], -7.0);
    ASSERT_LT(n, 40);
  }
}

// A step without its scratch arrays is skipped; the others are done, the
// outputs written, and the result is 1.
TEST(ConicBack, StepWithoutScratch) {
  bool skipped = false;
  for (int64_t n = 0; n < 60 && !skipped; ++n) {
    prtest::Env env;
    Problem p = base();
    p.con(lower(1), {{0, 1.0}});
    p.cone(CONE_QUAD, {0, 1, 2});
    Hand h(env, p);
    h.ints(CHG_REMOVE_CONE, {0});
    conic_setoff(h.ref, 0);
    ASSERT_EQ(conic_reservevars(h.ref, 1, 1), 0);
    // Pushed after the cone's record, so this step is undone first. Its failure must not stop the
    // cone's undo that follows.
    h.ints(CHG_SLACKS, {4, 1, 0, 0, 0});
    conic_appendvar(h.ref, 0, nullptr, nullptr, 1, 0, 0, 0, 0);
    h.result();
    // Had the slack step run, row 0 would have been recomputed from its bound and this slack; the
    // different value 0.25 shows that it was left alone.
    h.ref->xx[4] = 0.5;
    h.ref->xc[0] = 0.25;
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    const Solution s = h.run();
    env.sys->memman->maxallocs = -1;
    // Skip the runs in which the working copies were not made (nothing written).
    if (s.res == 0 || s.xx[0] == -7.0) continue;
    ASSERT_EQ(s.res, 1);
    // The slacks' step lost its scratch and left the row as it was; the
    // removed cone, which needs none, is still undone.
    skipped = true;
    EXPECT_EQ(s.xc[0], 0.25);
    EXPECT_EQ(s.conestatus[0], 7);
  }
  EXPECT_TRUE(skipped);
}

TEST(ConicBackDeath, UnknownKindsAndBrokenRecords) {
  // Pushes one record of the given kind on a problem with one quadratic cone and runs the undo.
  // EXPECT_DEATH runs it in a child process and matches the pattern against its error output, so
  // the abort does not end the test program.
  auto run = [](int32_t kind, std::vector<int32_t> fields) {
    prtest::Env env;
    Problem p = base();
    p.cone(CONE_QUAD, {0, 1, 2});
    Hand h(env, p);
    h.ints(kind, fields);
    h.result();
    h.run();
  };
  // An unknown kind first prints the table of known kinds and then the number it met, which the
  // pattern checks in that order.
  EXPECT_DEATH(run(34, {}), "CHG_ROTATED_QUADRATIC_ONLY_ONE_LOWER: 12.*CHG_MAX: +45.*Unknown: 34");
  EXPECT_DEATH(run(27, {}), "Unknown: 27\n");
  EXPECT_DEATH(run(99, {}), "Unknown: 99\n");
  EXPECT_DEATH(run(25, {}), "conicback");
  // A removed cone whose bit is clear, a free-variable cone that is not the last.
  EXPECT_DEATH(run(CHG_REMOVE_CONE, {0}), "conicundo");
  EXPECT_DEATH(run(CHG_FREE_TO_QUADRATIC, {0, 1}), "conicundo");
  // A status that is not the one-member cone's.
  EXPECT_DEATH(
      {
        prtest::Env env;
        Problem p = base();
        p.cone(CONE_QUAD, {0, 1, 2});
        Hand h(env, p);
        h.ints(CHG_QUADRATIC_ONLY_HEAD, {0, 1});
        h.cone(CONE_LOWER, {0});
        conic_setoff(h.ref, 0);
        h.result();
        h.duals(1, {1}, 5);
        h.run();
      },
      "statusconic\\[1\\]: 5\n");
  // The stack is empty here, so the solution status is checked even when there is nothing to undo.
  EXPECT_DEATH(
      {
        prtest::Env env;
        Problem p = base();
        Hand h(env, p);
        h.result();
        h.ref->solsta = 11;
        h.run();
      },
      "Invalid solsta: 11\n");
}

}  // namespace conicback_test
