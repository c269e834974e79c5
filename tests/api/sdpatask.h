// A problem in the SDPA sparse format as a bar-variable task through the C
// interface:
//   maximize <F0, X> subject to <Fi, X> = ci, X semidefinite,
// with the diagonal blocks as nonnegative scalar variables.
#ifndef KOVRA_TESTS_API_SDPATASK_H
#define KOVRA_TESTS_API_SDPATASK_H

#include <kovra.h>

#include <cstdint>
#include <vector>

#include "../homo/sdpa.h"

namespace sdpatask {

// Puts the problem into the empty task; the first failing code.
inline KVRrescode_enum load(const sdpa::Problem &p, kvrtask_t task) {
  std::vector<int32_t> first(p.blocks.size()), dims;
  int32_t nvar = 0;
  for (size_t k = 0; k < p.blocks.size(); ++k) {
    if (p.blocks[k] < 0) {
      first[k] = nvar;
      nvar -= p.blocks[k];
    } else {
      first[k] = static_cast<int32_t>(dims.size());
      dims.push_back(p.blocks[k]);
    }
  }
  KVRrescode_enum r = KVR_appendcons(task, p.m);
  if (r == KVR_RES_OK) r = KVR_appendvars(task, nvar);
  if (r == KVR_RES_OK && !dims.empty())
    r = KVR_appendbarvars(task, static_cast<int32_t>(dims.size()), dims.data());
  if (r == KVR_RES_OK && nvar > 0)
    r = KVR_putvarboundsliceconst(task, 0, nvar, KVR_BK_LO, 0.0, 1e30);
  for (int32_t i = 0; r == KVR_RES_OK && i < p.m; ++i)
    r = KVR_putconbound(task, i, KVR_BK_FX, p.c[static_cast<size_t>(i)],
                        p.c[static_cast<size_t>(i)]);
  if (r == KVR_RES_OK) r = KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  // The semidefinite coefficients go in one call each: a call sets whole
  // blocks, so entry by entry would keep only the last of each block.
  std::vector<int32_t> ai, aj, cj, ck, cl, bi, bj, bk, bl;
  std::vector<double> av, cv, bv;
  for (const auto &[key, v] : p.entries) {
    const auto [mat, blk, row, col] = key;
    const int32_t base = first[static_cast<size_t>(blk)];
    if (p.blocks[static_cast<size_t>(blk)] < 0) {
      if (r == KVR_RES_OK && mat == 0) r = KVR_putcj(task, base + row, v);
      if (mat != 0) ai.push_back(mat - 1), aj.push_back(base + row), av.push_back(v);
    } else if (mat == 0) {
      cj.push_back(base), ck.push_back(row), cl.push_back(col), cv.push_back(v);
    } else {
      bi.push_back(mat - 1), bj.push_back(base), bk.push_back(row), bl.push_back(col);
      bv.push_back(v);
    }
  }
  if (r == KVR_RES_OK && !ai.empty())
    r = KVR_putaijlist(task, static_cast<int32_t>(ai.size()), ai.data(), aj.data(), av.data());
  if (r == KVR_RES_OK && !cj.empty())
    r = KVR_putbarcblocktriplet(task, static_cast<int64_t>(cj.size()), cj.data(), ck.data(),
                                cl.data(), cv.data());
  if (r == KVR_RES_OK && !bi.empty())
    r = KVR_putbarablocktriplet(task, static_cast<int64_t>(bi.size()), bi.data(), bj.data(),
                                bk.data(), bl.data(), bv.data());
  return r;
}

}  // namespace sdpatask

#endif  // KOVRA_TESTS_API_SDPATASK_H
