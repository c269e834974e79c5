// Homogeneous (tau/kappa) primal-dual interior point for linear problems:
// the settings record of its driver, the driver's result record and the
// state record of the main loop, the defaults and the main loop.
//
// The problem: minimize c'x + cf subject to A x = b, x_j >= 0 on the nl
// sign-constrained positions 0 .. nl-1, of which the last nu (nl-nu .. nl-1)
// also satisfy x_j + xu_k = u_k with xu_k >= 0 (k = j - (nl - nu)), and the
// nf free positions nl .. n-1 held in one quadratic cone whose root is the
// last position (an extra variable with an empty column and cost 0). The
// homogeneous model adds tau and kappa and drives
//   rp  = A x - tau b,            rpu = x_U + xu - tau u,
//   rd  = A'y + s + E yu - tau c, rdu = yu + su,
//   g   = b'y + u'yu - c'x - kappa
// and the complementarity x's + xu'su + tau kappa to zero (E puts the nu
// upper parts on their positions). K = nl + nu + 1 pairs are counted; the
// cone adds none.
#ifndef KOVRA_HOMO_HOMOPTLP_H
#define KOVRA_HOMO_HOMOPTLP_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct cottont;
struct spmat;
struct spm32;
struct ipfac;

enum : int32_t {
  HOMOPTLP_NUMTIMERS = 39,
  HOMSLV_NAMELEN = 1024,
  HOMSLV_NUMWORK = 12,
};

// Slots of the main loop's timer block (seconds). The driver copies
// fourteen of the factor object's timers into slots 25 to 38.
enum : int32_t {
  HOMOPTLP_T_TOTAL = 0,      // the whole loop, set-up and clean-up included
  HOMOPTLP_T_START = 1,      // starting point
  HOMOPTLP_T_EVALUATE = 2,   // evaluations of an iterate
  HOMOPTLP_T_FACTOR = 3,     // inside the factor object's factorizations
  HOMOPTLP_T_SOLVE = 4,      // inside the factor object's solves
  HOMOPTLP_T_AX = 5,         // products with A
  HOMOPTLP_T_ATY = 6,        // products with A'
  HOMOPTLP_T_STEP = 7,       // step lengths
  HOMOPTLP_T_CORRECTOR = 8,  // multiple correctors
  HOMOPTLP_T_TRIAL = 9,      // trial points and their evaluation
  HOMOPTLP_T_STATUS = 10,    // status tests
  HOMOPTLP_T_FACTORSLOT = 25,
};

// Settings of the LP interior-point driver, in this order. Fields that the
// main loop does not read are kept for the flow that fills the record.
struct homslv_param {
  char name[HOMSLV_NAMELEN];  // the factor object's dump name (reduced to a safe name)
  int32_t maxiter;
  int32_t loglevel;
  int32_t timing;       // positive: collect the timer block
  int32_t numthreads;   // workers of the factor object and of the loop
  int32_t order;        // ordering of the factor object, 0 to 5
  int32_t facopt3;      // factor option 3
  int32_t offcoltrh;    // nonzero: dense-column detection on
  int32_t scaling;      // nonzero: scale before solving
  double ipc2, ipc3, ipc15;
  double tolrpf, tolrdf;
  double ipc4;
  double tolrgap;
  double ipc16;
  double tolmured;
  double betal;
  double tolinfeas, ipc5;
  double minstep;
  int32_t sptype;
  double tolpsafe, toldsafe;
  double spgam;
  double ipc17;
  double gammafac, ipc7;
  double stepfactor, ipc18;
  int32_t diffstep;
  int32_t stallregu;
  int32_t maxncorpar;   // negative: chosen from the work of a factorization and a solve
  int32_t ipc19;
  double betanb, ipc10;
  int32_t fastterm;
  double fastratio, tolrtigh;
  double ipc12, ipc14;
  double objscale;
  // Predicted factorization work below which the factor object and the loop
  // run single-threaded whatever numthreads says; 0 keeps numthreads.
  double serialflops;
};

// Statistics of the factor object copied at every iteration.
struct homslv_facstats {
  int32_t istat[11];  // its int32 statistics 2, 3, 4, 5, 1, 6, 13, 8, 9, 10, 11
  int64_t lstat[3];   // its int64 statistics 11, 12, 4
};

// Result of one driver run (cleared by the caller).
struct homslv_result {
  int32_t resp;          // internal response of the main loop
  int32_t prosta, solsta;
  double msr1;           // relative gap
  double pfeas;
  double msr2;           // merit sqrt(|rp|^2 + |rpu|^2 + |rd|^2 + |rdu|^2 + tau g^2 / kappa)
  double dfeas;
  double gfeas;
  double msr3, msr4;     // the primal and dual infeasibility measures
  double msr5;           // smallest lpval of the run
  double dtstatus;
  double msr6;           // lpval of the last iterate
  double mu;
  double pobj, dobj;
  double cgap;
  int32_t iter;
  double times[4];       // entry, exit, start of the set-up, start of the main loop
  int32_t ncount1;       // multiple correctors
  int32_t ncount2;       // trial points without the second-order corrector
  int64_t ncount3;       // products with A and A'
  int32_t ncount4;       // final regularization level
  int32_t dims[5];       // rows, columns (with the root), nblo, nbup, free columns (with the root)
  workcount workcounts[HOMSLV_NUMWORK];
  homslv_facstats facstats;
  double timers[HOMOPTLP_NUMTIMERS];
};

