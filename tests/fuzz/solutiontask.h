// The task the solution-file fuzz targets read into (the dimensions of their
// seeds): 3 variables, 2 constraints, a quadratic cone over the variables, a
// 2 x 2 matrix variable and an ACC of dimension 2. Null when it cannot be made.
#ifndef KOVRA_TESTS_FUZZ_SOLUTIONTASK_H
#define KOVRA_TESTS_FUZZ_SOLUTIONTASK_H

#include "api/kovra.h"

inline kvrtask_t kovrafuzz_solutiontask() {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK || KVR_makeemptytask(env, &task) != KVR_RES_OK)
    return nullptr;
  KVR_appendvars(task, 3);
  KVR_appendcons(task, 2);
  const int32_t members[] = {0, 1, 2}, dims[] = {2};
  KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members);
  KVR_appendbarvars(task, 1, dims);
  KVR_appendafes(task, 2);
  int64_t dom = -1;
  KVR_appendrplusdomain(task, 2, &dom);
  KVR_appendaccseq(task, dom, 2, 0, nullptr);
  return task;
}

#endif  // KOVRA_TESTS_FUZZ_SOLUTIONTASK_H
