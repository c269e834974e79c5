// A task as its getters show it, section by section (every count, array,
// name, solution with statuses, and the integer and double parameters but
// KVR_IPAR_LOG_LOCAL_INFO), so that tasks that went through a file are
// compared bit for bit; and a fixture that fills every part of a task.
#ifndef KOVRA_TESTS_API_TASKIMAGE_H
#define KOVRA_TESTS_API_TASKIMAGE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/kovra.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"

#include "solsnapshot.h"

namespace taskimage {

using sections = std::vector<std::pair<std::string, std::string>>;
using solsnapshot::appendraw;

// Wraps one value in a one-element vector, so that a scalar gets the same raw bytes and closing
// bar as an array. T comes from the argument, so the variable's declared type decides the width:
// an int32_t adds 4 bytes and the bar, a double 8 and the bar.
template <typename T>
void appendvalue(std::string &out, T v) {
  appendraw(out, std::vector<T>{v});
}

// Names of items 0 .. n - 1, one per line.
template <typename Len, typename Get>
std::string names(int64_t n, Len len, Get get) {
  std::string out;
  for (int64_t i = 0; i < n; ++i) {
    int32_t l = 0;
    EXPECT_EQ(len(i, &l), KVR_RES_OK);
    // The length getter leaves out the terminating zero, so the buffer has one byte more and is
    // cut back to the length after the call. An unnamed item thus adds an empty line and keeps the
    // later names in place.
    std::string s(static_cast<size_t>(l) + 1, '\0');
    EXPECT_EQ(get(i, l + 1, s.data()), KVR_RES_OK);
    s.resize(static_cast<size_t>(l));
    out += s + '\n';
  }
  return out;
}

// Triplets in (j, i) order, so that tasks that store them in another order
// compare equal.
inline std::string triplets(std::vector<int32_t> i, std::vector<int32_t> j, std::vector<double> v) {
  // Sorts a permutation instead of the three arrays, which keeps each row, column and value
  // together. With the entries (3,5), (0,5), (2,1), written as (i, j), the order becomes 2, 1, 0.
  // Entries at one and the same position compare equal, and std::sort promises no order between
  // those, so positions should be distinct.
  std::vector<size_t> order(v.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return std::tie(j[a], i[a]) < std::tie(j[b], i[b]); });
  std::vector<int32_t> si, sj;
  std::vector<double> sv;
  for (size_t k : order) si.push_back(i[k]), sj.push_back(j[k]), sv.push_back(v[k]);
  std::string out;
  appendraw(out, si);
  appendraw(out, sj);
  appendraw(out, sv);
  return out;
}

