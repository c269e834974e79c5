// Task problem data: the counts, capacities and stores of a task's problem,
// and the teardown of a task. For now the problem is sizes and capacities only;
// the per-item arrays and stores join this record later.
#ifndef KOVRA_API_KOVRADAT_H
#define KOVRA_API_KOVRADAT_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct sossm;
struct sprmat32;

struct taskdata {
  sossm *symmat;  // symmetric-matrix store
  int32_t maxnumvar, maxnumbarvar, maxnumcon, maxnumcone;
  int32_t numvar, numbarvar, numcon, numcone;
  int64_t maxnumanz, maxnumqnz;  // requested nonzero capacities
  int32_t objsense;
  double atrunctol;  // entries of A at or below it are dropped
  sprmat32 *a;       // constraint matrix, created on first need
  int32_t numintvar;
};

// Empties the problem and releases its capacities; NULL is ignored.
void kovradat_cleardata(kvrtaskt *task);

int32_t kovradat_getnumvar(const kvrtaskt *task);
int32_t kovradat_getnumcon(const kvrtaskt *task);
int32_t kovradat_getnumcone(const kvrtaskt *task);
int32_t kovradat_getnumintvar(const kvrtaskt *task);
int32_t kovradat_getnumbarvar(const kvrtaskt *task);
int32_t kovradat_getmaxnumvar(const kvrtaskt *task);
int32_t kovradat_getmaxnumcon(const kvrtaskt *task);
int32_t kovradat_getmaxnumcone(const kvrtaskt *task);
int32_t kovradat_getobjsense(const kvrtaskt *task);

#endif  // KOVRA_API_KOVRADAT_H
