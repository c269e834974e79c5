// Shared by the solution-file tests: a small task to put solutions into, and
// what a solution file carries back read as raw bytes, so that a round trip
// is compared bit for bit.
#ifndef KOVRA_TESTS_API_SOLSNAPSHOT_H
#define KOVRA_TESTS_API_SOLSNAPSHOT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrainfo.h"

namespace solsnapshot {

template <typename T>
void appendraw(std::string &out, const std::vector<T> &v) {
  out.append(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
  out += '|';
}

// 3 variables in a quadratic cone, 2 constraints, matrix variables of
// dimensions 2 and 1, and ACCs of dimensions 2 and 1; extra variables or
// constraints make a task of other sizes.
inline void builddata(kvrtask_t task, int32_t extravars = 0, int32_t extracons = 0) {
  ASSERT_EQ(KVR_appendvars(task, 3 + extravars), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 2 + extracons), KVR_RES_OK);
  const int32_t members[] = {0, 1, 2};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members), KVR_RES_OK);
  const int32_t dims[] = {2, 1};
  ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 3), KVR_RES_OK);
  int64_t d2 = -1, d1 = -1;
  ASSERT_EQ(KVR_appendrplusdomain(task, 2, &d2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrplusdomain(task, 1, &d1), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, d2, 2, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, d1, 1, 2, nullptr), KVR_RES_OK);
}

// Which solutions are defined, with their keys and values; the statuses and
// the integer solution's dual values only when asked for.
inline std::string solutions(kvrtask_t task, bool statuses, bool integerduals) {
  int32_t numvar = 0, numcon = 0, numcone = 0, numbarvar = 0;
  int64_t acctot = 0;
  KVR_getnumvar(task, &numvar);
  KVR_getnumcon(task, &numcon);
  KVR_getnumcone(task, &numcone);
  KVR_getnumbarvar(task, &numbarvar);
  KVR_getaccntot(task, &acctot);
  std::string out;
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    int32_t def = 0;
    KVR_solutiondef(task, w, &def);
    out += def ? 'D' : 'U';
    if (!def) continue;
    std::vector<int32_t> sta(2), skc(numcon), skx(numvar), skn(numcone);
    std::vector<double> xc(numcon), xx(numvar), y(numcon), slc(numcon), suc(numcon), slx(numvar),
        sux(numvar), snx(numvar), doty(acctot);
    const bool duals = integerduals || w != KVR_SOL_ITG;
    EXPECT_EQ(KVR_getsolutionnew(task, w, statuses ? &sta[0] : nullptr,
                                 statuses ? &sta[1] : nullptr, skc.data(), skx.data(), skn.data(),
                                 xc.data(), xx.data(), duals ? y.data() : nullptr,
                                 duals ? slc.data() : nullptr, duals ? suc.data() : nullptr,
                                 duals ? slx.data() : nullptr, duals ? sux.data() : nullptr,
                                 duals ? snx.data() : nullptr, duals ? doty.data() : nullptr),
              KVR_RES_OK);
    if (statuses) appendraw(out, sta);
    for (const auto *v : {&skc, &skx, &skn}) appendraw(out, *v);
    for (const auto *v : {&xc, &xx, &y, &slc, &suc, &slx, &sux, &snx, &doty}) appendraw(out, *v);
    if (w == KVR_SOL_ITR) {
      for (int32_t j = 0; j < numbarvar; ++j) {
        int64_t len = 0;
        KVR_getlenbarvarj(task, j, &len);
        std::vector<double> barx(len), bars(len);
        EXPECT_EQ(KVR_getbarxj(task, w, j, barx.data()), KVR_RES_OK);
        EXPECT_EQ(KVR_getbarsj(task, w, j, bars.data()), KVR_RES_OK);
        appendraw(out, barx);
        appendraw(out, bars);
      }
    }
  }
  return out;
}

// Every information item.
inline std::string information(kvrtask_t task) {
  std::vector<double> dinf(KOVRAINFO_NUMDINF);
  std::vector<int32_t> iinf(KOVRAINFO_NUMIINF);
  std::vector<int64_t> liinf(KOVRAINFO_NUMLIINF);
  for (int32_t i = 0; i < KOVRAINFO_NUMDINF; ++i) dinf[i] = kovrainfo_getdinf(task, i);
  for (int32_t i = 0; i < KOVRAINFO_NUMIINF; ++i) iinf[i] = kovrainfo_getiinf(task, i);
  for (int32_t i = 0; i < KOVRAINFO_NUMLIINF; ++i) liinf[i] = kovrainfo_getliinf(task, i);
  std::string out;
  appendraw(out, dinf);
  appendraw(out, iinf);
  appendraw(out, liinf);
  return out;
}

}  // namespace solsnapshot

#endif  // KOVRA_TESTS_API_SOLSNAPSHOT_H
