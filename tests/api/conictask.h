// Test support for the conic data of a task: a response recorder, a text
// snapshot of everything the getters report about the symmetric matrices,
// semidefinite coefficients, affine expressions, domains, affine conic and
// disjunctive constraints, and a task that uses all of them.
#ifndef KOVRA_TESTS_API_CONICTASK_H
#define KOVRA_TESTS_API_CONICTASK_H

#include <gtest/gtest.h>

#include <kovra.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace conictask {

// Collects the responses of a task. The entries of codes and texts at the same index come from one
// call, so both vectors must grow and shrink together.
struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  // Static, so that it can be passed as a plain C callback; the recorder itself arrives through h,
  // which must be the address of a live Reports. The text is copied into a std::string, so the
  // recorder keeps no pointer to the caller's buffer.
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
  // Call this between two steps of a test, so that said() cannot match a message from the earlier
  // step.
  void clear() {
    codes.clear();
    texts.clear();
  }
  // Looks for piece as a substring of any single recorded text; a phrase split over two responses
  // is not found.
  bool said(const std::string &piece) const {
    for (const std::string &t : texts)
      if (t.find(piece) != std::string::npos) return true;
    return false;
  }
};

// An environment and an empty task whose reports are recorded.
class TaskFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The task receives the address of rep, so rep has to outlive it. As a fixture member it does:
    // TearDown deletes the task before the members are destroyed.
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
  }
  void TearDown() override {
    // The task was made from the environment, so it goes first.
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

// Writes one line per vector, as in "g: 0 0.25". An empty vector still gives its label and colon,
// so the layout of the snapshot does not depend on the data. Numbers take the precision set on the
// stream.
template <typename T>
void put(std::ostringstream &o, const char *name, const std::vector<T> &v) {
  o << name << ':';
  for (const T &x : v) o << ' ' << x;
  o << '\n';
}

// Sorts the triplets (a, b, v) by (a, b): F's entries in a canonical order.
template <typename A, typename B>
void sorttriplets(std::vector<A> &a, std::vector<B> &b, std::vector<double> &v) {
  // The three vectors are parallel, so a permutation of indices is sorted and then applied to each
  // of them. With a = {1, 0, 1} and b = {2, 5, 0} the order becomes 1, 2, 0, giving the pairs
  // (0,5), (1,0), (1,2).
  std::vector<size_t> order(a.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Values take no part in the comparison. std::sort leaves equal pairs in no particular order, so
  // the result is canonical only if each (a, b) occurs once.
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return a[x] != a[y] ? a[x] < a[y] : b[x] < b[y];
  });
  std::vector<A> a2;
  std::vector<B> b2;
  std::vector<double> v2;
  for (size_t k : order) a2.push_back(a[k]), b2.push_back(b[k]), v2.push_back(v[k]);
  a.swap(a2), b.swap(b2), v.swap(v2);
}

