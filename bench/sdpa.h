// A small reader of semidefinite problems in the SDPA sparse format (gzip or
// plain), the locator of the SDPLIB folder, and the loading of a problem
// into a task through the C interface.
//
// The file gives m, the block structure (a negative size is a diagonal
// block), the vector c and the entries "mat blk i j value" of the symmetric
// matrices F_0 .. F_m (upper triangle, 1-based). The problem loaded is
//   maximize <F_0, X>  subject to  <F_i, X> = c_i (i = 1..m),  X >= 0,
// with one matrix variable per block of positive size and one nonnegative
// variable per diagonal entry of the diagonal blocks; its optimal value is
// the one SDPLIB lists.
#ifndef KOVRA_BENCH_SDPA_H
#define KOVRA_BENCH_SDPA_H

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <kovra.h>

namespace sdpa {

struct Entry {
  int32_t mat;  // 0 the objective, i >= 1 constraint i - 1
  int32_t blk;  // 0-based block
  int32_t r, c; // 0-based, r >= c
  double v;
};

struct Problem {
  std::string name;
  int32_t m = 0;
  std::vector<int32_t> blocks;  // sizes; negative: diagonal block
  std::vector<double> b;        // right-hand sides c_1 .. c_m
  std::vector<Entry> entries;   // duplicates summed, sorted by (mat, blk, c, r)
};

// $KOVRA_SDPLIB (a folder of .dat-s.gz files), else the shared data folder
// beside the project; "" when neither has them.
inline std::string dir() {
  if (const char *d = std::getenv("KOVRA_SDPLIB")) return d;
  for (const char *up : {"/../shared/data/sdplib", "/../../shared/data/sdplib"}) {
    std::string d = std::string(KOVRA_SOURCE_DIR) + up;
    if (access((d + "/theta1.dat-s.gz").c_str(), R_OK) == 0) return d;
  }
  return "";
}

// The whole file, decompressed when it is gzip (zlib reads plain files too).
inline bool slurp(const std::string &path, std::string *text) {
  gzFile z = gzopen(path.c_str(), "rb");
  if (!z) return false;
  char buf[1 << 16];
  int n;
  while ((n = gzread(z, buf, sizeof buf)) > 0) text->append(buf, static_cast<size_t>(n));
  const bool ok = n == 0;
  gzclose(z);
  return ok;
}

// Reads a problem; on failure returns false with a reason in *why.
inline bool read(const std::string &path, Problem *p, std::string *why) {
  std::string text;
  if (!slurp(path, &text)) return *why = "cannot read " + path, false;
  std::istringstream in(text);
  std::string line;
  // Comment lines (starting with " or *) come before the data.
  while (std::getline(in, line) && (line.empty() || line[0] == '"' || line[0] == '*')) {
  }
  // The first two lines may carry words after their number ("174 = mdim").
  long nblocks = 0;
  if (std::sscanf(line.c_str(), "%d", &p->m) != 1 || p->m < 0) return *why = "bad m", false;
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "%ld", &nblocks) != 1 || nblocks < 1 ||
      nblocks > (1 << 20))
    return *why = "bad block count", false;
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char &ch : rest)
    if (std::strchr(",{}()=", ch)) ch = ' ';
  const char *s = rest.c_str();
  char *end = nullptr;
  auto number = [&](double *x) {
    *x = std::strtod(s, &end);
    if (end == s) return false;
    s = end;
    return std::isfinite(*x);
  };
  double x;
  for (long k = 0; k < nblocks; ++k) {
    if (!number(&x) || x != std::trunc(x) || x == 0 || std::fabs(x) > 1e7)
      return *why = "bad block size", false;
    p->blocks.push_back(static_cast<int32_t>(x));
  }
  p->b.resize(static_cast<size_t>(p->m));
  for (double &v : p->b)
    if (!number(&v)) return *why = "bad right-hand side", false;
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, double> sum;
  for (;;) {
    double f[5];
    if (!number(&f[0])) break;
    for (int32_t k = 1; k < 5; ++k)
      if (!number(&f[k])) return *why = "truncated entry", false;
    for (int32_t k = 0; k < 4; ++k)
      if (f[k] != std::trunc(f[k])) return *why = "bad index", false;
    const auto mat = static_cast<int64_t>(f[0]), blk = static_cast<int64_t>(f[1]) - 1;
    if (mat < 0 || mat > p->m || blk < 0 || blk >= nblocks) return *why = "index out of range", false;
    const int64_t dim = std::abs(p->blocks[static_cast<size_t>(blk)]);
    int64_t i = static_cast<int64_t>(f[2]) - 1, j = static_cast<int64_t>(f[3]) - 1;
    if (i < 0 || j < 0 || i >= dim || j >= dim) return *why = "index out of range", false;
    if (p->blocks[static_cast<size_t>(blk)] < 0 && i != j)
      return *why = "off-diagonal entry in a diagonal block", false;
    if (i < j) std::swap(i, j);
    sum[{static_cast<int32_t>(mat), static_cast<int32_t>(blk), static_cast<int32_t>(j),
         static_cast<int32_t>(i)}] += f[4];
  }
  while (*s == ' ' || *s == '\n' || *s == '\r' || *s == '\t') ++s;
  if (*s) return *why = "unreadable entry", false;
  for (const auto &[k, v] : sum)
    if (v != 0.0)
      p->entries.push_back({std::get<0>(k), std::get<1>(k), std::get<3>(k), std::get<2>(k), v});
  return true;
}

