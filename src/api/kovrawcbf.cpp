// CBF writer: the plan (layout) of the file, then its sections in order.
#include "api/kovrawcbf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovraafe.h"
#include "api/kovradjc.h"
#include "api/kovradomain.h"
#include "api/kovrainput.h"
#include "api/kovraparam.h"
#include "api/kovraqterm.h"
#include "api/kovrasys.h"
#include "api/rescode.h"
#include "cpub/gio.h"
#include "cpub/intmath.h"
#include "cpub/sysfile.h"

namespace {

const char *const kSrc = "src/api/kovrawcbf";

// Vectors over the task's allocator.
template <typename T>
struct vec : std::vector<T, KVR::IO::envallocator<T>> {
  explicit vec(sysenv *s) : std::vector<T, KVR::IO::envallocator<T>>(KVR::IO::envallocator<T>(s)) {}
};

// Cone kinds of the CON and VAR chunks.
enum cbfconekind : int32_t {
  kLPlus, kLMinus, kLZero, kFree, kQ, kQR, kExp, kExpD, kGMean, kGMeanD, kPow, kPowD
};
// Indexed by cbfconekind, so both lists have to keep the same order.
const char *const kKindText[] = {"L+", "L-", "L=", "F", "Q", "QR",
                                 "EXP", "EXP*", "GMEANABS", "GMEANABS*", "POW", "POW*"};

// Off-diagonal entries of a scaled PSD vector carry a factor sqrt(2), which
// this constant (1.0/sqrt(2.0) in double arithmetic) removes.
constexpr double kInvSqrt2 = 0.7071067811865475;

bool nonzero(double x) { return x < 0 || x > 0; }  // a NaN counts as zero

// Output: every line is formatted into a fixed buffer and written in one
// call, then a line feed; the status is sticky.
struct cbfwriter {
  sysfile *file = nullptr;
  int32_t status = 0;
  char buf[512];