// Every answer of the conic getters, as text; a failing getter shows its
// code. With canonical set, the entries of F are given by position rather
// than in the order the store keeps them.
inline std::string snapshot(kvrtask_t t, bool canonical = false) {
  std::ostringstream o;
  // With 17 significant digits two different doubles print differently, so comparing snapshots as
  // text also compares the values exactly.
  o.precision(17);
  // A failure becomes part of the text instead of ending the test, so a snapshot can be taken of a
  // task in any state and a getter that starts failing shows up as a difference.
  auto check = [&o](const char *what, KVRrescode_enum r) {
    if (r != KVR_RES_OK) o << what << " failed " << r << '\n';
  };
  int32_t numcon = 0, numvar = 0, numbarvar = 0;
  KVR_getnumcon(t, &numcon);
  KVR_getnumvar(t, &numvar);
  KVR_getnumbarvar(t, &numbarvar);
  o << "sizes " << numcon << ' ' << numvar << ' ' << numbarvar << '\n';
  for (int32_t j = 0; j < numbarvar; ++j) {
    int32_t d = 0;
    KVR_getdimbarvarj(t, j, &d);
    o << "barvar " << j << " dim " << d << '\n';
  }

  int64_t nsym = 0;
  check("numsymmat", KVR_getnumsymmat(t, &nsym));
  // The same pattern recurs below: one getter reports the count, the vectors are sized from it,
  // and a second getter fills them.
  for (int64_t m = 0; m < nsym; ++m) {
    int32_t dim = 0, type = -1;
    int64_t nz = 0;
    check("symmatinfo", KVR_getsymmatinfo(t, m, &dim, &nz, &type));
    std::vector<int32_t> si(nz), sj(nz);
    std::vector<double> sv(nz);
    check("sparsesymmat", KVR_getsparsesymmat(t, m, nz, si.data(), sj.data(), sv.data()));
    o << "symmat " << m << " dim " << dim << " type " << type << '\n';
    put(o, " i", si), put(o, " j", sj), put(o, " v", sv);
  }

  // Semidefinite coefficients: the effective positions and the whole logs.
  for (int32_t which = 0; which < 2; ++which) {
    int64_t nz = 0, n = 0;
    check("numbarnz", which ? KVR_getnumbaranz(t, &nz) : KVR_getnumbarcnz(t, &nz));
    std::vector<int64_t> idx(nz);
    check("sparsity", which ? KVR_getbarasparsity(t, nz, &n, idx.data())
                            : KVR_getbarcsparsity(t, nz, &n, idx.data()));
    put(o, which ? "bara positions" : "barc positions", idx);
    for (int64_t e : idx) {
      int64_t num = 0;
      // The barC getter has no constraint index to return, so i stays 0 and its entries print as
      // "at 0,j".
      int32_t i = 0, j = 0;
      check("idxinfo", which ? KVR_getbaraidxinfo(t, e, &num) : KVR_getbarcidxinfo(t, e, &num));
      std::vector<int64_t> sub(num);
      std::vector<double> w(num);
      check("idx", which ? KVR_getbaraidx(t, e, num, &i, &j, &num, sub.data(), w.data())
                         : KVR_getbarcidx(t, e, num, &j, &num, sub.data(), w.data()));
      o << " entry " << e << " at " << i << ',' << j << '\n';
      put(o, "  sub", sub), put(o, "  w", w);
    }
    int64_t ntrip = 0, got = 0;
    check("numblocktriplets", which ? KVR_getnumbarablocktriplets(t, &ntrip)
                                    : KVR_getnumbarcblocktriplets(t, &ntrip));
    // bi is not passed in the barC pass and prints as zeros. The vectors have ntrip elements,
    // while got is the number the getter says it delivered; printing both exposes a disagreement
    // between the two.
    std::vector<int32_t> bi(ntrip), bj(ntrip), bk(ntrip), bl(ntrip);
    std::vector<double> bv(ntrip);
    check("blocktriplet",
          which ? KVR_getbarablocktriplet(t, ntrip, &got, bi.data(), bj.data(), bk.data(),
                                          bl.data(), bv.data())
                : KVR_getbarcblocktriplet(t, ntrip, &got, bj.data(), bk.data(), bl.data(),
                                          bv.data()));
    o << (which ? "bara" : "barc") << " triplets " << got << '\n';
    put(o, " i", bi), put(o, " j", bj), put(o, " k", bk), put(o, " l", bl), put(o, " v", bv);
  }

  // Affine expressions.
  int64_t numafe = 0, fnz = 0;
  check("numafe", KVR_getnumafe(t, &numafe));
  check("afefnumnz", KVR_getafefnumnz(t, &fnz));
  o << "afes " << numafe << " fnz " << fnz << '\n';
  std::vector<double> g(numafe);
  check("gslice", KVR_getafegslice(t, 0, numafe, g.data()));
  put(o, "g", g);
  std::vector<int64_t> ti(fnz);
  std::vector<int32_t> tj(fnz);
  std::vector<double> tv(fnz);
  check("afeftrip", KVR_getafeftrip(t, ti.data(), tj.data(), tv.data()));
  // Sorting happens before printing and changes just the local copies; the task keeps its own
  // order.
  if (canonical) sorttriplets(ti, tj, tv);
  put(o, "ftrip i", ti), put(o, "ftrip j", tj), put(o, "ftrip v", tv);
  for (int64_t i = 0; i < numafe; ++i) {
    // rn sizes the row buffers and n is the count returned with the row itself; n is the one
    // printed.
    int32_t n = 0, rn = 0, ne = 0;
    int64_t nt = 0;
    check("afefrownumnz", KVR_getafefrownumnz(t, i, &rn));
    std::vector<int32_t> vj(rn);
    std::vector<double> vv(rn);
    check("afefrow", KVR_getafefrow(t, i, &n, vj.data(), vv.data()));
    if (canonical) {
      // A single row has no row index to sort by. A constant first key makes the column decide:
      // columns 2, 0 with values 1.5, -2 become 0, 2 with -2, 1.5.
      std::vector<int32_t> zero(vj.size(), 0);
      sorttriplets(zero, vj, vv);
    }
    check("barfrowinfo", KVR_getafebarfrowinfo(t, i, &ne, &nt));
    // ne counts the semidefinite variables in the row and nt the weighted matrices over all of
    // them. Hence bv, bp and bc have ne elements, while bid and bw have nt.
    std::vector<int32_t> bv(ne);
    std::vector<int64_t> bp(ne), bc(ne), bid(nt);
    std::vector<double> bw(nt);
    check("barfrow", KVR_getafebarfrow(t, i, bv.data(), bp.data(), bc.data(), bid.data(),
                                       bw.data()));
    o << "afe " << i << " fnz " << n << '\n';
    put(o, " fj", vj), put(o, " fv", vv), put(o, " barvar", bv), put(o, " ptr", bp);
    put(o, " cnt", bc), put(o, " mat", bid), put(o, " w", bw);
  }
  int64_t nbt = 0, gotb = 0;
  check("afebarfnum", KVR_getafebarfnumblocktriplets(t, &nbt));
  std::vector<int64_t> ba(nbt);
  std::vector<int32_t> bj2(nbt), bk2(nbt), bl2(nbt);
  std::vector<double> bv2(nbt);
  check("afebarftrip", KVR_getafebarfblocktriplet(t, nbt, &gotb, ba.data(), bj2.data(),
                                                  bk2.data(), bl2.data(), bv2.data()));
  put(o, "barf a", ba), put(o, "barf j", bj2), put(o, "barf k", bk2), put(o, "barf l", bl2);
  put(o, "barf v", bv2);

  // Domains.
  int64_t numdom = 0;
  check("numdomain", KVR_getnumdomain(t, &numdom));
  for (int64_t d = 0; d < numdom; ++d) {
    int32_t type = -1;
    int64_t n = 0, nleft = 0;
    check("domaintype", KVR_getdomaintype(t, d, &type));
    check("domainn", KVR_getdomainn(t, d, &n));
    o << "domain " << d << " type " << type << " n " << n;
    // Only the two power cones have exponents to ask for. The size was read above, so null is
    // passed for it and just the number of alphas is fetched.
    if (type == KVR_DOMAIN_PRIMAL_POWER_CONE || type == KVR_DOMAIN_DUAL_POWER_CONE) {
      check("powerinfo", KVR_getpowerdomaininfo(t, d, nullptr, &nleft));
      std::vector<double> alpha(nleft);
      check("poweralpha", KVR_getpowerdomainalpha(t, d, alpha.data()));
      put(o, " alpha", alpha);
    }
    o << '\n';
  }

  // Affine conic constraints and the views over their rows.
  int64_t numacc = 0, ntot = 0;
  check("numacc", KVR_getnumacc(t, &numacc));
  check("accntot", KVR_getaccntot(t, &ntot));
  o << "accs " << numacc << " rows " << ntot << '\n';
  for (int64_t i = 0; i < numacc; ++i) {
    int64_t n = 0, dom = 0;
    check("accn", KVR_getaccn(t, i, &n));
    check("accdomain", KVR_getaccdomain(t, i, &dom));
    std::vector<int64_t> afes(n);
    std::vector<double> b(n);
    check("accafeidxlist", KVR_getaccafeidxlist(t, i, afes.data()));
    check("accb", KVR_getaccb(t, i, b.data()));
    o << "acc " << i << " domain " << dom << '\n';
    put(o, " afes", afes), put(o, " b", b);
  }
  // The bulk getters repeat what the loop above read per constraint, with the rows of all ACCs
  // joined into vectors of length ntot. Showing both lets a mismatch between the two views be
  // seen.
  std::vector<int64_t> alld(numacc), alla(ntot);
  std::vector<double> allb(ntot), accg(ntot);
  check("accs", KVR_getaccs(t, alld.data(), alla.data(), allb.data()));
  check("accgvector", KVR_getaccgvector(t, accg.data()));
  put(o, "accs d", alld), put(o, "accs a", alla), put(o, "accs b", allb), put(o, "acc g", accg);
  int64_t accfnz = 0;
  check("accfnumnz", KVR_getaccfnumnz(t, &accfnz));
  std::vector<int64_t> ar(accfnz);
  std::vector<int32_t> ac(accfnz);
  std::vector<double> av(accfnz);
  check("accftrip", KVR_getaccftrip(t, ar.data(), ac.data(), av.data()));
  if (canonical) sorttriplets(ar, ac, av);
  put(o, "accf r", ar), put(o, "accf c", ac), put(o, "accf v", av);
  int64_t accbt = 0, gota = 0;
  check("accbarfnum", KVR_getaccbarfnumblocktriplets(t, &accbt));
  std::vector<int64_t> abr(accbt);
  std::vector<int32_t> abj(accbt), abk(accbt), abl(accbt);
  std::vector<double> abv(accbt);
  check("accbarftrip", KVR_getaccbarfblocktriplet(t, accbt, &gota, abr.data(), abj.data(),
                                                  abk.data(), abl.data(), abv.data()));
  put(o, "accbarf r", abr), put(o, "accbarf j", abj), put(o, "accbarf k", abk);
  put(o, "accbarf l", abl), put(o, "accbarf v", abv);

  // Disjunctive constraints.
  int64_t numdjc = 0, dt = 0, at = 0, tt = 0;
  check("numdjc", KVR_getnumdjc(t, &numdjc));
  check("djcdomaintot", KVR_getdjcnumdomaintot(t, &dt));
  check("djcafetot", KVR_getdjcnumafetot(t, &at));
  check("djctermtot", KVR_getdjcnumtermtot(t, &tt));
  o << "djcs " << numdjc << ' ' << dt << ' ' << at << ' ' << tt << '\n';
  for (int64_t i = 0; i < numdjc; ++i) {
    int64_t nd = 0, na = 0, nt = 0;
    check("djcnumdomain", KVR_getdjcnumdomain(t, i, &nd));
    check("djcnumafe", KVR_getdjcnumafe(t, i, &na));
    check("djcnumterm", KVR_getdjcnumterm(t, i, &nt));
    std::vector<int64_t> d(nd), a(na), ts(nt);
    std::vector<double> b(na);
    check("djcdomains", KVR_getdjcdomainidxlist(t, i, d.data()));
    check("djcafes", KVR_getdjcafeidxlist(t, i, a.data()));
    check("djcb", KVR_getdjcb(t, i, b.data()));
    check("djcterms", KVR_getdjctermsizelist(t, i, ts.data()));
    o << "djc " << i << '\n';
    put(o, " d", d), put(o, " a", a), put(o, " b", b), put(o, " terms", ts);
  }
  // Domains, AFEs with their b, and term sizes are sized by their totals; dn has one element per
  // constraint.
  std::vector<int64_t> dd(dt), da(at), dts(tt), dn(numdjc);
  std::vector<double> db(at);
  check("djcs", KVR_getdjcs(t, dd.data(), da.data(), db.data(), dts.data(), dn.data()));
  put(o, "djcs d", dd), put(o, "djcs a", da), put(o, "djcs b", db), put(o, "djcs t", dts);
  put(o, "djcs n", dn);

  // Names of the conic items.
  char name[256];
  // Unlike the getters above, a failing name getter adds nothing to the text: the item is just
  // left out.
  for (int64_t d = 0; d < numdom; ++d)
    if (KVR_getdomainname(t, d, sizeof name, name) == KVR_RES_OK) o << "domain name " << name << '\n';
  for (int64_t i = 0; i < numacc; ++i)
    if (KVR_getaccname(t, i, sizeof name, name) == KVR_RES_OK) o << "acc name " << name << '\n';
  for (int64_t i = 0; i < numdjc; ++i)
    if (KVR_getdjcname(t, i, sizeof name, name) == KVR_RES_OK) o << "djc name " << name << '\n';
  return o.str();
}

