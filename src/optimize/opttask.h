// The problem record of the LP optimizer flow: a linear problem by bound keys
// (0 LO, 1 UP, 2 FX, 3 FR, 4 RA), with objective terms on the variables and
// on the row activities, A by columns (and by rows while the flow needs it),
// and the pools of the task it comes from; the flow's settings record and
// its defaults.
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
struct optslv_param {
  char statname[OPTSLV_STATNAMELEN];
  int32_t printsizes;
  int32_t solveform;  // KVR_SOLVE_FREE, _PRIMAL or _DUAL
  int32_t runopt;     // 0: stop after presolve
  int32_t bimode;     // KVR_BI_...; 0 when no basic solution is wanted
  int32_t biignorenumerr, biignoremaxiter;
  double bitolx, bitols;
  double bitol1, bitol2, bitol3;
  double bitollurpiv;
  int32_t bilog, bilogfreq, bimaxiter;
  int32_t biopt1, biopt2;
  int32_t bicleanopt;  // 0 free, 1 primal, 2 dual simplex
  int32_t numthreads;
  int32_t ipmaxiter, iploglevel;
  int32_t iporder;  // ordering of the factor object, 0 to 5
  int32_t ipoffcoltrh;
  int32_t timinglevel;
  double ipc2, ipc3;
  double iptolpath, iptolrelgap, iptolpfeas, iptoldfeas;
  double ipc4;
  double iptolmured, iptolinfeas;
  double iptolstepsize, ipc5;
  double ipc6, ipc7;
  int32_t ipdiffstep;
  int32_t ipregularization;
  double iptolrelstep;
  int32_t ipstartingpoint;
  double iptolpsafe, iptoldsafe;
  double ipc8;
  int32_t ipmaxnumcor;
  double ipc9, ipc10;
  int32_t ipscaling;
  double ipc11, ipc12, ipc13, ipc14;
  int32_t presolveuse;
  int64_t maxnumreductions;
  int32_t lindepuse;
  int32_t lindepabswork, lindeprelwork;
  int32_t elimmaxtries, elimmaxfill;
  int32_t presolvelog;
  double prtolx, prtolperturb, prtols, prtoltrunc;
  double prtolabslindep, prtolrellindep;
  double prc1, prc2;
};

// A record with arrays of its own for m rows and n columns, both matrices
// NULL; NULL when memory runs out. spare has no effect.
opttask *opttask_create(sysenv *sys, int32_t spare, int32_t m, int32_t n);
// Frees both matrices, every array and the record; NULL is accepted.
void opttask_free(opttask **task);
// The defaults of the flow's settings; fields without one are left alone.
void opttask_defaultparam(optslv_param *param);

#endif  // KOVRA_OPTIMIZE_OPTTASK_H