  template <typename... A>
  void line(fmt::format_string<A...> f, A &&...a) {
    // format_to_n stops at the end of buf but reports the full length, so the min below keeps the
    // write inside the buffer and a line over 512 bytes is cut. Errors gather in status, which
    // sectionstatus looks at later.
    auto res = fmt::format_to_n(buf, sizeof buf, f, std::forward<A>(a)...);
    sysfile_writebytes(file, std::min<uint64_t>(res.size, sizeof buf), buf, &status);
    sysfile_newline(file, &status);
  }
  void empty() { sysfile_newline(file, &status); }
};

// The plan of the file.
struct cbflayout {
  // plan fills this once and the section writers only read it. CBF rows run in a fixed order: the
  // task's constraints, the rows of the non-PSD ACCs, two rows per ranged constraint, then bound
  // rows for nonzero lower bounds, upper bounds and fixed values. writecon, ACOORD and BCOORD each
  // work out positions from these counts, so a change of the order has to be made in all of them.
  explicit cbflayout(sysenv *s)
      : powidx(s), powlist{vec<int64_t>(s), vec<int64_t>(s)}, varkind(s), varsize(s),
        extrai(s), extraj(s), extrav(s), extrabi(s), extrabv(s), psdacc(s), accrow(s) {}
  vec<int64_t> powidx;      // per domain: position among its power kind, else -1
  vec<int64_t> powlist[2];  // primal and dual power domains in domain order
  int32_t version = 3;
  int32_t numranged = 0;     // R
  int32_t numscalar = 0;     // numvar + R
  vec<int32_t> varkind;      // chunk kinds (merged runs)
  vec<int32_t> varsize;
  vec<int64_t> extrai;       // extra A entries of the ranged constraints
  vec<int32_t> extraj;
  vec<double> extrav;
  vec<int64_t> extrabi;      // extra constants of the ranged constraints
  vec<double> extrabv;
  // A bound of zero is expressed by the variable's cone in VAR; these count the nonzero bounds,
  // which need a row of their own.
  int32_t lorows = 0, uprows = 0, fxrows = 0;
  vec<int64_t> psdacc;       // ACCs on the PSD cone, in ACC order
  int64_t psddim = 0;        // P: their total dimension
  vec<int64_t> accrow;       // per ACC: its first CBF row, or -1 on the PSD cone
  int64_t accrows = 0;       // rows of the non-PSD ACCs
};

int32_t domtype(const kvrtaskt *task, int64_t d) { return kovradomain_gettype(task, d); }

bool ispsdacc(const kvrtaskt *task, int64_t i) {
  return domtype(task, kovraacc_getdomidx(task, i)) == KVR_DOMAIN_SVEC_PSD_CONE;
}

// Settles the layout before output begins, since CBF prints a section's size ahead of its entries.
// Variable kinds are collected one by one, with the slacks behind them, and merged into runs at
// the end.
KVRrescode_enum plan(kvrtaskt *task, cbflayout *lay) {
  const taskdata &d = task->data;
  const int64_t numdom = kovradomain_getnumdomain(task);
  bool gmean = false;
  lay->powidx.assign(static_cast<size_t>(numdom), -1);
  for (int64_t k = 0; k < numdom; ++k) {
    int32_t t = domtype(task, k);
    if (t == KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE || t == KVR_DOMAIN_DUAL_GEO_MEAN_CONE) gmean = true;
    if (t == KVR_DOMAIN_PRIMAL_POWER_CONE || t == KVR_DOMAIN_DUAL_POWER_CONE) {
      // Primal and dual power domains are numbered separately. Domains quadratic, primal power,
      // dual power, primal power get powidx -1, 0, 0, 1, and writecon uses that number to point
      // into the matching list.
      vec<int64_t> &l = lay->powlist[t == KVR_DOMAIN_DUAL_POWER_CONE];
      lay->powidx[static_cast<size_t>(k)] = static_cast<int64_t>(l.size());
      l.push_back(k);
    }
  }
  // A geometric mean domain forces version 4 even if no ACC uses it.
  lay->version = gmean ? 4 : 3;

  const int64_t numacc = kovraacc_getnumacc(task);
  lay->accrow.assign(static_cast<size_t>(numacc), -1);
  for (int64_t i = 0; i < numacc; ++i) {
    if (ispsdacc(task, i)) {
      lay->psdacc.push_back(i);
      lay->psddim += kovraacc_getdim(task, i);
    } else {
      // With 3 constraints and ACCs of dimension 2, 3 (PSD) and 4, accrow becomes 3, -1, 5 and
      // accrows ends at 6.
      lay->accrow[static_cast<size_t>(i)] = d.numcon + lay->accrows;
      lay->accrows += kovraacc_getdim(task, i);
    }
  }

  // Variable chunks: one per variable, merged into runs below.
  vec<int32_t> kinds(task->sys);
  kinds.reserve(static_cast<size_t>(d.numvar));
  for (int32_t j = 0; j < d.numvar; ++j) {
    // Only a zero bound can go into the variable's cone. A lower bound 0 makes the variable L+,
    // while a lower bound 2 leaves it F and adds one to lorows. Among ranges, 0 to 5 is L+ with an
    // upper row, -1 to 0 is L- with a lower row, 1 to 5 is F with both rows, and 0 to 0 is L=.
    const bool lo = nonzero(d.blx[j]), up = nonzero(d.bux[j]);
    int32_t kind = kFree;
    switch (d.bkx[j]) {
      case KVR_BK_FR: break;
      case KVR_BK_LO: kind = lo ? kFree : kLPlus; lay->lorows += lo; break;
      case KVR_BK_UP: kind = up ? kFree : kLMinus; lay->uprows += up; break;
      case KVR_BK_FX: kind = lo ? kFree : kLZero; lay->fxrows += lo; break;
      case KVR_BK_RA:
        kind = lo ? (up ? kFree : kLMinus) : (up ? kLPlus : kLZero);
        lay->lorows += lo;
        lay->uprows += up;
        break;
      default: kovrasys_taskassert(task, kSrc, __LINE__, 0);
    }
    kinds.push_back(kind);
  }
  // Ranged constraints: slack s, row a x - s in L=, rows l - s and s - u in L-.
  const int64_t base = d.numcon + lay->accrows;
  for (int32_t i = 0; i < d.numcon; ++i) {
    if (d.bkc[i] != KVR_BK_RA) continue;
    int32_t k = lay->numranged++;
    int32_t s = d.numvar + k;
    // With numcon 3, accrows 4 and numvar 5, the second ranged constraint has k = 1, slack index 6
    // and rows 9 and 10. Its own row gets -s, row 9 holds l - s and row 10 holds s - u.
    int64_t r1 = base + 2 * static_cast<int64_t>(k), r2 = r1 + 1;
    for (auto [row, v] : {std::pair<int64_t, double>{i, -1.0}, {r1, -1.0}, {r2, 1.0}}) {
      lay->extrai.push_back(row);
      lay->extraj.push_back(s);
      lay->extrav.push_back(v);
    }
    lay->extrabi.push_back(r1);
    lay->extrabv.push_back(d.blc[i]);
    lay->extrabi.push_back(r2);
    lay->extrabv.push_back(-d.buc[i]);
    // The slack itself is free since its two rows bound it. Pushed after all variables and in the
    // order of k, it lands at index numvar + k, as the entries above assume.
    kinds.push_back(kFree);
  }
  lay->numscalar = d.numvar + lay->numranged;
  // Kinds F, F, L+, F become the runs F 2, L+ 1, F 1. Only neighbours merge, because variable
  // indices follow the order of the chunks.
  for (int32_t kind : kinds) {
    if (!lay->varkind.empty() && lay->varkind.back() == kind) {
      ++lay->varsize.back();
    } else {
      lay->varkind.push_back(kind);
      lay->varsize.push_back(1);
    }
  }
  return KVR_RES_OK;
}

// Write errors of single lines go unnoticed until this check turns the sticky status into a
// response code; a failure then ends the writing at that point.
KVRrescode_enum sectionstatus(cbfwriter &w) { return kovrasys_sysrescode(w.status); }

// VER to PSDCON.
KVRrescode_enum writehead(kvrtaskt *task, cbfwriter &w, const cbflayout &lay) {
  const taskdata &d = task->data;
  w.line("VER");
  w.line("{}", lay.version);
  if (lay.version == 4)
    w.line("#NOTE: V{:d} is experimental.", 4);
  else
    w.empty();
  // Within each list the domains keep plan's order, since the number after @ in CON counts along
  // it. The header line gives the number of domains and the sum of their alpha counts.
  for (int dual = 0; dual < 2; ++dual) {
    const vec<int64_t> &list = lay.powlist[dual];
    if (list.empty()) continue;
    int64_t total = 0;
    for (int64_t k : list) total += kovradomain_getpar(task, k)->nleft;
    w.line("{}", dual ? "POW*CONES" : "POWCONES");
    w.line("{} {}", list.size(), total);
    for (int64_t k : list) {
      const kovradomain_power *p = kovradomain_getpar(task, k);
      w.line("{}", p->nleft);
      for (int64_t a = 0; a < p->nleft; ++a) w.line("{}", p->alpha[a]);
    }
    w.empty();
  }
  w.line("OBJSENSE");
  if (d.objsense == KVR_OBJECTIVE_SENSE_MINIMIZE)
    w.line("MIN");
  else if (d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE)
    w.line("MAX");
  w.empty();
  if (d.numbarvar > 0) {
    w.line("PSDVAR");
    w.line("{}", d.numbarvar);
    for (int32_t j = 0; j < d.numbarvar; ++j) w.line("{}", d.barvardim[j]);
    w.empty();
  }
  if (lay.numscalar > 0) {
    w.line("VAR");
    w.line("{} {}", lay.numscalar, lay.varkind.size());
    for (size_t c = 0; c < lay.varkind.size(); ++c)
      w.line("{} {}", kKindText[lay.varkind[c]], lay.varsize[c]);
    w.empty();
  }
  if (d.numintvar > 0) {
    w.line("INT");
    w.line("{}", d.numintvar);
    for (int32_t j = 0; j < d.numvar; ++j)
      if (d.vartype[j] == KVR_VAR_TYPE_INT) w.line("{}", j);
    w.empty();
  }
  if (!lay.psdacc.empty()) {
    w.line("PSDCON");
    w.line("{}", lay.psdacc.size());
    // A scaled PSD vector of order p has n = p(p+1)/2 elements, which gives p = (sqrt(8n+1) -
    // 1)/2: n = 6 leads to sqrt(49) = 7 and order 3. The position in this list is the constraint
    // index that HCOORD and DCOORD use.
    for (int64_t i : lay.psdacc) {
      int64_t n = kovraacc_getdim(task, i);
      w.line("{}", (intmath_isqrt(8 * n + 1) - 1) / 2);
    }
    w.empty();
  } else {
    w.empty();
  }
  return sectionstatus(w);
}

// A row is written as a x + b with b the negated bound, so a lower bound means a value in L+ and
// an upper bound one in L-.
int32_t conkind(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: return kLPlus;
    case KVR_BK_UP: return kLMinus;
    case KVR_BK_FR: return kFree;
    default: return kLZero;  // FX, and RA whose row holds a x - s
  }
}

