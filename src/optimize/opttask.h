// The problem record of the LP optimizer flow: a linear problem by bound keys
// (0 LO, 1 UP, 2 FX, 3 FR, 4 RA), with objective terms on the variables and
// on the row activities, A by columns (and by rows while the flow needs it),
// and the pools of the task it comes from. Also the defaults of the flow's
// settings.
#ifndef KOVRA_OPTIMIZE_OPTTASK_H
#define KOVRA_OPTIMIZE_OPTTASK_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct mathenv;
struct cottont;
struct spmat;

struct opttask {
  sysenv *sys;
  bufenv *buf, *buf2;  // the task's work-buffer pools
  mathenv *menv;
  cottont *pool;  // the thread pool of the run
  int32_t maxnumcon, maxnumvar;
  int32_t numcon, numvar;
  double cfix;  // presolve updates it in place
  double *c;    // numvar
  double *cc;   // numcon: the objective is c'x + cc'(A x) + cfix
  spmat *arow;  // A by rows: NULL on entry, built and released by the flow
  spmat *acol;  // A by columns
  int32_t *bkc;
  double *blc, *buc;
  int32_t *bkx;
  double *blx, *bux;
  const char *name;  // the statistics name ("" when unset)
};

// Settings of the flow (defaults by opttask_defaultparam).
enum { OPTSLV_STATNAMELEN = 1028 };

// A record with arrays of its own for m rows and n columns, both matrices
// NULL; NULL when memory runs out. spare has no effect.
opttask *opttask_create(sysenv *sys, int32_t spare, int32_t m, int32_t n);
// Frees both matrices, every array and the record; NULL is accepted.
void opttask_free(opttask **task);
// The defaults of the flow's settings; fields without one are left alone.
void opttask_defaultparam(optslv_param *param);

#endif  // KOVRA_OPTIMIZE_OPTTASK_H
