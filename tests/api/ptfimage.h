// Test support for the text writers: what the getters say of a task, as text
// with doubles by their bits, in a form that does not depend on how the AFE
// rows are numbered (each conic row shows its F row, barF row and g - b).
#ifndef KOVRA_TESTS_API_PTFIMAGE_H
#define KOVRA_TESTS_API_PTFIMAGE_H

#include <kovra.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace ptfimage {

// Turns a task into one text, so that two tasks can be compared as strings. image walks the
// problem data in a fixed order and then, if asked, the defined solutions, while the smaller
// helpers write values, vectors, affine rows and domains to the same stream. Order is normalised
// by sorting for linear rows and for the semidefinite coefficient entries; elsewhere the getters'
// order is kept and counts as part of the image. AFE and domain indices are followed but not
// written, so their numbering does not matter.
inline std::string bits(double v) {
  // NaN has many bit patterns; they all become one word so that two NaNs compare equal.
  if (std::isnan(v)) return "nan";
  std::ostringstream o;
  // Bits avoid any rounding by decimal printing: 1.0 gives 3ff0000000000000. Zero and minus zero
  // differ here, as 0 and 8000000000000000.
  o << std::hex << std::bit_cast<uint64_t>(v);
  return o.str();
}

// Writes a label, a colon and the values on one line, doubles by their bits and integers in
// decimal. The label "c" with {1.0, 0.0} gives "c: 3ff0000000000000 0".
template <typename T>
void list(std::ostringstream &o, const char *what, const std::vector<T> &v) {
  o << what << ':';
  for (const T &x : v) {
    if constexpr (std::is_floating_point_v<T>)
      o << ' ' << bits(x);
    else
      o << ' ' << x;
  }
  o << '\n';
}

// The F row and barF row of an AFE, sorted, and the constant c.
inline void afe(std::ostringstream &o, kvrtask_t t, int64_t r, double c) {
  int32_t nz = 0;
  // The count comes first because it sizes the buffers for the call that fetches the row.
  KVR_getafefrownumnz(t, r, &nz);
  std::vector<int32_t> j(nz);
  std::vector<double> v(nz);
  KVR_getafefrow(t, r, &nz, j.data(), v.data());
  std::vector<std::pair<int32_t, double>> row;
  // Stored zeros are dropped, so a row with an explicit zero looks the same as one without the
  // entry.
  for (int32_t k = 0; k < nz; ++k)
    if (v[k] != 0.0) row.push_back({j[k], v[k]});
  std::sort(row.begin(), row.end());
  o << "  row";
  for (auto &e : row) o << ' ' << e.first << ':' << bits(e.second);
  int32_t ne = 0;
  int64_t nt = 0;
  KVR_getafebarfrowinfo(t, r, &ne, &nt);
  std::vector<int32_t> bv(ne);
  std::vector<int64_t> bp(ne), bc(ne), bid(nt);
  std::vector<double> bw(nt);
  // Without any block there is nothing to fetch, and the loop below writes nothing.
  if (ne) KVR_getafebarfrow(t, r, bv.data(), bp.data(), bc.data(), bid.data(), bw.data());
  for (int32_t e = 0; e < ne; ++e) {
    o << " bar" << bv[e] << '<';
    // bp[e] is where block e starts in the shared term arrays and bc[e] is its length. With bp {0,
    // 2} and bc {2, 1}, block 0 owns terms 0 and 1 and block 1 owns term 2. Blocks and terms keep
    // the getter's order.
    for (int64_t k = bp[e]; k < bp[e] + bc[e]; ++k) o << bid[k] << '*' << bits(bw[k]) << ' ';
    o << '>';
  }
  o << " const " << bits(c) << '\n';
}