// Prints the cones of the rows in the order laid down for cbflayout. m must equal the sum of the
// chunk sizes and k the number of chunk lines that follow. Without any row the whole section is
// left out.
KVRrescode_enum writecon(kvrtaskt *task, cbfwriter &w, const cbflayout &lay) {
  const taskdata &d = task->data;
  const int64_t numacc = kovraacc_getnumacc(task);
  const int64_t m = d.numcon + lay.accrows + 2 * static_cast<int64_t>(lay.numranged) +
                    lay.lorows + lay.uprows + lay.fxrows;
  if (m <= 0) return KVR_RES_OK;
  int64_t runs = 0;
  for (int32_t i = 0; i < d.numcon; ++i)
    if (i == 0 || conkind(d.bkc[i]) != conkind(d.bkc[i - 1])) ++runs;
  int64_t k = runs + (lay.numranged > 0) + (lay.lorows > 0) + (lay.uprows > 0) + (lay.fxrows > 0);
  // ACCs of dimension 0 own no row and get no line (a chunk of size 0 does
  // not read back).
  for (int64_t i = 0; i < numacc; ++i)
    if (lay.accrow[static_cast<size_t>(i)] >= 0 && kovraacc_getdim(task, i) > 0) ++k;
  w.line("CON");
  w.line("{} {}", m, k);
  for (int32_t i = 0; i < d.numcon;) {
    int32_t t = i;
    while (t < d.numcon && conkind(d.bkc[t]) == conkind(d.bkc[i])) ++t;
    w.line("{} {}", kKindText[conkind(d.bkc[i])], t - i);
    i = t;
  }
  for (int64_t i = 0; i < numacc; ++i) {
    int64_t n = kovraacc_getdim(task, i), dom = kovraacc_getdomidx(task, i);
    if (lay.accrow[static_cast<size_t>(i)] < 0 || n == 0) continue;
    int32_t t = domtype(task, dom);
    // Indexed by the domain type, so the entries depend on the order of the KVR_DOMAIN_ constants
    // up to KVR_DOMAIN_DUAL_GEO_MEAN_CONE. PSD domains do not get here, as their accrow is -1.
    static const int32_t kind[] = {kFree, kLZero, kLPlus, kLMinus, kQ,     kQR,
                                   kExp,  kExpD,  kPow,   kPowD,   kGMean, kGMeanD};
    if (t < 0 || t > KVR_DOMAIN_DUAL_GEO_MEAN_CONE) {
      kovrasys_taskassert(task, kSrc, __LINE__, 0);
      t = KVR_DOMAIN_R;
    }
    // A power cone names its parameters by position: @1:POW 3 is a cone of dimension 3 with the
    // second entry of POWCONES, and POW* counts along POW*CONES.
    if (kind[t] == kPow || kind[t] == kPowD)
      w.line("@{}:{} {}", lay.powidx[static_cast<size_t>(dom)], kKindText[kind[t]], n);
    else
      w.line("{} {}", kKindText[kind[t]], n);
  }
  if (lay.numranged > 0) w.line("L- {}", 2 * static_cast<int64_t>(lay.numranged));
  if (lay.lorows > 0) w.line("L+ {}", lay.lorows);
  if (lay.uprows > 0) w.line("L- {}", lay.uprows);
  if (lay.fxrows > 0) w.line("L= {}", lay.fxrows);
  w.empty();
  return sectionstatus(w);
}