// Reads the counts first, because they size the buffers of the sections that follow. The sections
// are pushed in a fixed order that expectsame relies on, as it pairs them by index. The string s
// is scratch shared by many sections: it is copied into the result and has to be cleared or
// assigned anew before the next one.
inline sections describe(kvrtask_t t) {
  sections out;
  int32_t numvar = 0, numcon = 0, numcone = 0, numbarvar = 0;
  int64_t numafe = 0, numdom = 0, numacc = 0, numdjc = 0, numsym = 0, numanz = 0, numfnz = 0,
          numq = 0;
  KVR_getnumvar(t, &numvar);
  KVR_getnumcon(t, &numcon);
  KVR_getnumcone(t, &numcone);
  KVR_getnumbarvar(t, &numbarvar);
  KVR_getnumafe(t, &numafe);
  KVR_getnumdomain(t, &numdom);
  KVR_getnumacc(t, &numacc);
  KVR_getnumdjc(t, &numdjc);
  KVR_getnumsymmat(t, &numsym);
  KVR_getnumanz64(t, &numanz);
  KVR_getafefnumnz(t, &numfnz);
  KVR_getnumqobjnz64(t, &numq);
  std::string s;
  for (int64_t v : {int64_t{numvar}, int64_t{numcon}, int64_t{numcone}, int64_t{numbarvar},
                    numafe, numdom, numacc, numdjc, numsym, numanz, numfnz, numq})
    s += std::to_string(v) + ' ';
  out.push_back({"sizes", s});

  int32_t len = 0;
  KVR_gettasknamelen(t, &len);
  std::string tn(static_cast<size_t>(len) + 1, '\0');
  KVR_gettaskname(t, len + 1, tn.data());
  KVR_getobjnamelen(t, &len);
  std::string on(static_cast<size_t>(len) + 1, '\0');
  KVR_getobjname(t, len + 1, on.data());
  // Unlike the strings from names(), these two keep their terminating zero. That is harmless to
  // the comparison, as both tasks are described the same way.
  out.push_back({"task and objective names", tn + '|' + on});
  // Adapts getters with a 32-bit index to names(), which counts in int64_t. The inner lambda holds
  // f by value because it outlives the call that makes it. Domains, ACCs and DJCs have 64-bit
  // indices and are passed without it.
  auto i32 = [](auto f) { return [f](int64_t i, auto... a) { return f(static_cast<int32_t>(i), a...); }; };
  out.push_back({"variable names",
                 names(numvar, i32([&](int32_t i, int32_t *l) { return KVR_getvarnamelen(t, i, l); }),
                       i32([&](int32_t i, int32_t n, char *b) { return KVR_getvarname(t, i, n, b); }))});
  out.push_back({"constraint names",
                 names(numcon, i32([&](int32_t i, int32_t *l) { return KVR_getconnamelen(t, i, l); }),
                       i32([&](int32_t i, int32_t n, char *b) { return KVR_getconname(t, i, n, b); }))});
  out.push_back({"cone names",
                 names(numcone, i32([&](int32_t i, int32_t *l) { return KVR_getconenamelen(t, i, l); }),
                       i32([&](int32_t i, int32_t n, char *b) { return KVR_getconename(t, i, n, b); }))});
  out.push_back(
      {"bar variable names",
       names(numbarvar, i32([&](int32_t i, int32_t *l) { return KVR_getbarvarnamelen(t, i, l); }),
             i32([&](int32_t i, int32_t n, char *b) { return KVR_getbarvarname(t, i, n, b); }))});
  out.push_back({"domain names",
                 names(numdom, [&](int64_t i, int32_t *l) { return KVR_getdomainnamelen(t, i, l); },
                       [&](int64_t i, int32_t n, char *b) { return KVR_getdomainname(t, i, n, b); })});
  out.push_back({"acc names",
                 names(numacc, [&](int64_t i, int32_t *l) { return KVR_getaccnamelen(t, i, l); },
                       [&](int64_t i, int32_t n, char *b) { return KVR_getaccname(t, i, n, b); })});
  out.push_back({"djc names",
                 names(numdjc, [&](int64_t i, int32_t *l) { return KVR_getdjcnamelen(t, i, l); },
                       [&](int64_t i, int32_t n, char *b) { return KVR_getdjcname(t, i, n, b); })});

  s.clear();
  int32_t sense = 0;
  double cfix = 0, tol = 0;
  KVR_getobjsense(t, &sense);
  KVR_getcfix(t, &cfix);
  KVR_getatruncatetol(t, &tol);
  std::vector<double> c(static_cast<size_t>(numvar));
  KVR_getc(t, c.data());
  appendvalue(s, sense);
  appendvalue(s, cfix);
  appendvalue(s, tol);
  appendraw(s, c);
  out.push_back({"objective and tolerance", s});

  // Variables and constraints share one body; the conditional can pick between the two slice
  // getters only because their signatures agree. With no items the getter is not called and the
  // section is just three bars.
  for (bool vars : {true, false}) {
    const int32_t n = vars ? numvar : numcon;
    std::vector<int32_t> bk(static_cast<size_t>(n));
    std::vector<double> bl(static_cast<size_t>(n)), bu(static_cast<size_t>(n));
    if (n > 0) {
      EXPECT_EQ((vars ? KVR_getvarboundslice : KVR_getconboundslice)(t, 0, n, bk.data(), bl.data(),
                                                                    bu.data()),
                KVR_RES_OK);
    }
    s.clear();
    appendraw(s, bk);
    appendraw(s, bl);
    appendraw(s, bu);
    out.push_back({vars ? "variable bounds" : "constraint bounds", s});
  }
  std::vector<int32_t> types(static_cast<size_t>(numvar));
  for (int32_t j = 0; j < numvar; ++j) KVR_getvartype(t, j, &types[static_cast<size_t>(j)]);
  s.clear();
  appendraw(s, types);
  out.push_back({"variable types", s});

  {
    // The count read at the top serves as both buffer size and capacity. The sorting in triplets()
    // makes the section independent of the order in which the task hands out its entries.
    std::vector<int32_t> i(static_cast<size_t>(numanz)), j(i.size());
    std::vector<double> v(i.size());
    EXPECT_EQ(KVR_getatrip(t, numanz, i.data(), j.data(), v.data()), KVR_RES_OK);
    out.push_back({"A", triplets(i, j, v)});
  }
  {
    std::vector<int32_t> i(static_cast<size_t>(numq)), j(i.size());
    std::vector<double> v(i.size());
    int64_t got = 0;
    EXPECT_EQ(KVR_getqobj64(t, numq, &got, i.data(), j.data(), v.data()), KVR_RES_OK);
    s = triplets(i, j, v);
    // The constraint index goes in front of its terms, so a term that moves from one constraint to
    // another changes the section. A constraint without quadratic terms still leaves a mark, such
    // as 0:||| for constraint 0.
    for (int32_t k = 0; k < numcon; ++k) {
      int64_t m = 0;
      KVR_getnumqconknz64(t, k, &m);
      std::vector<int32_t> qi(static_cast<size_t>(m)), qj(qi.size());
      std::vector<double> qv(qi.size());
      EXPECT_EQ(KVR_getqconk64(t, k, m, &got, qi.data(), qj.data(), qv.data()), KVR_RES_OK);
      s += std::to_string(k) + ':' + triplets(qi, qj, qv);
    }
    out.push_back({"quadratic terms", s});
  }

  s.clear();
  for (int32_t k = 0; k < numcone; ++k) {
    int32_t type = 0, nummem = 0;
    double par = 0;
    // The number of members is known only after the call, so the buffer has room for all variables
    // and is then cut to nummem; otherwise filler zeros would look like members. The members are
    // not sorted, since their order is part of the cone: in a quadratic cone the first one bounds
    // the norm of the rest.
    std::vector<int32_t> mem(static_cast<size_t>(numvar));
    EXPECT_EQ(KVR_getcone(t, k, &type, &par, &nummem, mem.data()), KVR_RES_OK);
    mem.resize(static_cast<size_t>(nummem));
    appendvalue(s, type);
    appendvalue(s, par);
    appendraw(s, mem);
  }
  out.push_back({"cones", s});

  s.clear();
  for (int64_t k = 0; k < numsym; ++k) {
    int32_t dim = 0, type = 0;
    int64_t nz = 0;
    EXPECT_EQ(KVR_getsymmatinfo(t, k, &dim, &nz, &type), KVR_RES_OK);
    // These triplets are written in the order the getter gives, without the sorting used for A, so
    // a matrix whose entries come back in another order counts as different.
    std::vector<int32_t> i(static_cast<size_t>(nz)), j(i.size());
    std::vector<double> v(i.size());
    EXPECT_EQ(KVR_getsparsesymmat(t, k, nz, i.data(), j.data(), v.data()), KVR_RES_OK);
    s += std::to_string(dim) + ' ' + std::to_string(type) + ':';
    appendraw(s, i);
    appendraw(s, j);
    appendraw(s, v);
  }
  out.push_back({"symmetric matrices", s});

  s.clear();
  for (int32_t j = 0; j < numbarvar; ++j) {
    int32_t d = 0;
    KVR_getdimbarvarj(t, j, &d);
    appendvalue(s, d);
  }
  out.push_back({"bar variables", s});

  // Both passes share the code: barA entries have a row i and a column j, while for barC i stays
  // 0. The index e serves only to fetch an entry and is not written out, so its place in the
  // task's storage does not count.
  for (bool obj : {false, true}) {
    int64_t n = 0, got = 0;
    obj ? KVR_getnumbarcnz(t, &n) : KVR_getnumbaranz(t, &n);
    std::vector<int64_t> idx(static_cast<size_t>(n));
    EXPECT_EQ(obj ? KVR_getbarcsparsity(t, n, &got, idx.data())
                  : KVR_getbarasparsity(t, n, &got, idx.data()),
              KVR_RES_OK);
    std::vector<std::string> entries;
    for (int64_t e : idx) {
      int64_t terms = 0;
      obj ? KVR_getbarcidxinfo(t, e, &terms) : KVR_getbaraidxinfo(t, e, &terms);
      std::vector<int64_t> sub(static_cast<size_t>(terms));
      std::vector<double> w(sub.size());
      int32_t i = 0, j = 0;
      EXPECT_EQ(obj ? KVR_getbarcidx(t, e, terms, &j, &got, sub.data(), w.data())
                    : KVR_getbaraidx(t, e, terms, &i, &j, &got, sub.data(), w.data()),
                KVR_RES_OK);
      std::string one;
      appendvalue(one, i);
      appendvalue(one, j);
      appendraw(one, sub);
      appendraw(one, w);
      entries.push_back(one);
    }
    // The entries are sorted as byte strings, which is not numeric order. It only has to be the
    // same order for the same set of entries, whatever order the sparsity getter used.
    std::sort(entries.begin(), entries.end());
    s.clear();
    for (const std::string &e : entries) s += e;
    out.push_back({obj ? "barC" : "barA", s});
  }

  s.clear();
  std::vector<double> g(static_cast<size_t>(numafe));
  if (numafe > 0) KVR_getafegslice(t, 0, numafe, g.data());
  appendraw(s, g);
  // Each expression adds its F row and then its barF row, where ne counts the bar variables in the
  // row and nt the terms over all of them. In the fixture, row 5 has two bar variables with two
  // terms and one, so ne is 2 and nt is 3.
  for (int64_t a = 0; a < numafe; ++a) {
    int32_t nz = 0;
    KVR_getafefrownumnz(t, a, &nz);
    std::vector<int32_t> j(static_cast<size_t>(nz));
    std::vector<double> v(j.size());
    KVR_getafefrow(t, a, &nz, j.data(), v.data());
    appendraw(s, j);
    appendraw(s, v);
    int32_t ne = 0;
    int64_t nt = 0;
    KVR_getafebarfrowinfo(t, a, &ne, &nt);
    std::vector<int32_t> bj(static_cast<size_t>(ne));
    std::vector<int64_t> ptr(bj.size()), cnt(bj.size()), sub(static_cast<size_t>(nt));
    std::vector<double> w(sub.size());
    // A row without bar terms skips the call, but its five empty arrays are still appended below,
    // so each row keeps the same number of separators.
    if (ne > 0) {
      EXPECT_EQ(KVR_getafebarfrow(t, a, bj.data(), ptr.data(), cnt.data(), sub.data(), w.data()),
                KVR_RES_OK);
    }
    appendraw(s, bj);
    appendraw(s, ptr);
    appendraw(s, cnt);
    appendraw(s, sub);
    appendraw(s, w);
  }
  out.push_back({"affine expressions", s});

  s.clear();
  for (int64_t d = 0; d < numdom; ++d) {
    int32_t type = 0;
    int64_t n = 0, nleft = 0;
    KVR_getdomaintype(t, d, &type);
    KVR_getdomainn(t, d, &n);
    appendvalue(s, type);
    appendvalue(s, n);
    // Type and dimension do not settle a power cone: two of them can differ in their exponents
    // alone. The exponents are therefore added, and nleft gives their number, which is 2 for the
    // fixture's power cones of dimension 3.
    if (type == KVR_DOMAIN_PRIMAL_POWER_CONE || type == KVR_DOMAIN_DUAL_POWER_CONE) {
      KVR_getpowerdomaininfo(t, d, &n, &nleft);
      std::vector<double> alpha(static_cast<size_t>(nleft));
      KVR_getpowerdomainalpha(t, d, alpha.data());
      appendraw(s, alpha);
    }
  }
  out.push_back({"domains", s});

  s.clear();
  {
    // The AFE indices and offsets of all ACCs come back end to end, so tot is the sum of the
    // dimensions. For the fixture that is 3 + 3 + 3 + 3 + 2 = 14. Where one ACC ends follows from
    // its domain's dimension, which the domains section holds.
    int64_t tot = 0;
    KVR_getaccntot(t, &tot);
    std::vector<int64_t> dom(static_cast<size_t>(numacc)), afe(static_cast<size_t>(tot));
    std::vector<double> b(afe.size());
    EXPECT_EQ(KVR_getaccs(t, dom.data(), afe.data(), b.data()), KVR_RES_OK);
    appendraw(s, dom);
    appendraw(s, afe);
    appendraw(s, b);
  }
  out.push_back({"accs", s});

  s.clear();
  {
    // All disjunctions come back in flat arrays: sizes has the number of domains in each term, and
    // terms the number of terms in each disjunction. For the fixture, sizes is 1, 2, 1, 1 and
    // terms is 2, 2, over 5 domains and 9 AFE indices.
    int64_t nd = 0, na = 0, nt = 0;
    KVR_getdjcnumdomaintot(t, &nd);
    KVR_getdjcnumafetot(t, &na);
    KVR_getdjcnumtermtot(t, &nt);
    std::vector<int64_t> dom(static_cast<size_t>(nd)), afe(static_cast<size_t>(na)),
        sizes(static_cast<size_t>(nt)), terms(static_cast<size_t>(numdjc));
    std::vector<double> b(afe.size());
    EXPECT_EQ(KVR_getdjcs(t, dom.data(), afe.data(), b.data(), sizes.data(), terms.data()),
              KVR_RES_OK);
    for (const auto *v : {&dom, &afe, &sizes, &terms}) appendraw(s, *v);
    appendraw(s, b);
  }
  out.push_back({"djcs", s});

  // Both flags are on, so the statuses and the integer solution's dual values take part in the
  // comparison too.
  out.push_back({"solutions", solsnapshot::solutions(t, true, true)});

  std::vector<int32_t> ipar;
  for (int32_t k = 0; k < KOVRAPARAM_NUMINT; ++k) {
    int32_t v = 0;
    KVR_getintparam(t, k, &v);
    // The excluded parameter is written as 0 and not left out, so the position in the array still
    // equals the parameter's number.
    ipar.push_back(k == KVR_IPAR_LOG_LOCAL_INFO ? 0 : v);
  }
  std::vector<double> dpar(KOVRAPARAM_NUMDOU);
  for (int32_t k = 0; k < KOVRAPARAM_NUMDOU; ++k) KVR_getdouparam(t, k, &dpar[static_cast<size_t>(k)]);
  s.clear();
  appendraw(s, ipar);
  out.push_back({"integer parameters", s});
  s.clear();
  appendraw(s, dpar);
  out.push_back({"double parameters", s});
  return out;
}