// One domain of every type, in type order, into d[0..12]: R^2, zero, plus
// and minus of size 1, the quadratic, rotated, both exponential, both power
// (alpha 2, 6), both geometric-mean cones and the svec PSD cone, of size 3.
inline void appendalldomains(kvrtask_t t, int64_t d[13]) {
  // ASSERT_EQ returns from the function it stands in, here the lambda. A failed call is reported
  // as a fatal failure, but the calls after it still run.
  auto ok = [](KVRrescode_enum r) { ASSERT_EQ(r, KVR_RES_OK); };
  const double alpha[] = {2.0, 6.0};
  // The order of the appends fixes which slot holds which cone; build() picks its domains by these
  // slots.
  ok(KVR_appendrdomain(t, 2, &d[0]));
  ok(KVR_appendrzerodomain(t, 1, &d[1]));
  ok(KVR_appendrplusdomain(t, 1, &d[2]));
  ok(KVR_appendrminusdomain(t, 1, &d[3]));
  ok(KVR_appendquadraticconedomain(t, 3, &d[4]));
  ok(KVR_appendrquadraticconedomain(t, 3, &d[5]));
  ok(KVR_appendprimalexpconedomain(t, &d[6]));
  ok(KVR_appenddualexpconedomain(t, &d[7]));
  // Size 3 with two alphas leaves one member of the cone without an exponent.
  ok(KVR_appendprimalpowerconedomain(t, 3, 2, alpha, &d[8]));
  ok(KVR_appenddualpowerconedomain(t, 3, 2, alpha, &d[9]));
  ok(KVR_appendprimalgeomeanconedomain(t, 3, &d[10]));
  ok(KVR_appenddualgeomeanconedomain(t, 3, &d[11]));
  // Size 3 is the lower triangle of a symmetric 2 by 2 matrix: 2*3/2 = 3.
  ok(KVR_appendsvecpsdconedomain(t, 3, &d[12]));
}