// The F row of an AFE into idx and val.
KVRrescode_enum frow(kvrtaskt *task, int64_t afe, vec<int32_t> *idx, vec<double> *val) {
  int32_t nz = 0;
  KVRrescode_enum r = KVR_getafefrownumnz(task, afe, &nz);
  if (r) return r;
  idx->resize(static_cast<size_t>(nz));
  val->resize(static_cast<size_t>(nz));
  return KVR_getafefrow(task, afe, &nz, idx->data(), val->data());
}

// Position (k, l) of element r of a scaled PSD vector of order n: the lower
// triangle column by column.
void psdpositions(int64_t order, vec<int32_t> *k, vec<int32_t> *l) {
  k->clear();
  l->clear();
  for (int32_t c = 0; c < order; ++c)
    for (int32_t r = c; r < order; ++r) k->push_back(r), l->push_back(c);
}

// Writes the coordinate sections from OBJFCOORD to DCOORD. Where a count is printed ahead of the
// entries, it is worked out first, so the counting and the writing loops have to apply the same
// tests. Empty sections are skipped, except that HCOORD appears whenever there is a PSD ACC, even
// with a count of 0.
KVRrescode_enum writecoords(kvrtaskt *task, cbfwriter &w, const cbflayout &lay) {
  const taskdata &d = task->data;
  sysenv *sys = task->sys;
  KVRrescode_enum r;
  const int64_t numacc = kovraacc_getnumacc(task);
  vec<int32_t> idx(sys), ks(sys), ls(sys);
  vec<double> val(sys);

  // OBJFCOORD
  {
    int64_t n = 0;
    if ((r = KVR_getnumbarcblocktriplets(task, &n))) return r;
    if (n > 0) {
      vec<int32_t> j(sys), k(sys), l(sys);
      vec<double> v(sys);
      j.resize(n), k.resize(n), l.resize(n), v.resize(n);
      int64_t t = 0;
      if ((r = KVR_getbarcblocktriplet(task, n, &t, j.data(), k.data(), l.data(), v.data())))
        return r;
      if (t > 0) {
        w.line("OBJFCOORD");
        w.line("{}", t);
        for (int64_t e = 0; e < t; ++e) w.line("{} {} {} {}", j[e], k[e], l[e], v[e]);
        w.empty();
      }
    }
    if ((r = sectionstatus(w))) return r;
  }
  // OBJACOORD
  {
    int64_t count = 0;
    for (int32_t j = 0; j < d.numvar; ++j) count += nonzero(d.c[j]);
    if (count > 0) {
      w.line("OBJACOORD");
      w.line("{}", count);
      for (int32_t j = 0; j < d.numvar; ++j)
        if (nonzero(d.c[j])) w.line("{} {}", j, d.c[j]);
      w.empty();
    }
  }
  // OBJBCOORD
  if (nonzero(d.cfix)) {
    w.line("OBJBCOORD");
    w.line("{}", d.cfix);
  }
  w.empty();
  if ((r = sectionstatus(w))) return r;

  // FCOORD: barA, then the barF of the non-PSD ACCs' rows.
  {
    int64_t na = 0, nf = 0;
    if ((r = KVR_getnumbarablocktriplets(task, &na)) ||
        (r = KVR_getaccbarfnumblocktriplets(task, &nf)))
      return r;
    if (na + nf > 0) {
      vec<int32_t> ai(sys), aj(sys), ak(sys), al(sys);
      vec<double> av(sys);
      vec<int64_t> fr(sys);
      vec<int32_t> fj(sys), fk(sys), fl(sys);
      vec<double> fv(sys);
      ai.resize(na), aj.resize(na), ak.resize(na), al.resize(na), av.resize(na);
      fr.resize(nf), fj.resize(nf), fk.resize(nf), fl.resize(nf), fv.resize(nf);
      int64_t ta = 0, tf = 0;
      if (na > 0 && (r = KVR_getbarablocktriplet(task, na, &ta, ai.data(), aj.data(), ak.data(),
                                                  al.data(), av.data())))
        return r;
      if (nf > 0 && (r = KVR_getaccbarfblocktriplet(task, nf, &tf, fr.data(), fj.data(),
                                                     fk.data(), fl.data(), fv.data())))
        return r;
      // ACC row r (over all ACCs) to its CBF row; -1 for the PSD ACCs' rows.
      vec<int64_t> rowof(sys);
      // Row numbers in the barF triplets run through all ACCs, PSD ones included, so they must be
      // mapped. After 3 constraints, ACCs of dimension 2, 3 (PSD) and 1 give rowof 3, 4, -1, -1,
      // -1, 5.
      for (int64_t i = 0; i < numacc; ++i) {
        int64_t first = lay.accrow[static_cast<size_t>(i)];
        for (int64_t e = 0; e < kovraacc_getdim(task, i); ++e)
          rowof.push_back(first < 0 ? -1 : first + e);
      }
      int64_t kept = 0;
      // Rows mapped to -1 are dropped from both the count and the lines. refuse has already
      // rejected such terms unless incompatible items are ignored.
      for (int64_t e = 0; e < tf; ++e) kept += rowof[static_cast<size_t>(fr[e])] >= 0;
      if (ta + kept > 0) {
        w.line("FCOORD");
        w.line("{}", ta + kept);
        for (int64_t e = 0; e < ta; ++e)
          w.line("{} {} {} {} {}", ai[e], aj[e], ak[e], al[e], av[e]);
        for (int64_t e = 0; e < tf; ++e) {
          int64_t row = rowof[static_cast<size_t>(fr[e])];
          if (row >= 0) w.line("{} {} {} {} {}", row, fj[e], fk[e], fl[e], fv[e]);
        }
        w.empty();
      }
    }
    if ((r = sectionstatus(w))) return r;
  }

  // ACOORD
  {
    int64_t numanz = 0, accfnz = 0, psdnz = 0;
    if ((r = KVR_getnumanz64(task, &numanz)) || (r = KVR_getaccfnumnz(task, &accfnz))) return r;
    // accfnz covers all ACCs, but the entries of the PSD ones go to HCOORD, so they are taken off
    // the ACOORD total.
    for (int64_t i : lay.psdacc) {
      const int64_t *afe = kovraacc_getafeidx(task, i);
      for (int64_t e = 0; e < kovraacc_getdim(task, i); ++e) {
        int32_t nz = 0;
        if ((r = KVR_getafefrownumnz(task, afe[e], &nz))) return r;
        psdnz += nz;
      }
    }
    const int64_t total = numanz + (accfnz - psdnz) + static_cast<int64_t>(lay.extrai.size()) +
                          lay.lorows + lay.uprows + lay.fxrows;
    if (total > 0) {
      w.line("ACOORD");
      w.line("{}", total);
      if (numanz > 0) {
        vec<int32_t> si(sys), sj(sys);
        vec<double> sv(sys);
        si.resize(numanz), sj.resize(numanz), sv.resize(numanz);
        if ((r = KVR_getacolslicetrip(task, 0, d.numvar, numanz, si.data(), sj.data(),
                                      sv.data())))
          return r;
        for (int64_t e = 0; e < numanz; ++e) w.line("{} {} {}", si[e], sj[e], sv[e]);
      }
      for (int64_t i = 0; i < numacc; ++i) {
        int64_t first = lay.accrow[static_cast<size_t>(i)];
        if (first < 0) continue;
        const int64_t *afe = kovraacc_getafeidx(task, i);
        for (int64_t e = 0; e < kovraacc_getdim(task, i); ++e) {
          if ((r = frow(task, afe[e], &idx, &val))) return r;
          for (size_t t = 0; t < idx.size(); ++t) w.line("{} {} {}", first + e, idx[t], val[t]);
        }
      }
      for (size_t e = 0; e < lay.extrai.size(); ++e)
        w.line("{} {} {}", lay.extrai[e], lay.extraj[e], lay.extrav[e]);
      // Bound rows follow the ranged rows: first all lower bounds, then the upper ones, then the
      // fixed values. If row starts at 7 with x_0 in [1, 4] and x_1 fixed at 2, rows 7 and 8 hold
      // x_0 and row 9 holds x_1. The passes and their tests must match plan's counts, the chunks
      // in writecon and the loop in BCOORD.
      int64_t row = d.numcon + lay.accrows + 2 * static_cast<int64_t>(lay.numranged);
      for (int pass = 0; pass < 3; ++pass)
        for (int32_t j = 0; j < d.numvar; ++j) {
          int32_t bk = d.bkx[j];
          bool hit = pass == 0   ? nonzero(d.blx[j]) && (bk == KVR_BK_LO || bk == KVR_BK_RA)
                     : pass == 1 ? nonzero(d.bux[j]) && (bk == KVR_BK_UP || bk == KVR_BK_RA)
                                 : nonzero(d.blx[j]) && bk == KVR_BK_FX;
          if (hit) w.line("{} {} 1", row++, j);
        }
      w.empty();
    }
    if ((r = sectionstatus(w))) return r;
  }

  // BCOORD: linear rows, ACC rows, the ranged constraints' rows, bound rows.
  {
    vec<int64_t> rows(sys);
    vec<double> vals(sys);
    auto add = [&](int64_t row, double v) {
      rows.push_back(row);
      vals.push_back(v);
    };
    // A ranged constraint adds nothing here: its own row is a x - s = 0, and its bounds come from
    // extrabi and extrabv. For the others the bound changes sides, so a x >= 2 is stored as the
    // constant -2.
    for (int32_t i = 0; i < d.numcon; ++i) {
      int32_t bk = d.bkc[i];
      if ((bk == KVR_BK_LO || bk == KVR_BK_FX) && nonzero(d.blc[i])) add(i, -d.blc[i]);
      if (bk == KVR_BK_UP && nonzero(d.buc[i])) add(i, -d.buc[i]);
    }
    for (int64_t i = 0; i < numacc; ++i) {
      int64_t first = lay.accrow[static_cast<size_t>(i)];
      if (first < 0) continue;
      const int64_t *afe = kovraacc_getafeidx(task, i);
      const double *b = kovraacc_getb(task, i);
      for (int64_t e = 0; e < kovraacc_getdim(task, i); ++e) {
        // An ACC states that F x + g - b lies in its domain, so g - b is the constant of the row.
        double c = kovraafe_getg(task, afe[e]) - b[e];
        if (nonzero(c)) add(first + e, c);
      }
    }
    for (size_t e = 0; e < lay.extrabi.size(); ++e) add(lay.extrabi[e], lay.extrabv[e]);
    // Same numbering as the bound rows of ACOORD, so that x_j and its constant meet in one row:
    // x_j >= 2 ends as x_j - 2 in L+.
    int64_t row = d.numcon + lay.accrows + 2 * static_cast<int64_t>(lay.numranged);
    for (int pass = 0; pass < 3; ++pass)
      for (int32_t j = 0; j < d.numvar; ++j) {
        int32_t bk = d.bkx[j];
        if (pass == 0 && nonzero(d.blx[j]) && (bk == KVR_BK_LO || bk == KVR_BK_RA))
          add(row++, -d.blx[j]);
        if (pass == 1 && nonzero(d.bux[j]) && (bk == KVR_BK_UP || bk == KVR_BK_RA))
          add(row++, -d.bux[j]);
        if (pass == 2 && nonzero(d.blx[j]) && bk == KVR_BK_FX) add(row++, -d.blx[j]);
      }
    if (!rows.empty()) {
      w.line("BCOORD");
      w.line("{}", rows.size());
      for (size_t e = 0; e < rows.size(); ++e) w.line("{} {}", rows[e], vals[e]);
      w.empty();
    }
    if ((r = sectionstatus(w))) return r;
  }

  // HCOORD and DCOORD: the PSD ACCs, element r at position (k, l).
  if (!lay.psdacc.empty()) {
    int64_t h = 0;
    for (int64_t i : lay.psdacc) {
      const int64_t *afe = kovraacc_getafeidx(task, i);
      for (int64_t e = 0; e < kovraacc_getdim(task, i); ++e) {
        int32_t nz = 0;
        if ((r = KVR_getafefrownumnz(task, afe[e], &nz))) return r;
        h += nz;
      }
    }
    w.line("HCOORD");
    w.line("{}", h);
    for (size_t p = 0; p < lay.psdacc.size(); ++p) {
      int64_t i = lay.psdacc[p], n = kovraacc_getdim(task, i);
      psdpositions((intmath_isqrt(8 * n + 1) - 1) / 2, &ks, &ls);
      const int64_t *afe = kovraacc_getafeidx(task, i);
      for (int64_t e = 0; e < n; ++e) {
        if ((r = frow(task, afe[e], &idx, &val))) return r;
        for (size_t t = 0; t < idx.size(); ++t) {
          // An off-diagonal element stands for sqrt(2) times the matrix entry, while the file
          // takes the entry itself; a coefficient 2 at position (1,0) is written as about 1.414.
          // Diagonal elements carry no factor and pass unchanged.
          double v = ks[e] == ls[e] ? val[t] : val[t] * kInvSqrt2;
          w.line("{} {} {} {} {}", p, idx[t], ks[e], ls[e], v);
        }
      }
    }
    w.empty();
    if ((r = sectionstatus(w))) return r;

    int64_t count = 0;
    for (int64_t i : lay.psdacc) {
      const int64_t *afe = kovraacc_getafeidx(task, i);
      const double *b = kovraacc_getb(task, i);
      for (int64_t e = 0; e < kovraacc_getdim(task, i); ++e)
        count += nonzero(kovraafe_getg(task, afe[e]) - b[e]);
    }
    if (count > 0) {
      w.line("DCOORD");
      w.line("{}", count);
      for (size_t p = 0; p < lay.psdacc.size(); ++p) {
        int64_t i = lay.psdacc[p], n = kovraacc_getdim(task, i);
        psdpositions((intmath_isqrt(8 * n + 1) - 1) / 2, &ks, &ls);
        const int64_t *afe = kovraacc_getafeidx(task, i);
        const double *b = kovraacc_getb(task, i);
        for (int64_t e = 0; e < n; ++e) {
          double c = kovraafe_getg(task, afe[e]) - b[e];
          if (!nonzero(c)) continue;
          w.line("{} {} {} {}", p, ks[e], ls[e], ks[e] == ls[e] ? c : c * kInvSqrt2);
        }
      }
    }
    if ((r = sectionstatus(w))) return r;
  }
  return KVR_RES_OK;
}