// Section by section, so that a difference names its part of the task.
inline void expectsame(const sections &want, const sections &got) {
  // The sizes are asserted first because the loop indexes got by the length of want. Within the
  // loop EXPECT lets it go on, so one run reports each section that differs. Comparing inside
  // EXPECT_TRUE prints the section's title and not its raw bytes.
  ASSERT_EQ(want.size(), got.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_TRUE(want[k] == got[k]) << want[k].first;
}

// ASSERT_EQ returns from the enclosing function on failure, so the macro fits only functions that
// return void. The caller of build() goes on after such a failure unless it checks for one itself.
// The macro is undefined at the end, so it does not leak into the tests that include this header.
#define TASKIMAGE_OK(call) ASSERT_EQ((call), KVR_RES_OK)

// Every part of a task: bounds of every kind, A given out of column order,
// quadratic terms in the objective and in two constraints, an integer
// variable, the seven cone types, bar variables with barA and barC, AFEs with
// F, g and barF, the thirteen domain types with ACCs and DJCs, names with a
// backslash, a tab and an é, the three solutions with their statuses, and
// parameters away from their defaults.
inline void build(kvrtask_t t) {
  const int32_t nv = 24, nc = 5;
  TASKIMAGE_OK(KVR_appendvars(t, nv));
  TASKIMAGE_OK(KVR_appendcons(t, nc));
  const int32_t keys[] = {KVR_BK_LO, KVR_BK_UP, KVR_BK_FX, KVR_BK_FR, KVR_BK_RA};
  // The keys repeat every five variables, with 1e30 standing for infinity on an open side.
  // Variable 0 gets [0, inf), 1 gets (-inf, 1.125], 2 is fixed at -1, 3 is free and 4 gets [-2,
  // 4.125].
  for (int32_t j = 0; j < nv; ++j) {
    const int32_t k = keys[j % 5];
    TASKIMAGE_OK(KVR_putvarbound(t, j, k, k == KVR_BK_UP || k == KVR_BK_FR ? -1e30 : -j * 0.5,
                                 k == KVR_BK_LO || k == KVR_BK_FR ? 1e30
                                 : k == KVR_BK_FX            ? -j * 0.5
                                                             : j + 0.125));
    // Every third cost is zero, and many of the others, such as 1/3 for variable 2, have no exact
    // binary form, so a value written with too few digits comes back with other bits.
    TASKIMAGE_OK(KVR_putcj(t, j, j % 3 == 0 ? 0.0 : 1.0 / (j + 1)));
  }
  // The keys are shifted by two, so row 0 is the fixed one and needs equal bounds: -1 and -1. Rows
  // 1 to 4 are free, ranged, lower and upper, and are handed finite numbers even for a side their
  // key leaves open.
  for (int32_t i = 0; i < nc; ++i)
    TASKIMAGE_OK(KVR_putconbound(t, i, keys[(i + 2) % 5], -1.0 - i, i == 0 ? -1.0 : 2.0 + i));
  TASKIMAGE_OK(KVR_putcfix(t, -2.75));
  TASKIMAGE_OK(KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE));

  // Out of column order, and two entries below 1 that a comma-decimal reading
  // of the truncation tolerance would drop.
  const int32_t ai[] = {3, 0, 2, 0, 4, 1, 3, 2, 1, 4};
  // Rows are out of order within columns as well: column 5 gets row 3 before row 0, and column 1
  // gets row 2 before row 1.
  const int32_t aj[] = {5, 5, 1, 0, 7, 1, 0, 9, 23, 12};
  const double av[] = {1.5, -2.0, 0.25, 3.0, 1e-3, -0.5, 7.0, 2.5e-11, 4.0, 1.0 / 3.0};
  TASKIMAGE_OK(KVR_putaijlist(t, 10, ai, aj, av));

  // All positions lie in the lower triangle (i >= j). The objective and constraint 3 take the
  // three terms, constraint 1 only the first two, and the other constraints stay linear.
  const int32_t qi[] = {0, 1, 2}, qj[] = {0, 0, 2};
  const double qv[] = {2.0, -0.5, 1.25};
  TASKIMAGE_OK(KVR_putqobj(t, 3, qi, qj, qv));
  TASKIMAGE_OK(KVR_putqconk(t, 1, 2, qi, qj, qv));
  TASKIMAGE_OK(KVR_putqconk(t, 3, 3, qi + 0, qj + 0, qv));
  TASKIMAGE_OK(KVR_putvartype(t, 21, KVR_VAR_TYPE_INT));

  // Seven cones on disjoint variables, the power cones with parameters.
  const int32_t ct[] = {KVR_CT_QUAD, KVR_CT_RQUAD, KVR_CT_PEXP, KVR_CT_DEXP,
                        KVR_CT_PPOW, KVR_CT_DPOW, KVR_CT_ZERO};
  const double cp[] = {0.0, 0.0, 0.0, 0.0, 0.3, 0.6, 0.0};
  for (int32_t k = 0; k < 7; ++k) {
    // Cone k takes variables 3k to 3k + 2 with the highest one first, so cone 1 is 5, 3, 4, and a
    // reader that sorted the members would be noticed. The last cone takes only 20 and 18, which
    // leaves 19 and 21 to 23, the integer variable among them, outside any cone.
    const int32_t mem[] = {3 * k + 2, 3 * k, 3 * k + 1};
    TASKIMAGE_OK(KVR_appendcone(t, ct[k], cp[k], k == 6 ? 2 : 3, mem));
  }

  const int32_t dims[] = {2, 3};
  TASKIMAGE_OK(KVR_appendbarvars(t, 2, dims));
  int64_t m0 = 0, m1 = 0, m2 = 0;
  const int32_t s0i[] = {0, 1, 1}, s0j[] = {0, 0, 1};
  const double s0v[] = {1.0, 0.5, 2.0};
  TASKIMAGE_OK(KVR_appendsparsesymmat(t, 2, 3, s0i, s0j, s0v, &m0));
  const int32_t s1i[] = {2, 0}, s1j[] = {1, 0};
  const double s1v[] = {-1.5, 0.75};
  TASKIMAGE_OK(KVR_appendsparsesymmat(t, 3, 2, s1i, s1j, s1v, &m1));
  // Uses the array s1j for both rows and columns, which with a count of 1 gives a single diagonal
  // entry: -1.5 at (1, 1).
  TASKIMAGE_OK(KVR_appendsparsesymmat(t, 3, 1, s1j, s1j, s1v, &m2));
  // The matrices' dimensions must match those of the bar variables they are used with: m0 is 2 by
  // 2 and goes with bar variable 0, while m1 and m2 are 3 by 3 and go with bar variable 1.
  const int64_t one[] = {m0}, two[] = {m1, m2};
  const double w1[] = {1.0}, w2[] = {1.5, -0.25};
  TASKIMAGE_OK(KVR_putbarcj(t, 1, 2, two, w2));
  TASKIMAGE_OK(KVR_putbaraij(t, 0, 0, 1, one, w1));
  TASKIMAGE_OK(KVR_putbaraij(t, 2, 1, 2, two, w2));

  const int64_t numafe = 40;
  TASKIMAGE_OK(KVR_appendafes(t, numafe));
  // Row 0 has two entries, with column 4 before column 1. Most of the 40 rows stay empty, so rows
  // without F entries are covered too.
  const int64_t fa[] = {0, 0, 3, 7, 12, 30, 39};
  const int32_t fj[] = {4, 1, 0, 23, 9, 5, 2};
  const double fv[] = {1.0, -1.0, 0.5, 2.0, -3.5, 1e-7, 6.0};
  TASKIMAGE_OK(KVR_putafefentrylist(t, 7, fa, fj, fv));
  const int64_t ga[] = {1, 3, 38};
  const double gv[] = {0.5, -4.0, 1e300};
  TASKIMAGE_OK(KVR_putafeglist(t, 3, ga, gv));
  TASKIMAGE_OK(KVR_putafebarfentry(t, 2, 0, 1, one, w1));
  TASKIMAGE_OK(KVR_putafebarfentry(t, 5, 1, 2, two, w2));
  // Row 5 receives bar variable 0 after bar variable 1. With a count of 1, only the first weight
  // of w2, 1.5, is used.
  TASKIMAGE_OK(KVR_putafebarfentry(t, 5, 0, 1, one, w2));

  // The thirteen domain types, in type order, then ACCs and DJCs on them.
  int64_t d[13];
  const double pa[] = {0.3, 0.7}, da[] = {0.4, 0.6};
  TASKIMAGE_OK(KVR_appendrdomain(t, 2, &d[0]));
  TASKIMAGE_OK(KVR_appendrzerodomain(t, 1, &d[1]));
  TASKIMAGE_OK(KVR_appendrplusdomain(t, 2, &d[2]));
  TASKIMAGE_OK(KVR_appendrminusdomain(t, 1, &d[3]));
  TASKIMAGE_OK(KVR_appendquadraticconedomain(t, 3, &d[4]));
  TASKIMAGE_OK(KVR_appendrquadraticconedomain(t, 3, &d[5]));
  TASKIMAGE_OK(KVR_appendprimalexpconedomain(t, &d[6]));
  TASKIMAGE_OK(KVR_appenddualexpconedomain(t, &d[7]));
  TASKIMAGE_OK(KVR_appendprimalpowerconedomain(t, 3, 2, pa, &d[8]));
  TASKIMAGE_OK(KVR_appenddualpowerconedomain(t, 3, 2, da, &d[9]));
  TASKIMAGE_OK(KVR_appendprimalgeomeanconedomain(t, 3, &d[10]));
  TASKIMAGE_OK(KVR_appenddualgeomeanconedomain(t, 3, &d[11]));
  TASKIMAGE_OK(KVR_appendsvecpsdconedomain(t, 3, &d[12]));
  // Hands each ACC the next unused AFEs: 0-2, 3-5, 6-8, 9-11 and 12-13. The domains are not taken
  // in rising order, so an ACC's index differs from its domain's. The exponential cone passes no
  // offsets, which covers the null case; the others get a quarter of the AFE index.
  int64_t next = 0;
  for (int32_t k : {4, 8, 12, 6, 0}) {
    int64_t n = 0;
    KVR_getdomainn(t, d[k], &n);
    std::vector<int64_t> afes;
    std::vector<double> b;
    for (int64_t a = 0; a < n; ++a) afes.push_back(next + a), b.push_back(0.25 * (next + a));
    TASKIMAGE_OK(KVR_appendacc(t, d[k], n, afes.data(), k == 6 ? nullptr : b.data()));
    next += n;
  }
  TASKIMAGE_OK(KVR_appenddjcs(t, 2));
  {
    // The counts must add up. The first disjunction has a term with one domain of dimension 2 and
    // a term with two of dimension 1, which makes 3 domains and 4 AFEs. The second has two terms
    // of one domain each, of dimensions 3 and 2, so 5 AFEs, and no offsets.
    const int64_t dom[] = {d[2], d[1], d[3]}, afe[] = {20, 21, 22, 23}, sizes[] = {1, 2};
    const double b[] = {1.0, -1.0, 0.5, 0.0};
    TASKIMAGE_OK(KVR_putdjc(t, 0, 3, dom, 4, afe, b, 2, sizes));
    const int64_t dom1[] = {d[5], d[0]}, afe1[] = {30, 31, 32, 33, 34}, sizes1[] = {1, 1};
    TASKIMAGE_OK(KVR_putdjc(t, 1, 2, dom1, 5, afe1, nullptr, 2, sizes1));
  }

  TASKIMAGE_OK(KVR_puttaskname(t, "fix\\ture\t\xc3\xa9"));
  TASKIMAGE_OK(KVR_putobjname(t, "profit \\ loss"));
  // Only variables 0, 1, 5 and 23 get names, so empty names between given ones are covered as
  // well.
  TASKIMAGE_OK(KVR_putvarname(t, 0, "x\\0"));
  TASKIMAGE_OK(KVR_putvarname(t, 1, "tab\there"));
  TASKIMAGE_OK(KVR_putvarname(t, 5, "caf\xc3\xa9"));
  TASKIMAGE_OK(KVR_putvarname(t, 23, "last"));
  TASKIMAGE_OK(KVR_putconname(t, 0, "c0"));
  // This name fills two lines of its section in describe(); the comparison still works, since it
  // looks at the whole string.
  TASKIMAGE_OK(KVR_putconname(t, 4, "line\nbreak"));
  TASKIMAGE_OK(KVR_putconename(t, 2, "exp"));
  TASKIMAGE_OK(KVR_putbarvarname(t, 1, "X\\1"));
  TASKIMAGE_OK(KVR_putdomainname(t, d[8], "pow"));
  TASKIMAGE_OK(KVR_putaccname(t, 1, "acc\t1"));
  TASKIMAGE_OK(KVR_putdjcname(t, 0, "either"));

  // Three solutions with distinct values, every status key and statuses.
  double v = 0.1;
  // The counter v is captured by reference and goes on through all calls, so no two arrays share
  // values and a swap of arrays or solutions shows. The first value is 0.1 + 1/7. Adding or moving
  // a call changes the values after it.
  auto vals = [&](int32_t n) {
    std::vector<double> out(static_cast<size_t>(n));
    for (double &x : out) x = (v += 1.0 / 7.0);
    return out;
  };
  std::vector<int32_t> skc(nc), skx(nv), skn(7);
  // The keys run through 0 to 6, each array from another start: skx begins at 0, skc at 3 and skn
  // at 1. Exchanged arrays therefore do not look alike.
  for (int32_t k = 0; k < nv; ++k) skx[static_cast<size_t>(k)] = k % 7;
  for (int32_t k = 0; k < nc; ++k) skc[static_cast<size_t>(k)] = (k + 3) % 7;
  for (int32_t k = 0; k < 7; ++k) skn[static_cast<size_t>(k)] = (k + 1) % 7;
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    std::vector<double> xc = vals(nc), xx = vals(nv), y = vals(nc), slc = vals(nc),
                        suc = vals(nc), slx = vals(nv), sux = vals(nv), snx = vals(nv);
    // Negative zero equals 0.0 in a numeric comparison but differs in its sign bit, so only the
    // comparison of raw bytes can tell whether the sign survived.
    xx[0] = -0.0;
    TASKIMAGE_OK(KVR_putsolution(t, w, skc.data(), skx.data(), skn.data(), xc.data(), xx.data(),
                                 y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                                 snx.data()));
  }
  for (int32_t j = 0; j < 2; ++j) {
    // A symmetric matrix of dimension d is passed as one triangle with d(d + 1)/2 values: 3 for
    // the first bar variable and 6 for the second.
    std::vector<double> barx = vals(dims[j] * (dims[j] + 1) / 2), bars = vals(dims[j] * (dims[j] + 1) / 2);
    TASKIMAGE_OK(KVR_putbarxj(t, KVR_SOL_ITR, j, barx.data()));
    TASKIMAGE_OK(KVR_putbarsj(t, KVR_SOL_ITR, j, bars.data()));
  }
  // The bound 5 is the number of ACCs appended above and has to follow if that list changes. The
  // length of each dual vector is read back from the task.
  for (int64_t i = 0; i < 5; ++i) {
    int64_t n = 0;
    KVR_getaccn(t, i, &n);
    TASKIMAGE_OK(KVR_putaccdoty(t, KVR_SOL_ITR, i, vals(static_cast<int32_t>(n)).data()));
  }
  // Each solution gets its own pair of statuses, so statuses stored with the wrong solution would
  // be noticed.
  kovrasol_putprosta(t, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  kovrasol_putsolsta(t, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  kovrasol_putprosta(t, KVR_SOL_BAS, KVR_PRO_STA_PRIM_INFEAS);
  kovrasol_putsolsta(t, KVR_SOL_BAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  kovrasol_putprosta(t, KVR_SOL_ITG, KVR_PRO_STA_PRIM_FEAS);
  kovrasol_putsolsta(t, KVR_SOL_ITG, KVR_SOL_STA_INTEGER_OPTIMAL);

  TASKIMAGE_OK(KVR_putintparam(t, KVR_IPAR_NUM_THREADS, 3));
  TASKIMAGE_OK(KVR_putintparam(t, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_DUAL_SIMPLEX));
  TASKIMAGE_OK(KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF));
  TASKIMAGE_OK(KVR_putdouparam(t, KVR_DPAR_OPTIMIZER_MAX_TIME, 123.25));
  TASKIMAGE_OK(KVR_putdouparam(t, KVR_DPAR_INTPNT_TOL_PFEAS, 1.5e-9));
}

#undef TASKIMAGE_OK

}  // namespace taskimage

#endif  // KOVRA_TESTS_API_TASKIMAGE_H
