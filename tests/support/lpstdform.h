// A linear problem in the standard form of the LP interior point, its two
// stores of A, and a plain conversion of a task into it: shifted and
// flipped variables, one slack per inequality row, fixed variables and free
// rows left out. Shared by the interior-point tests and benchmark.
#ifndef KOVRA_TESTS_SUPPORT_LPSTDFORM_H
#define KOVRA_TESTS_SUPPORT_LPSTDFORM_H

#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "cpub/spmat.h"

namespace lpstdform {

using Col = std::vector<std::pair<int32_t, double>>;

// minimize c'x + cfix subject to A x = b, x >= 0 on the nblo columns listed
// first in varidx (the last nbup of them also x <= bu), the nfr columns
// listed after them free.
struct Lp {
  int32_t m = 0;
  std::vector<Col> cols;  // by column: (row, value)
  std::vector<double> c, b, bu;
  double cfix = 0.0;
  std::vector<int32_t> varidx;
  int32_t nblo = 0, nbup = 0, nfr = 0;
  int32_t n() const { return static_cast<int32_t>(cols.size()); }
};

// The lists of varidx from per-column kinds: 0 lower only, 1 boxed (bound
// in ub), 2 free.
inline void setkinds(Lp &lp, const std::vector<int32_t> &kind, const std::vector<double> &ub) {
  lp.varidx.clear();
  lp.bu.clear();
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t j = 0; j < lp.n(); ++j)
      if (kind[j] == pass) {
        lp.varidx.push_back(j);
        if (pass == 1) lp.bu.push_back(ub[j]);
      }
  lp.nbup = static_cast<int32_t>(lp.bu.size());
  lp.nfr = static_cast<int32_t>(std::count(kind.begin(), kind.end(), 2));
  lp.nblo = lp.n() - lp.nfr;
}

// A by columns (n vectors) or by rows (m vectors), entries in increasing
// index order; NULL when memory runs out.
inline spmat *store(sysenv *sys, mathenv *menv, const Lp &lp, bool byrows) {
  const int32_t n = lp.n(), m = lp.m;
  std::vector<Col> vecs(byrows ? m : n);
  for (int32_t j = 0; j < n; ++j)
    for (const auto &[i, v] : lp.cols[j]) (byrows ? vecs[i] : vecs[j]).push_back({byrows ? j : i, v});
  std::vector<int64_t> ends;
  std::vector<int32_t> sub;
  std::vector<double> val;
  for (Col &v : vecs) {
    std::sort(v.begin(), v.end());
    for (const auto &[k, a] : v) sub.push_back(k), val.push_back(a);
    ends.push_back(static_cast<int64_t>(sub.size()));
  }
  const int32_t nvec = byrows ? m : n, vlen = byrows ? n : m;
  spmat *a = spmat_create(sys, menv, std::max(nvec, 1), std::max(vlen, 1));
  if (!a) return nullptr;
  if (!spmat_allocpool("lpstdform", __LINE__, a, std::max<int64_t>(1, sub.size()))) {
    spmat_free(&a);
    return nullptr;
  }
  spmat_setnvec(a, nvec);
  spmat_setvlen(a, vlen);
  spmat_loadends(a, ends.data(), sub.data(), val.data());
  return a;
}

// The standard form of a linear task (minimized; a maximization is negated).
inline Lp fromtask(kvrtask_t task) {
  int32_t numcon = 0, numvar = 0, sense = KVR_OBJECTIVE_SENSE_MINIMIZE;
  KVR_getnumcon(task, &numcon);
  KVR_getnumvar(task, &numvar);
  KVR_getobjsense(task, &sense);
  const double sgn = sense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  Lp lp;
  std::vector<int32_t> rowof(numcon, -1);
  std::vector<double> shift(numcon, 0.0);
  KVR_getcfix(task, &lp.cfix);
  lp.cfix *= sgn;
  std::vector<int32_t> kind;
  std::vector<double> ub;
  for (int32_t i = 0; i < numcon; ++i) {
    int32_t bk = 0;
    double bl = 0.0, bu = 0.0;
    KVR_getconbound(task, i, &bk, &bl, &bu);
    if (bk == KVR_BK_FR) continue;
    rowof[i] = lp.m++;
  }
  std::vector<int32_t> nzi;
  std::vector<double> nzv;
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t bk = 0;
    double bl = 0.0, bu = 0.0, cj = 0.0;
    KVR_getvarbound(task, j, &bk, &bl, &bu);
    KVR_getcj(task, j, &cj);
    cj *= sgn;
    int32_t nz = 0;
    KVR_getacolnumnz(task, j, &nz);
    nzi.resize(std::max(nz, 1));
    nzv.resize(std::max(nz, 1));
    KVR_getacol(task, j, &nz, nzi.data(), nzv.data());
    // x = at + dir x' with x' >= 0 (boxed: x' <= width), or x free.
    double at = 0.0, dir = 1.0, width = 0.0;
    int32_t k = 0;
    switch (bk) {
      case KVR_BK_FX: at = bl; k = -1; break;
      case KVR_BK_LO: at = bl; break;
      case KVR_BK_RA: at = bl; k = 1; width = bu - bl; break;
      case KVR_BK_UP: at = bu; dir = -1.0; break;
      default: k = 2; break;
    }
    lp.cfix += cj * at;
    for (int32_t e = 0; e < nz; ++e) shift[nzi[e]] += nzv[e] * at;
    if (k < 0) continue;
    Col col;
    for (int32_t e = 0; e < nz; ++e)
      if (rowof[nzi[e]] >= 0 && nzv[e] != 0.0) col.push_back({rowof[nzi[e]], dir * nzv[e]});
    lp.cols.push_back(col);
    lp.c.push_back(dir * cj);
    kind.push_back(k);
    ub.push_back(width);
  }
  lp.b.assign(lp.m, 0.0);
  for (int32_t i = 0; i < numcon; ++i) {
    if (rowof[i] < 0) continue;
    int32_t bk = 0;
    double bl = 0.0, bu = 0.0;
    KVR_getconbound(task, i, &bk, &bl, &bu);
    const int32_t r = rowof[i];
    // A x - s = bl (s >= 0, at most bu - bl when ranged), A x + s = bu, or A x = b.
    if (bk == KVR_BK_LO || bk == KVR_BK_RA) {
      lp.b[r] = bl - shift[i];
      lp.cols.push_back({{r, -1.0}});
      lp.c.push_back(0.0);
      kind.push_back(bk == KVR_BK_RA ? 1 : 0);
      ub.push_back(bu - bl);
    } else if (bk == KVR_BK_UP) {
      lp.b[r] = bu - shift[i];
      lp.cols.push_back({{r, 1.0}});
      lp.c.push_back(0.0);
      kind.push_back(0);
      ub.push_back(0.0);
    } else {
      lp.b[r] = bl - shift[i];
    }
  }
  setkinds(lp, kind, ub);
  return lp;
}

}  // namespace lpstdform

#endif  // KOVRA_TESTS_SUPPORT_LPSTDFORM_H
