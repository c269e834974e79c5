// Basis identification: the record it hands to the progress hook of the LP
// flow with every event. Times are time values in seconds.
#ifndef KOVRA_BASIC_BI_H
#define KOVRA_BASIC_BI_H

#include <cstdint>

struct bi_info {
  int64_t primaliter, dualiter;
  int64_t cleanprimaliter, cleanprimaldegiter;
  int64_t cleandualiter, cleandualdegiter;
  double initbasiscond;  // condition estimate of the initial basis
  int32_t hasprimal;     // nonzero when the primal measures below are set
  double primalobj, primalfeas;
  int32_t hasdual;  // nonzero when the dual measures below are set
  double dualobj, dualfeas;
  // Start and end of the whole run and of each phase.
  double start, end;
  double primalstart, primalend;
  double dualstart, dualend;
  double cleanstart, cleanend;
  double cleanprimalstart, cleanprimalend;
  double cleandualstart, cleandualend;
  double crashtime;  // accumulated over the basis crashes
  // Purification counts.
  int32_t purifynumrow, purifypnumnullrow, purifypnumsingletoncol;
  int32_t crashl11numrow, crashl22numrow, crashl33numrow, crashl33numcol, crashsingularity;
};

#endif  // KOVRA_BASIC_BI_H