// A task with two variables, two constraints, semidefinite variables of
// dimensions 2 and 3 with barC and barA, six AFEs with F, g and barF, one
// domain of every type, ACCs on them and two DJCs.
inline void build(kvrtask_t t) {
  auto ok = [](KVRrescode_enum r) { ASSERT_EQ(r, KVR_RES_OK); };
  const int32_t dims[] = {2, 3};
  // The literal indices used from here on count from zero, so t must be empty on entry. The F
  // entries below use columns 0, 1 and 2.
  ok(KVR_appendvars(t, 3));
  ok(KVR_appendcons(t, 2));
  ok(KVR_appendbarvars(t, 2, dims));
  // Matrices: 0 and 1 of dimension 2, 2 of dimension 3.
  const int32_t i0[] = {0, 1, 1}, j0[] = {0, 0, 1};
  // Lower triangle entries: (0,0) = 1, (1,0) = 0.5 and (1,1) = 2.
  const double v0[] = {1.0, 0.5, 2.0};
  // For matrix 2 these are (2,0) = -1 and (1,1) = 4.
  const int32_t i2[] = {2, 1}, j2[] = {0, 1};
  const double v2[] = {-1.0, 4.0};
  int64_t m = 0;
  ok(KVR_appendsparsesymmat(t, 2, 3, i0, j0, v0, &m));
  // Shifting the arrays by one and taking one entry gives matrix 1 the single element (1,0) = 0.5.
  // The index returned in m is not used; the lists below rely on the order of these three calls.
  ok(KVR_appendsparsesymmat(t, 2, 1, i0 + 1, j0 + 1, v0 + 1, &m));
  ok(KVR_appendsparsesymmat(t, 3, 2, i2, j2, v2, &m));
  const int64_t m01[] = {0, 1}, m2[] = {2};
  const double w[] = {2.0, 3.0};
  // barC_0 combines matrix 0 with weight 2 and matrix 1 with weight 3; barC_1 takes matrix 2 with
  // the first weight, 2.
  ok(KVR_putbarcj(t, 0, 2, m01, w));
  ok(KVR_putbarcj(t, 1, 1, m2, w));
  // Matrix 1 with weight 3, written first so that the later call for the same position has
  // something to replace. Swapping the two would leave this single term as the final barA_10.
  ok(KVR_putbaraij(t, 1, 0, 1, m01 + 1, w + 1));
  ok(KVR_putbaraij(t, 0, 1, 1, m2, w));
  ok(KVR_putbaraij(t, 1, 0, 2, m01, w));  // supersedes the first barA_10

  ok(KVR_appendafes(t, 6));
  // The columns are given in descending order on purpose of coverage: stored order and canonical
  // order can then differ in a snapshot.
  const int32_t fj[] = {2, 0};
  const double fv[] = {1.5, -2.0};
  ok(KVR_putafefrow(t, 0, 2, fj, fv));
  ok(KVR_putafefentry(t, 3, 1, 7.0));
  ok(KVR_putafefentry(t, 5, 2, -1.0));
  const int64_t ga[] = {1, 4};
  const double gv[] = {0.25, -3.0};
  // AFEs 1 and 4 get a constant term; AFE 2 gets neither F, g nor barF and stands for an empty
  // row.
  ok(KVR_putafeglist(t, 2, ga, gv));
  // AFE 1 receives semidefinite variable 1 before variable 0, and with matrix 2 at weight 3. AFE 4
  // below uses just the first element of each list: matrix 0 with weight 2.
  ok(KVR_putafebarfentry(t, 1, 1, 1, m2, w + 1));
  ok(KVR_putafebarfentry(t, 1, 0, 2, m01, w));
  ok(KVR_putafebarfentry(t, 4, 0, 1, m01, w));

  // Domains of all thirteen types.
  int64_t d[13];
  appendalldomains(t, d);
  // The literal 4 equals d[4] because the task had no domains before appendalldomains ran.
  ok(KVR_putdomainname(t, 4, "qcone"));

  // AFE 1 is listed twice with different b, so one expression feeds two rows of the same
  // constraint. Three rows match the size of the quadratic cone.
  const int64_t qa[] = {0, 1, 1};
  const double qb[] = {0.5, 0.0, -1.0};
  ok(KVR_appendacc(t, d[4], 3, qa, qb));
  // Takes three consecutive AFEs starting at 3, that is 3, 4 and 5, with no b given.
  ok(KVR_appendaccseq(t, d[12], 3, 3, nullptr));
  // The AFE list is shared out by domain size: d[2] has size 1 and takes AFE 5, d[0] has size 2
  // and takes AFEs 4 and 2. The sizes must add up to the 3 passed below.
  const int64_t two[] = {d[2], d[0]}, ta[] = {5, 4, 2};
  ok(KVR_appendaccs(t, 2, two, 3, ta, nullptr));
  ok(KVR_putaccname(t, 1, "psd"));

  // Constraint 1 is filled in below while constraint 0 stays without terms, so the getters are
  // also exercised on an empty one.
  ok(KVR_appenddjcs(t, 2));
  // The three domains have size 1 each and so use one AFE each; AFE 0 appears in two of them.
  const int64_t dd[] = {d[2], d[3], d[1]}, da[] = {0, 0, 3};
  // Terms count domains: the first term is d[2] alone, the second joins d[3] and d[1]. The sizes
  // must sum to the number of domains, 1 + 2 = 3.
  const int64_t terms[] = {1, 2};
  const double db[] = {1.0, -1.0, 0.0};
  ok(KVR_putdjc(t, 1, 3, dd, 3, da, db, 2, terms));
  ok(KVR_putdjcname(t, 0, "empty"));
}

