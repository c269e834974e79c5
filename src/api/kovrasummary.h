// Fixed-layout texts a user reads on the message streams: the version banner,
// the parameter listing, the read summary and the solution summaries. The
// exported functions (KVR_echointro, KVR_printparam, KVR_readsummary,
// KVR_solutionsummary, KVR_onesolutionsummary) are declared in kovra.h.
#ifndef KOVRA_API_KOVRASUMMARY_H
#define KOVRA_API_KOVRASUMMARY_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// What a solution summary shows of one solution.
struct kovrasummary_measures {
  double primalobj;
  double primalviol[7];  // constraints, variables, matrix variables, cones, ACCs, DJCs, integrality
  double dualobj;
  double dualviol[5];    // constraints, variables, matrix variables, cones, ACCs
  double primalnorm[3];  // xc, xx, barx
  double dualnorm[7];    // y, slc, suc, slx, sux, snx, bars
};

// The measures of a defined solution, from the solution evaluation; its
// code when that fails.
KVRrescode_enum kovrasummary_measure(kvrtaskt *task, int32_t whichsol, kovrasummary_measures *m);

#endif  // KOVRA_API_KOVRASUMMARY_H
