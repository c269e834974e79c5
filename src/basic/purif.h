// Basis identification: turns an optimal interior-point solution of a linear
// problem into an optimal basic solution. The settings and the information
// record every stage shares, the basis header, the driver with its
// workspace sizes, and the crash of the start basis.
//
// Problem form: m rows with row variables xc (bounds bkc, blc, buc), n
// columns xx (bounds bkx, blx, bux, costs c), A xx = xc; A given by rows and
// by columns with equal contents. The LP flow passes its standard form
// (every row an equality) with the row key arrays, the row activities and xc
// absent; every operation accepts NULL for those.
//
// Input keys (iskx) come from the interior solution: SUPBAS strictly between
// the bounds, LOW, UPR or FIX at a bound. Output keys (oskx) receive the
// basis: BAS, SUPBAS for a column still between its bounds, LOW, UPR, FIX,
// UNK when unsettled.
#ifndef KOVRA_BASIC_PURIF_H
#define KOVRA_BASIC_PURIF_H

#include <cstdint>

#include "lu/ludat.h"

struct sysenv;
struct bufenv;
struct spmat;

// One basis position: vt 0 the row variable of row j (column -e_j), 1 the
// column variable of column j (column A_j), 2 the artificial of row j
// (column +e_j, 0 in a feasible point).
struct purif_bas {
  int32_t vt, j;
};

enum : int32_t { PURIF_VT_ROW = 0, PURIF_VT_COL = 1, PURIF_VT_ART = 2 };

// Bound keys with a lower side (LO, FX, RA) and with an upper side (UP, FX, RA).
inline bool purif_haslower(int32_t bk) { return bk == 0 || bk == 2 || bk == 4; }
inline bool purif_hasupper(int32_t bk) { return bk == 1 || bk == 2 || bk == 4; }

struct purif_param {
  int32_t mode;  // 0 primal, dual, check and clean; 1 primal only; 2 dual only (the flow's "type")
  double wobj;   // every objective in purif_info is multiplied by it
  double unused1;
  double tolapiv;    // absolute pivot tolerance of the ratio tests
  double tollurpiv;  // relative pivot threshold given to the LU at the start
  double tolx, tols;
  double tolrelx, tolrels;  // relative tolerances of the final check
  int32_t debug;
  int32_t loglevel;
  int32_t logfreq;         // progress event every logfreq pivots (0 never); not defaulted
  int32_t cleanoptimizer;  // 1 primal, 2 dual simplex, 3 passed on, else automatic; not defaulted
  int32_t maxiter;         // iteration limit of the clean step's simplex; 0 runs none
  int32_t unused2, unused3;
};

// Labels of the iinf items (purif_iinfname).
enum : int32_t {
  PURIF_IINF_NROW = 0,
  PURIF_IINF_NCOL = 1,
  PURIF_IINF_P = 2,
  PURIF_IINF_Z = 3,
  PURIF_IINF_PNULLROWS = 4,
  PURIF_IINF_PSINGLETONROWS = 5,
  PURIF_IINF_PDOUBLETONROWS = 6,
  PURIF_IINF_PSINGLETONCOLS = 7,
  PURIF_IINF_L11ROWS = 8,
  PURIF_IINF_L22ROWS = 9,
  PURIF_IINF_L33ROWS = 10,
  PURIF_IINF_L33COLS = 11,
  PURIF_IINF_SINGULARITY = 12,
  PURIF_NIINF = 13
};

// Times are clock readings in seconds.
struct purif_info {
  int32_t ncalls;
  double tstart, tend;
  int32_t iinf[PURIF_NIINF];
  int32_t szp, szpb, szz, szzb, szab;
  int64_t priter, prmoves, prexam, prmovestot;
  double prtstart, prtend;
  double probj;
  int32_t prnum;
  double prmax, prsum;
  double prressum, prresmax;
  double prxbsum;
  double prrhssum, prrhsmax;
  int64_t duiter, dumoves, duitertot, dumovestot;
  double dutstart, dutend;
  double condest;
  double duobj;
  int32_t dunum;
  double dumax, dusum;
  double dubsum, dubmax;
  double dunormy;
  double ducbsum, ducbmax;
  int32_t resp;
  int32_t prosta, solsta;
  int32_t certflag, certkind, certindex;
  double certdir;
  double tcrash;
  int64_t unused1, unused2;
  int64_t cliterp, cliterd, cldegp, cldegd;
  int32_t clpran;
  double clpobj, clpval;
  int32_t cldran;
  double cldobj, cldval;
  double cltstart, cltend;
  double clptstart, clptend, cldtstart, cldtend;
  lustats lustat;  // the LU's statistics at the end of the run
};