// What the linear and quadratic getters, the names and the interior
// solution show, after the conic snapshot.
inline std::string describelinear(kvrtask_t t) {
  std::ostringstream o;
  // The canonical form is used so that two tasks with the same F entries stored in a different
  // order give the same text.
  o << snapshot(t, true);
  int32_t nc = 0, nv = 0, nint = -1;
  KVR_getnumcon(t, &nc);
  KVR_getnumvar(t, &nv);
  KVR_getnumintvar(t, &nint);
  o << "intvars " << nint << '\n';
  // The extra element keeps key[0], lo[0] and up[0] valid even for a task without constraints or
  // variables. A column has at most nc nonzeros, so sub and val can hold any of them.
  std::vector<int32_t> sub(nc + 1), key(std::max(nc, nv) + 1);
  std::vector<double> val(std::max(nc, nv) + 1), lo(val.size()), up(val.size());
  // Room for 15 characters and the terminator.
  char name[16];
  for (int32_t j = 0; j < nv; ++j) {
    int32_t nz = 0, type = -1;
    double c = 0;
    KVR_getacol(t, j, &nz, sub.data(), val.data());
    KVR_getvarname(t, j, sizeof name, name);
    KVR_getcj(t, j, &c);
    KVR_getvartype(t, j, &type);
    // One bound is fetched at a time, so element 0 of the three vectors is reused for each
    // variable and later for each constraint.
    KVR_getvarbound(t, j, key.data(), lo.data(), up.data());
    // This stream keeps the default precision of 6 digits, unlike the snapshot part: 1/3 prints as
    // 0.333333, and smaller differences do not show.
    o << name << " c " << c << " type " << type << " bound " << key[0] << ' ' << lo[0] << ' '
      << up[0] << " col";
    for (int32_t k = 0; k < nz; ++k) o << ' ' << sub[k] << ':' << val[k];
    o << '\n';
  }
  for (int32_t i = 0; i < nc; ++i) {
    KVR_getconname(t, i, sizeof name, name);
    KVR_getconbound(t, i, key.data(), lo.data(), up.data());
    o << name << " bound " << key[0] << ' ' << lo[0] << ' ' << up[0] << '\n';
  }
  // Fixed room for 20 triplets, reused for the objective and for each constraint; tasks described
  // here must keep each quadratic part within that.
  std::vector<int32_t> qi(20), qj(20);
  std::vector<double> qv(20);
  int64_t nq = 0;
  KVR_getqobj64(t, 20, &nq, qi.data(), qj.data(), qv.data());
  o << "qobj";
  for (int64_t k = 0; k < nq; ++k) o << ' ' << qi[k] << ',' << qj[k] << ':' << qv[k];
  for (int32_t i = 0; i < nc; ++i) {
    KVR_getqconk64(t, i, 20, &nq, qi.data(), qj.data(), qv.data());
    // The line break comes first because the line before is still open; the break before "sol"
    // closes the last one.
    o << "\nqcon " << i;
    for (int64_t k = 0; k < nq; ++k) o << ' ' << qi[k] << ',' << qj[k] << ':' << qv[k];
  }
  int32_t prosta = -1, solsta = -1;
  // One spare element each, so that data() points at real storage even when a count is zero.
  std::vector<int32_t> skc(nc + 1), skx(nv + 1);
  std::vector<double> xc(nc + 1), xx(nv + 1), y(nc + 1);
  // Null is passed for the parts of the solution that are not printed. The two statuses start at
  // -1, outside what a filled-in solution is expected to show.
  KVR_getsolution(t, KVR_SOL_ITR, &prosta, &solsta, skc.data(), skx.data(), nullptr, xc.data(),
                  xx.data(), y.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  o << "\nsol " << prosta << ' ' << solsta << '\n';
  // Constraint lines hold the status key, the activity and the dual value y; the variable lines
  // after them hold the key and the value.
  for (int32_t i = 0; i < nc; ++i) o << skc[i] << ' ' << xc[i] << ' ' << y[i] << '\n';
  for (int32_t j = 0; j < nv; ++j) o << skx[j] << ' ' << xx[j] << '\n';
  return o.str();
}

}  // namespace conictask

#endif  // KOVRA_TESTS_API_CONICTASK_H
