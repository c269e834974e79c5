// Presolve: the statistics record of one presolve run. The presolve fills it;
// the optimizer log copies it into the task's information items.
#ifndef KOVRA_PRSLV_PRSLV_H
#define KOVRA_PRSLV_PRSLV_H

#include <cstdint>

// Problem sizes: constraints in total and by bound kind (free, fixed, lower,
// upper, ranged, non-linear), the same for variables, and the nonzeros of A.
struct prslv_sizes {
  int32_t numcon, numcfr, numcfx, numclo, numcup, numcra, numcnl;
  int32_t numvar, numvfr, numvfx, numvlo, numvup, numvra, numvnl;
  int32_t numnza;
};

// Times are in seconds.
struct prslv_info {
  int32_t numpert;  // primal perturbations of bounds
  double totpert;   // their total size
  double acolttime, setuptime, checkprotime, dupcontime;
  double elitime, lindeptime, finaltime;
  double totaltime;  // the whole presolve
  double domvartime, relaxtime;
  // Eliminator.
  int32_t numelimns, elinumtries, elinumfreedcon, elinumfreedcontotal;
  // Linear dependency checks.
  int32_t lindepnumtries, lindepnum, lindeppivots, lindepwork;
  // Forcing constraints and variables, pivots on constraints.
  int32_t forceconnum, forceconnumvar, forcevarnum, forcevarnumcon, pivonconnum;
  // Doubleton blocks.
  int32_t numdoublocks, numsimplifieddoublocks, sizesimplifieddoublocks;
  // Conic passes.
  int32_t accnumdupvarinnrmtwo, accnumdoubletonchaininnrmtwo;
  prslv_sizes before, after;
  int32_t lindepnumtrunctries;
  int64_t stacksize;      // size of the reduction stack
  int32_t lindepskipped;  // nonzero when a linear dependency check was incomplete
  int32_t outofspace;     // nonzero when presolve ran out of space
};

#endif  // KOVRA_PRSLV_PRSLV_H
