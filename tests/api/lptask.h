// Test support for the LP reader and writer: the problem data of a task as
// one canonical text, so that a read or a round trip compares in one line.
#ifndef KOVRA_TESTS_API_LPTASK_H
#define KOVRA_TESTS_API_LPTASK_H

#include <kovra.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace lptask {

inline std::string varname(kvrtask_t task, int32_t j) {
  char buf[1024] = "";
  KVR_getvarname(task, j, sizeof buf, buf);
  return buf;
}

inline std::string conname(kvrtask_t task, int32_t i) {
  char buf[1024] = "";
  KVR_getconname(task, i, sizeof buf, buf);
  return buf;
}

// Sense, objective, rows with keys and bounds, quadratic parts, variable
// bounds, types and (with names set) names. Bounds of an infinite side are
// left out.
inline std::string dump(kvrtask_t task, bool names = true) {
  std::ostringstream o;
  o.precision(17);
  int32_t m = 0, n = 0, sense = 0;
  KVR_getnumcon(task, &m);
  KVR_getnumvar(task, &n);
  KVR_getobjsense(task, &sense);
  double cfix = 0;
  KVR_getcfix(task, &cfix);
  std::vector<double> c(n);
  if (n) KVR_getc(task, c.data());
  o << (sense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? "max" : "min");
  for (int32_t j = 0; j < n; ++j)
    if (c[j] != 0) o << ' ' << c[j] << "*" << j;
  if (cfix != 0) o << " + " << cfix;
  auto quad = [&](int32_t k) {
    int64_t nz = 0;
    if (k < 0) {
      int32_t nz32 = 0;
      KVR_getnumqobjnz(task, &nz32);
      nz = nz32;
    } else
      KVR_getnumqconknz64(task, k, &nz);
    if (!nz) return;
    std::vector<int32_t> qi(nz), qj(nz);
    std::vector<double> qv(nz);
    int64_t got = 0;
    if (k < 0)
      KVR_getqobj64(task, nz, &got, qi.data(), qj.data(), qv.data());
    else
      KVR_getqconk64(task, k, nz, &got, qi.data(), qj.data(), qv.data());
    // canonical order
    std::vector<std::string> ts;
    for (int64_t t = 0; t < got; ++t) {
      std::ostringstream e;
      e.precision(17);
      e << " q(" << qi[t] << "," << qj[t] << ")=" << qv[t];
      ts.push_back(e.str());
    }
    std::sort(ts.begin(), ts.end());
    for (auto &s : ts) o << s;
  };
  quad(-1);
  o << '\n';
  for (int32_t i = 0; i < m; ++i) {
    int32_t bk = 0, nz = 0;
    double bl = 0, bu = 0;
    KVR_getconbound(task, i, &bk, &bl, &bu);
    std::vector<int32_t> sub(n + 1);
    std::vector<double> val(n + 1);
    KVR_getarow(task, i, &nz, sub.data(), val.data());
    if (names) o << conname(task, i) << ':';
    for (int32_t k = 0; k < nz; ++k)
      if (val[k] != 0) o << ' ' << val[k] << "*" << sub[k];
    quad(i);
    o << " bk" << bk;
    if (bk == KVR_BK_LO || bk == KVR_BK_RA || bk == KVR_BK_FX) o << " lo " << bl;
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) o << " up " << bu;
    o << '\n';
  }
  for (int32_t j = 0; j < n; ++j) {
    int32_t bk = 0, type = 0;
    double bl = 0, bu = 0;
    KVR_getvarbound(task, j, &bk, &bl, &bu);
    KVR_getvartype(task, j, &type);
    o << (names ? varname(task, j) : "") << "[" << j << "] bk" << bk;
    if (bk == KVR_BK_LO || bk == KVR_BK_RA || bk == KVR_BK_FX) o << " lo " << bl;
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) o << " up " << bu;
    if (type == KVR_VAR_TYPE_INT) o << " int";
    o << '\n';
  }
  return o.str();
}

}  // namespace lptask

#endif  // KOVRA_TESTS_API_LPTASK_H