// Loads the problem into an empty task. Returns the first failing code.
inline KVRrescode_enum load(const Problem &p, kvrtask_t task) {
  // Variables: per diagonal block its entries; per other block a matrix variable.
  std::vector<int32_t> first(p.blocks.size(), -1), bardims;
  int32_t nvar = 0;
  for (size_t k = 0; k < p.blocks.size(); ++k) {
    if (p.blocks[k] < 0) {
      first[k] = nvar;
      nvar -= p.blocks[k];
    } else {
      first[k] = static_cast<int32_t>(bardims.size());
      bardims.push_back(p.blocks[k]);
    }
  }
  KVRrescode_enum r = KVR_appendcons(task, p.m);
  if (r == KVR_RES_OK) r = KVR_appendvars(task, nvar);
  if (r == KVR_RES_OK && !bardims.empty())
    r = KVR_appendbarvars(task, static_cast<int32_t>(bardims.size()), bardims.data());
  if (r == KVR_RES_OK && nvar > 0)
    r = KVR_putvarboundsliceconst(task, 0, nvar, KVR_BK_LO, 0.0, 1e30);
  for (int32_t i = 0; r == KVR_RES_OK && i < p.m; ++i)
    r = KVR_putconbound(task, i, KVR_BK_FX, p.b[static_cast<size_t>(i)], p.b[static_cast<size_t>(i)]);
  if (r == KVR_RES_OK) r = KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  std::vector<int32_t> ai, aj, ci, bi, bj, bk, bl, cj, ck, cl;
  std::vector<double> av, cv, bv, dv;
  for (const Entry &e : p.entries) {
    const int32_t base = first[static_cast<size_t>(e.blk)];
    if (p.blocks[static_cast<size_t>(e.blk)] < 0) {
      if (e.mat == 0)
        ci.push_back(base + e.r), cv.push_back(e.v);
      else
        ai.push_back(e.mat - 1), aj.push_back(base + e.r), av.push_back(e.v);
    } else if (e.mat == 0) {
      cj.push_back(base), ck.push_back(e.r), cl.push_back(e.c), dv.push_back(e.v);
    } else {
      bi.push_back(e.mat - 1), bj.push_back(base), bk.push_back(e.r), bl.push_back(e.c);
      bv.push_back(e.v);
    }
  }
  for (size_t k = 0; r == KVR_RES_OK && k < ci.size(); ++k) r = KVR_putcj(task, ci[k], cv[k]);
  if (r == KVR_RES_OK && !ai.empty())
    r = KVR_putaijlist(task, static_cast<int32_t>(ai.size()), ai.data(), aj.data(), av.data());
  if (r == KVR_RES_OK && !cj.empty())
    r = KVR_putbarcblocktriplet(task, static_cast<int64_t>(cj.size()), cj.data(), ck.data(),
                                cl.data(), dv.data());
  if (r == KVR_RES_OK && !bi.empty())
    r = KVR_putbarablocktriplet(task, static_cast<int64_t>(bi.size()), bi.data(), bj.data(),
                                bk.data(), bl.data(), bv.data());
  return r;
}

}  // namespace sdpa

#endif  // KOVRA_BENCH_SDPA_H