// Describes a domain by type and dimension instead of its index, so equal domains stored under
// different indices look alike.
inline void domain(std::ostringstream &o, kvrtask_t t, int64_t d) {
  int32_t type = 0;
  int64_t n = 0;
  KVR_getdomaintype(t, d, &type);
  KVR_getdomainn(t, d, &n);
  o << " domain " << type << ' ' << n;
  // Type and dimension do not settle a power cone, so its exponents are written too; nleft sizes
  // their buffer.
  if (type == KVR_DOMAIN_PRIMAL_POWER_CONE || type == KVR_DOMAIN_DUAL_POWER_CONE) {
    int64_t nleft = 0;
    KVR_getpowerdomaininfo(t, d, nullptr, &nleft);
    std::vector<double> a(nleft);
    KVR_getpowerdomainalpha(t, d, a.data());
    for (double x : a) o << ' ' << bits(x);
  }
  o << '\n';
}

// Everything the formats carry, solutions included. With rangesasfixed, a
// range with equal ends shows as fixed (what a reader of relations makes of
// it).
inline std::string image(kvrtask_t t, bool withsolutions = true, bool rangesasfixed = false) {
  std::ostringstream o;
  int32_t m = 0, n = 0, nb = 0, nk = 0, sense = 0;
  KVR_getnumcon(t, &m);
  KVR_getnumvar(t, &n);
  KVR_getnumbarvar(t, &nb);
  KVR_getnumcone(t, &nk);
  KVR_getobjsense(t, &sense);
  o << "sizes " << m << ' ' << n << ' ' << nb << ' ' << nk << " sense " << sense << '\n';
  // One buffer serves every name, so each name has to be written out before the next getter
  // overwrites it.
  char buf[256];
  KVR_gettaskname(t, sizeof buf, buf);
  o << "task '" << buf << "'\n";
  KVR_getobjname(t, sizeof buf, buf);
  o << "obj '" << buf << "'\n";
  double cfix = 0;
  KVR_getcfix(t, &cfix);
  std::vector<double> c(n);
  KVR_getc(t, c.data());
  o << "cfix " << bits(cfix) << '\n';
  list(o, "c", c);
  for (int32_t j = 0; j < n; ++j) {
    int32_t bk = 0, type = 0;
    double lo = 0, up = 0;
    KVR_getvarbound(t, j, &bk, &lo, &up);
    // Done before printing because the tests below look at bk: a range [2, 2] then shows as fixed
    // with the single value 2, not as a range with two.
    if (rangesasfixed && bk == KVR_BK_RA && lo == up) bk = KVR_BK_FX;
    KVR_getvartype(t, j, &type);
    KVR_getvarname(t, j, sizeof buf, buf);
    o << "var '" << buf << "' " << bk;
    // A bound is written only where its kind uses it, so whatever the getter reports for an unused
    // side cannot make two images differ. A fixed bound shows its lower value only.
    if (bk != KVR_BK_FR && bk != KVR_BK_UP) o << ' ' << bits(lo);
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) o << ' ' << bits(up);
    o << " type " << type << '\n';
  }
  // Room for a full row of A, reused for all rows; just the first nz entries belong to the current
  // one.
  std::vector<int32_t> sub(n);
  std::vector<double> val(n);
  for (int32_t i = 0; i < m; ++i) {
    int32_t bk = 0, nz = 0;
    double lo = 0, up = 0;
    KVR_getconbound(t, i, &bk, &lo, &up);
    if (rangesasfixed && bk == KVR_BK_RA && lo == up) bk = KVR_BK_FX;
    KVR_getconname(t, i, sizeof buf, buf);
    KVR_getarow(t, i, &nz, sub.data(), val.data());
    std::vector<std::pair<int32_t, double>> row;
    for (int32_t k = 0; k < nz; ++k)
      if (val[k] != 0.0) row.push_back({sub[k], val[k]});
    // Sorted by column, so the order in which a row's entries were stored does not show.
    std::sort(row.begin(), row.end());
    o << "con '" << buf << "' " << bk;
    if (bk != KVR_BK_FR && bk != KVR_BK_UP) o << ' ' << bits(lo);
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) o << ' ' << bits(up);
    for (auto &e : row) o << ' ' << e.first << ':' << bits(e.second);
    o << '\n';
  }
  for (int32_t k = 0; k < nk; ++k) {
    int32_t ct = 0, nm = 0;
    double p = 0;
    KVR_getconeinfo(t, k, &ct, &p, &nm);
    // The info call supplies the member count that sizes this list. Members are not sorted, so a
    // different order within a cone gives a different image.
    std::vector<int32_t> mem(nm);
    KVR_getcone(t, k, &ct, &p, &nm, mem.data());
    KVR_getconename(t, k, sizeof buf, buf);
    o << "cone '" << buf << "' " << ct << ' ' << bits(p);
    list(o, "", mem);
  }
  for (int32_t j = 0; j < nb; ++j) {
    int32_t d = 0;
    KVR_getdimbarvarj(t, j, &d);
    KVR_getbarvarname(t, j, sizeof buf, buf);
    o << "barvar '" << buf << "' " << d << '\n';
  }
  int64_t nsym = 0;
  KVR_getnumsymmat(t, &nsym);
  // Matrices are written in index order, and the semidefinite entries below refer to them by
  // index. Two tasks therefore match only if they number their matrices alike.
  for (int64_t s = 0; s < nsym; ++s) {
    int32_t dim = 0, type = 0;
    int64_t nz = 0;
    KVR_getsymmatinfo(t, s, &dim, &nz, &type);
    std::vector<int32_t> si(nz), sj(nz);
    std::vector<double> sv(nz);
    KVR_getsparsesymmat(t, s, nz, si.data(), sj.data(), sv.data());
    o << "symmat " << dim;
    for (int64_t k = 0; k < nz; ++k) o << " (" << si[k] << ',' << sj[k] << ',' << bits(sv[k]) << ')';
    o << '\n';
  }
  // Pass 0 handles the objective's entries (barc), pass 1 those of the constraints (bara).
  for (int which = 0; which < 2; ++which) {
    int64_t nz = 0;
    which ? KVR_getnumbaranz(t, &nz) : KVR_getnumbarcnz(t, &nz);
    std::vector<int64_t> idx(nz);
    // nz goes in as the capacity and comes back as the number of entries.
    if (nz) which ? KVR_getbarasparsity(t, nz, &nz, idx.data()) : KVR_getbarcsparsity(t, nz, &nz, idx.data());
    std::vector<std::string> entries;
    for (int64_t e : idx) {
      int64_t num = 0;
      // The barc getter has no row output, so i stays 0 in those lines.
      int32_t i = 0, j = 0;
      which ? KVR_getbaraidxinfo(t, e, &num) : KVR_getbarcidxinfo(t, e, &num);
      std::vector<int64_t> ms(num);
      std::vector<double> w(num);
      which ? KVR_getbaraidx(t, e, num, &i, &j, &num, ms.data(), w.data())
            : KVR_getbarcidx(t, e, num, &j, &num, ms.data(), w.data());
      std::ostringstream x;
      x << (which ? "bara " : "barc ") << i << ' ' << j;
      for (int64_t k = 0; k < num; ++k) x << ' ' << ms[k] << '*' << bits(w[k]);
      entries.push_back(x.str());
    }
    // Sorting as text puts "bara 10 0" before "bara 2 0"; that does no harm, since the order only
    // has to be the same for both images.
    std::sort(entries.begin(), entries.end());
    for (auto &e : entries) o << e << '\n';
  }
  int64_t nacc = 0, ndjc = 0;
  KVR_getnumacc(t, &nacc);
  KVR_getnumdjc(t, &ndjc);
  for (int64_t a = 0; a < nacc; ++a) {
    int64_t d = 0, an = 0;
    KVR_getaccdomain(t, a, &d);
    KVR_getaccn(t, a, &an);
    KVR_getaccname(t, a, sizeof buf, buf);
    o << "acc '" << buf << "'";
    domain(o, t, d);
    std::vector<int64_t> afes(an);
    std::vector<double> b(an);
    KVR_getaccafeidxlist(t, a, afes.data());
    KVR_getaccb(t, a, b.data());
    for (int64_t k = 0; k < an; ++k) {
      double g = 0;
      KVR_getafeg(t, afes[k], &g);
      // Only the difference g - b is shown, so a constant may sit on either side: g = 3 with b = 1
      // and g = 2 with b = 0 both give 2.
      afe(o, t, afes[k], g - b[k]);
    }
  }
  for (int64_t d = 0; d < ndjc; ++d) {
    int64_t nt = 0, nd = 0, na = 0;
    KVR_getdjcnumterm(t, d, &nt);
    KVR_getdjcnumdomain(t, d, &nd);
    KVR_getdjcnumafe(t, d, &na);
    // Terms, domains and affine rows have separate counts, so each list gets its own size; b has
    // one value for each affine row.
    std::vector<int64_t> ts(nt), doms(nd), afes(na);
    std::vector<double> b(na);
    KVR_getdjctermsizelist(t, d, ts.data());
    KVR_getdjcdomainidxlist(t, d, doms.data());
    KVR_getdjcafeidxlist(t, d, afes.data());
    KVR_getdjcb(t, d, b.data());
    KVR_getdjcname(t, d, sizeof buf, buf);
    o << "djc '" << buf << "'";
    list(o, " terms", ts);
    // Domains and then affine rows follow the term sizes as flat lists in stored order, so
    // reordering the terms changes the image.
    for (int64_t k = 0; k < nd; ++k) domain(o, t, doms[k]);
    for (int64_t k = 0; k < na; ++k) {
      double g = 0;
      KVR_getafeg(t, afes[k], &g);
      afe(o, t, afes[k], g - b[k]);
    }
  }
  // Stopping here leaves the problem data alone, for comparisons in which solutions should not
  // count.
  if (!withsolutions) return o.str();
  for (int32_t s : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    int32_t def = 0;
    KVR_solutiondef(t, s, &def);
    // An undefined solution leaves no line at all, so a solution present in just one of two tasks
    // makes their images differ.
    if (!def) continue;
    int32_t solsta = 0, prosta = 0;
    KVR_getsolsta(t, s, &solsta);
    KVR_getprosta(t, s, &prosta);
    o << "solution " << s << ' ' << solsta << ' ' << prosta << '\n';
    std::vector<int32_t> skx(n), skc(m);
    std::vector<double> xx(n), slx(n), sux(n), snx(n), xc(m), slc(m), suc(m);
    KVR_getskx(t, s, skx.data());
    KVR_getskc(t, s, skc.data());
    KVR_getxx(t, s, xx.data());
    KVR_getxc(t, s, xc.data());
    list(o, " skx", skx), list(o, " skc", skc), list(o, " xx", xx), list(o, " xc", xc);
    // The integer solution carries no dual values, so the dual vectors are read for the other two
    // only.
    if (s != KVR_SOL_ITG) {
      KVR_getslx(t, s, slx.data());
      KVR_getsux(t, s, sux.data());
      KVR_getslc(t, s, slc.data());
      KVR_getsuc(t, s, suc.data());
      list(o, " slx", slx), list(o, " sux", sux), list(o, " slc", slc), list(o, " suc", suc);
      // snx holds the duals of the cones and is left out when the task has none.
      if (nk) {
        KVR_getsnx(t, s, snx.data());
        list(o, " snx", snx);
      }
    }
    // Semidefinite variables and the duals of the affine conic constraints are written for the
    // interior-point solution only.
    if (s == KVR_SOL_ITR) {
      for (int32_t j = 0; j < nb; ++j) {
        int64_t len = 0;
        KVR_getlenbarvarj(t, j, &len);
        std::vector<double> bx(len), bs(len);
        KVR_getbarxj(t, s, j, bx.data());
        KVR_getbarsj(t, s, j, bs.data());
        list(o, " barx", bx), list(o, " bars", bs);
      }
      for (int64_t a = 0; a < nacc; ++a) {
        int64_t an = 0;
        KVR_getaccn(t, a, &an);
        std::vector<double> y(an);
        KVR_getaccdoty(t, s, a, y.data());
        list(o, " doty", y);
      }
    }
  }
  return o.str();
}

}  // namespace ptfimage

#endif  // KOVRA_TESTS_API_PTFIMAGE_H