// Progress events: (data, code, record); nonzero stops the run.
enum : int32_t {
  PURIF_EV_START = 8,
  PURIF_EV_LU = 9,
  PURIF_EV_PRIMALSTART = 10,
  PURIF_EV_PRIMALITER = 12,
  PURIF_EV_PRIMALEND = 13,
  PURIF_EV_DUALSTART = 14,
  PURIF_EV_DUALITER = 16,
  PURIF_EV_DUALEND = 17,
  PURIF_EV_CLEANSTART = 18,
  PURIF_EV_CLEANPRIMALSTART = 19,
  PURIF_EV_CLEANDUALSTART = 20,
  PURIF_EV_CLEANOTHER = 21,
  PURIF_EV_CLEANPRIMALITER = 22,
  PURIF_EV_CLEANDUALITER = 23,
  PURIF_EV_CLEANEND = 24,
  PURIF_EV_CLEANPRIMALEND = 25,
  PURIF_EV_CLEANDUALEND = 26,
  PURIF_EV_END = 27
};
typedef int32_t (*purif_callback)(void *data, int32_t code, purif_info *info);

// The classic simplex that the clean step runs, reached through the caller:
// purifcle.h describes the call.
struct purif_simplexcall;
typedef void (*purif_simplexfn)(void *ctx, purif_simplexcall *call);

// The caller's contexts that the clean step hands on unchanged.
struct purif_context {
  bufenv *buf, *buf2;
  void *menv;
  void *simplexctx;
  purif_simplexfn simplex;  // NULL: the clean step cannot run a simplex
};

// Defaults of the record; logfreq and cleanoptimizer are left alone.
void purif_defaultparam(purif_param *param);

// Workspace of the driver: the larger of the phases' and the clean step's needs.
void purif_worksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize);

// The driver (purif_identify on the LP flow's side). Row arrays (iskc, oskc, xc interior and out) may be NULL; y
// and the four bound duals are the interior duals. On return basis, the
// output keys, xx, xb and yout hold the identified basis and its point; the
// outcome is resp, prosta and solsta of info. The LU object is the caller's.
void purif_identifybasis(sysenv *sys, const purif_context *ctx, const purif_param *param,
                         int32_t copykeys, double cf, int32_t m, int32_t n, const double *c,
                         spmat *arow, spmat *acol, const int32_t *bkc, const double *blc,
                         const double *buc, const int32_t *bkx, const double *blx,
                         const double *bux, const int32_t *iskc, const int32_t *iskx,
                         const double *ixc, const double *ixx, const double *y, const double *slc,
                         const double *suc, const double *slx, const double *sux,
                         purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                         double *xb, double *yout, lu **luptr, purif_info *info, void *cbdata,
                         purif_callback cb, int64_t isize, int32_t *iwork, int64_t dsize,
                         double *dwork);

// The factor is ill-conditioned: min |diag(U)| <= 1e-6, or <= 1e-12 max
// |diag(U)|, or max |U| > 1e10. A factor whose statistics are refused (rank
// deficient) is not judged: 0.
int32_t purif_isillconditioned(const lu *o);

// The label of iinf item k.
const char *purif_iinfname(int32_t k);
void purif_printiinf(sysenv *sys, const purif_info *info);
void purif_printsummary(sysenv *sys, const purif_param *param, const purif_info *info);
// Four lines of the LU norms when level < loglevel and a factor is ready.
void purif_printlunorms(sysenv *sys, const purif_param *param, int32_t level, const lu *o);
// The clean step's own work: the problem copy it hands the simplex.
void purif_cleanworksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize);

#endif  // KOVRA_BASIC_PURIF_H