// Measures of an iterate (the current one, or a trial point).
struct homoptlp_measures {
  double cx, by, bty;     // c'x; b'y + u'yu; b'y
  double pobj, dobj;      // cx / tau + cf, by / tau + cf
  double cgap, mu;        // total complementarity and cgap / K
  double relgap;
  double pfeasf, dfeasf, gfeasf;   // |(rp, rpu)|_inf, |(rd, rdu)|_inf, |g|
  double pfeasinff, dfeasinff;     // |(A x, x_U + xu)|_inf, |(A'y + s + E yu, su + yu)|_inf
  double rp2, rd2;                 // |rp|^2 + |rpu|^2, |rd|^2 + |rdu|^2
  double yrp, xrd;                 // |y'rp + yu'rpu|, |x'rd + xu'rdu|
  double meritfeas2f, meritfeasif;
  double lpval;           // smallest pair product over cgap / K
  double xqx, sqs;        // the cone's quadratic forms (0 without a cone)
};

// The main loop's record; the driver fills everything above the outputs.
struct homoptlp_ctx {
  sysenv *sys;
  bufenv *buf;
  bufenv *buf2;  // carried, not used by the loop
  mathenv *menv;
  cottont *pool;
  int32_t nthreads;
  ipfac *fac;

  int32_t m, n, nl, nu, nf;
  const double *c;
  double cf;
  const spmat *A;   // by columns (n vectors)
  const spmat *At;  // by rows (m vectors)
  const double *b;
  const double *u;
  spm32 *conew;     // the free cone's rank term: Jw over the cone, then the root alone
  double conew2[2]; // its two weights

  // The iterate and its status keys (2 away from the bound, 3 at it).
  double *x, *s, *xu, *su, *yu, *y;
  double tau, kappa;
  int32_t *skx, *sku;

  // Scaling of the last factorization: the diagonal handed to the factor
  // object, its square root, the free cone's values and damping.
  double *d, *wsqrt;
  double *xinv;         // 1 / x_j on the linear positions (nl)
  double *omega;        // su_k u_k / xu_k
  int32_t *uposlist;    // positions of the upper parts
  double *w, *v;        // the cone's scaling direction and scaled point (nf each)
  double theta, coneg, lambdamin;
  double unorm1, unorm2;  // sqrt(u'omega), sqrt(u'omega - omega' D omega) over the upper parts
  double *Ax, *Aty;     // A x and A'y of the iterate
  double *ctau;         // c - A'y/tau, from which the factorization may take its tau pivot
  double *rp, *rpu, *rd, *rdu;

  homoptlp_measures meas;
  double normA, normc, normbu, nrmabu, nrmall;
  double tau0, kappa0, cgap0, mu0, pfeasf0, dfeasf0, kt0;
  double dtstatus;
  double K;              // pairs counted: nl + nu + 1

  // Settings.
  int32_t maxiter, loglevel, timing;
  double tolrpf, tolrdf, tolrgap, tolinfeas, tolrtigh, minstep, stepfactor, gammafac;
  double betal, betanb, fastratio;
  int32_t maxncorpar, sptype;
  double spgam;
  int32_t stallregu, fastterm;
  // Reported objectives are objscale times the loop's: the sign of the form
  // times the driver's divisors of b and c, so in the caller's units.
  double objscale;

  // Outputs and counters.
  int32_t prosta, solsta, resp;
  int32_t iter, numcor, nocor, regulevel, maxncor;
  double regux, reguy;
  double minlpval;
  int64_t nax, naty;  // products with A and with A'
  double timers[HOMOPTLP_NUMTIMERS];
};

// Internal response codes of the loop (besides a callback's answer).
enum : int32_t {
  HOMOPTLP_OK = 0,
  HOMOPTLP_SPACE = 1,
  HOMOPTLP_MAXITER = 4,
  HOMOPTLP_FACSTOP = 6,
  HOMOPTLP_NUMERICAL = 8,
  HOMOPTLP_FACFAIL = 10,
  HOMOPTLP_SOLVEFAIL = 12,
};

// Per-iteration callback: (handle, timers, iter, pobj, dobj, dtstatus, pfeasf,
// dfeasf, gfeasf, cgap, mu), objectives times objscale; nonzero stops the run.
typedef int32_t (*homoptlp_iterfn)(void *handle, const double *timers, int32_t iter, double pobj,
                                   double dobj, double dtstatus, double pfeasf, double dfeasf,
                                   double gfeasf, double cgap, double mu);

// Adds the time of its scope to a slot of the loop's timer block when
// timing is on.
class homoptlp_timer {
 public:
  homoptlp_timer(homoptlp_ctx *ctx, int32_t slot);
  ~homoptlp_timer();
  homoptlp_timer(const homoptlp_timer &) = delete;
  homoptlp_timer &operator=(const homoptlp_timer &) = delete;

 private:
  homoptlp_ctx *ctx_;
  int32_t slot_;
  double start_ = 0.0;
};

// The defaults of every field of the driver's settings.
void homoptlp_defaultparam(homslv_param *param);
// Clamps the settings (a NaN becomes the lower bound) and sets K.
void homoptlp_checkparam(homoptlp_ctx *ctx);
// Runs the method on the record; everything is left in it. itercb may be NULL.
void homoptlp_solve(homoptlp_ctx *ctx, void *cbhandle, homoptlp_iterfn itercb);

#endif  // KOVRA_HOMO_HOMOPTLP_H