// Parts of the task that CBF cannot hold, in the order they are refused.
KVRrescode_enum refuse(kvrtaskt *task) {
  if (kovraparam_getintvalue(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS) != 0)
    return KVR_RES_OK;
  if (kovradat_getnumqobjnz(task) > 0 || kovradat_hasqcon(task))
    return rescode_report_err_invalid_file_format_for_nonlinear(kSrc, __LINE__, task);
  if (task->data.numcone > 0)
    return rescode_report_err_invalid_file_format_for_cones(kSrc, __LINE__, task);
  if (kovradjc_getnumdjc(task) > 0)
    return rescode_report_err_invalid_file_format_for_disjunctive_constraints(kSrc, __LINE__,
                                                                              task);
  // A semidefinite term in an element of a PSD constraint has no place in
  // the file; refused rather than lost.
  int64_t nf = 0;
  KVRrescode_enum r = KVR_getaccbarfnumblocktriplets(task, &nf);
  if (r || nf == 0) return r;
  const int64_t numacc = kovraacc_getnumacc(task);
  for (int64_t i = 0; i < numacc; ++i) {
    if (!ispsdacc(task, i)) continue;
    const int64_t *afe = kovraacc_getafeidx(task, i);
    for (int64_t e = 0; e < kovraacc_getdim(task, i); ++e) {
      int32_t num = 0;
      if ((r = KVR_getafebarfnumrowentries(task, afe[e], &num))) return r;
      if (num > 0)
        return rescode_report_err_invalid_file_format_for_affine_conic_constraints(kSrc, __LINE__,
                                                                                    task);
    }
  }
  return KVR_RES_OK;
}

}  // namespace

// The order matters: refuse and plan come first and write nothing, then follow the head, the cones
// and the coordinates, which rely on the finished plan. Running out of memory in the vectors
// throws std::bad_alloc, which is caught here and handed on as a response code.
KVRrescode_enum kovrawcbf_write(kvrtaskt *task, sysfile *file) {
  try {
    KVRrescode_enum r = refuse(task);
    if (r) return r;
    cbflayout lay(task->sys);
    if ((r = plan(task, &lay))) return r;
    cbfwriter w;
    w.file = file;
    if ((r = writehead(task, w, lay))) return r;
    if ((r = writecon(task, w, lay))) return r;
    return writecoords(task, w, lay);
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
}

KVRrescode_enum kovrawcbf_writestream(kvrtaskt *task, KVR::IO::AbstractWriter *writer) {
  sysfile *file = nullptr;
  if (sysfile_fromwriter(task->sys, writer, &file) != SYSFILE_OK)
    return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum r = kovrawcbf_write(task, file);
  // The flush comes before the close and its status is kept, because buffered output may fail only
  // here. Both run whatever the write returned, and an earlier error wins over a failed flush.
  int32_t flushed = sysfile_flush(file);
  sysfile_close(&file);
  if (r == KVR_RES_OK && flushed != SYSFILE_OK) r = KVR_RES_ERR_FILE_WRITE;
  // A write failure from the sections or from the flush is reported at this one place; other
  // errors pass through as they are.
  if (r == KVR_RES_ERR_FILE_WRITE) r = rescode_report_err_file_write(kSrc, __LINE__, task, "");
  return r;
}
