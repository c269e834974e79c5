// Presolve: the context, parameter, statistics, solution and work records of
// one presolve run, the two work sets, the timing slots, and the statistics
// summary (prslv_info) that the optimizer log copies into the task's
// information items.
//
// Presolve works in place on its caller's problem: the context points at the
// caller's arrays. A removed constraint becomes free, a removed variable
// fixed; infinite bounds are ±1.7976931348623157e308. The objective is
// cx'x + cc'(Ax) + cfix.
#ifndef KOVRA_PRSLV_PRSLV_H
#define KOVRA_PRSLV_PRSLV_H

#include <cstdint>

#include "cpub/systime.h"
#include "cpub/workcount.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct bsto;
struct spmat;
struct kosm;
struct afcoco;

// ---- Summary handed to the optimizer log ----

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
  // Parallel rows removed (merged, dropped, eliminated), columns merged, and
  // the time of the parallel-column pass (that of the row pass is dupcontime).
  int32_t numdupconrem, numdupvar;
  double dupvartime;
};

// ---- Shared conventions ----

// Result codes of presolve and postsolve.
enum : int32_t {
  PRSLV_RES_OK = 0,
  PRSLV_RES_NOSPACE = 1,         // out of memory or scratch space
  PRSLV_RES_NOUNDO = 24,         // a record kind without an undo (solution postsolve)
  PRSLV_RES_REDUCTIONLIMIT = 36  // the reduction stack holds maxnumreductions records
};

// Problem status values of the statistics record.
enum : int32_t {
  PRSLV_PRO_UNKNOWN = 0,
  PRSLV_PRO_PRIMDUALFEAS = 1,
  PRSLV_PRO_PRIMFEAS = 2,
  PRSLV_PRO_DUALFEAS = 3,
  PRSLV_PRO_PRIMINFEAS = 4,
  PRSLV_PRO_DUALINFEAS = 5,
  PRSLV_PRO_PRIMDUALINFEAS = 6,
  PRSLV_PRO_ILLPOSED = 7
};

constexpr double PRSLV_INF = 1.7976931348623157e308;

// Bound keys (0 LO, 1 UP, 2 FX, 3 FR, 4 RA); a key above 4 has neither bound.
inline bool prslv_haslower(int32_t bk) { return bk >= 0 && bk < 32 && ((21 >> bk) & 1); }
inline bool prslv_hasupper(int32_t bk) { return bk >= 0 && bk < 32 && ((22 >> bk) & 1); }

// Timing slots of the statistics record (names in prslv_slotname).
enum : int32_t {
  PRSLV_SLOT_SETUP = 1,
  PRSLV_SLOT_CHECKINITIAL = 2,
  PRSLV_SLOT_CHECKPRO = 3,
  PRSLV_SLOT_TOTAL = 7,
  PRSLV_SLOT_POSTSOLVE = 8,
  PRSLV_SLOT_BASISPOSTSOLVE = 9,
  PRSLV_SLOT_SIMPLERELAX = 13,
  PRSLV_SLOT_RELAXING = 14,
  PRSLV_SLOT_DOMVAR = 15,
  PRSLV_SLOT_SINGLETONVARS = 18,  // the singleton-variable check (unnamed)
  PRSLV_SLOT_DUPCONSORT = 22,
  PRSLV_SLOT_DUPVAR = 23,
  PRSLV_SLOT_DUPVARSORT = 24,
  PRSLV_SLOT_DUPCON = 25,
  PRSLV_SLOT_COLSINGLETONS = 26,
  PRSLV_SLOT_CONLIST = 27,
  PRSLV_SLOT_ELIM = 30,  // the eliminator and its stages
  PRSLV_SLOT_ELIMSETUP = 31,
  PRSLV_SLOT_ELIMINIT = 32,
  PRSLV_SLOT_ELIMCONS = 33,
  PRSLV_SLOT_ELIMSEARCH = 34,
  PRSLV_SLOT_ELIMPIVOT = 35,
  PRSLV_SLOT_ELIMEMPTY = 36,
  PRSLV_SLOT_COMMIT = 40,
  PRSLV_NUMSLOTS = 41
};

// ---- Parameters ----

struct prslv_param {
  int32_t loglevel;     // a log line of level L prints when L < loglevel
  int32_t timinglevel;  // timing slots read the clock when above 1
  int32_t presolveuse;  // 0: set-up, initial reductions and packing only
  int32_t relaxuse;     // simple relax of implied variable bounds
  int32_t lindepuse;    // linear-dependency check of equality rows
  int32_t elimmaxnumtries;
  int32_t maxnumpass;         // most runs of the dominated-variable pass; negative: no limit
  int64_t maxnumreductions;   // most records on the reduction stack; negative: no limit
  int32_t indexbase;          // added to every index a presolve message prints
  double tolx;                // primal tolerance
  double tols;                // dual tolerance
  double tolpert;             // largest bound perturbation accepted
  double tolreserved;         // not read
  double tolaij;              // smallest magnitude of an entry of A
  double tolbig;              // magnitude too large for a multiplier or bound
  double toldup;              // duplicate rows and columns
  double toldoubleton;        // relative pivot tolerance of doubleton substitutions
  double tolabslindep, tolrellindep;
  double tolpiv, tolpivrel;   // handed on, not read
  int32_t elimmaxfill;
  double elimtolbig, elimtolzero;
  int32_t lindepabsworktrh, lindeprelworktrh;
  int32_t keepprimal;    // the kept primal values must stay valid
  int32_t keepdual;      // the kept dual values must stay valid
  int32_t updateprimal;  // reductions update the kept primal values
  int32_t updatedual;    // reductions update the kept dual values and keys
  int32_t basisstatus;   // a removed constraint gets the basic key when nonzero
  int32_t elimwithupdate;
  int64_t reserved;
};

// ---- Statistics of one run ----

struct prslv_stats {
  double starttime;  // clock when the driver started
  int32_t prosta;    // PRSLV_PRO_*; every reduction does nothing once it is set
  double totpert;
  // Constraints and variables per bound key at the start.
  int32_t numconbef, numfrconbef, numfxconbef, numloconbef, numupconbef, numraconbef;
  int32_t numvarbef, numbarvarbef, numfrvarbef, numfxvarbef, numlovarbef, numupvarbef,
      numravarbef;
  int32_t nnzbef;
  // The same after presolve; the reductions keep the counts per key current
  // and the driver recounts the block at the end.
  int32_t numconaft, numfreecon, numfxconaft, numloconaft, numupconaft, numraconaft;
  int32_t numvaraft, numbarvaraft, numfrvaraft, numfixvar, numlovaraft, numupvaraft,
      numravaraft;
  int32_t nnzaft;
  // Reduction counters.
  int32_t numconsin, numforcing, numelim;
  int32_t numdupcon, numdupcondropped, numdupconelim;
  int32_t numdupvar;
  int32_t numrellow, numrelupr, numrelra;
  int32_t numsimpdoubblocks, numdoubcon;
  int32_t numpert;
  int32_t numfixatvalue;  // variables fixed at a computed value
  int32_t numforcingvar;  // variables fixed by forcing constraints
  int32_t numdoubletoneq; // doubleton equalities with a column singleton
  int32_t numforcevar, numforcevarcon;  // forcing variables and the rows they removed
  int32_t numeqcolsingleton;            // column singletons of equality rows taken out
  // Norm entries of ACCs merged by rotation: parallel groups, doubleton groups.
  int32_t numaccdupvars, numaccnrm2doubleton;
  // ACC reductions: tail members fixed, singleton ACCs turned into bounds,
  // ACCs compressed, ACCs removed otherwise.
  int32_t numaccfixnorm, numaccsingleton, numacccompress, numaccremoved;
  // Runs of the linear-dependency check and of the eliminator; they limit
  // those passes within one run, so the driver clears them with the rest.
  int32_t lindepnumruns, elimnumruns;
  // Rows the last eliminator run removed, and all its runs.
  int32_t elimlastfree, elimtotfree;
  // The last linear-dependency check: incomplete (skipped), and over all
  // checks the incomplete ones, rows removed, probes and log2 of the work.
  int32_t lindepskipped, lindepnumtrunc, lindepnumremoved, lindeppivots, lindepworklog2;
  int64_t stkbytes, stkbytes2;
  double slottime[PRSLV_NUMSLOTS];
  int32_t slotcount[PRSLV_NUMSLOTS];
  workcount work;
  int32_t outofspace;
};

// ---- Solution kept by presolve (owned by its caller) ----

struct prslv_sol {
  // General block.
  int32_t hassol;  // nonzero when this block is maintained
  int32_t prosta, solsta;
  int32_t *skc, *skx;
  double *xc, *xx;
  double *barx;  // packed lower triangles of the semidefinite variables
  double *y, *slc, *suc, *slx, *sux;
  double *snx;   // conic bound duals, or none
  double *bars;  // packed semidefinite duals
  // Per affine conic constraint (ACC): status values (one per entry for the
  // linear types 0..3, one per ACC otherwise) and duals (one per entry),
  // packed in ACC order; statusacc_p and doty_p give each ACC's start.
  int64_t maxnumacc, numacc;
  int32_t *statusacc;
  int64_t numstatusacc, maxnumstatusacc;
  int64_t *statusacc_p;
  double *doty;  // from the dense-math allocator
  int64_t numdoty, maxnumdoty;
  int64_t *doty_p;
  // Basic block.
  int32_t hasbas;
  int32_t bprosta, bsolsta;
  int32_t *bskc, *bskx;
  double *bxc, *bxx, *by, *bslc, *bsuc, *bslx, *bsux;
};

// ---- Work sets ----

// Two FIFO sets, of constraints and of variables: a bit per member and a list
// through a successor array; m (resp. n) marks the end.
struct prslv_queue {
  sysenv *queuesys;
  int32_t numqcon, conend, conhead, contail;
  int32_t *connext;   // m entries
  uint32_t *conmark;  // m/32 + 1 words (none when m = 0)
  int32_t numqvar, varend, varhead, vartail;
  int32_t *varnext;
  uint32_t *varmark;
};

// ---- Working arrays shared by the passes and the reductions ----

struct prslv_work {
  int32_t *connz;      // per constraint: entries whose variable is not fixed
  int32_t *varnz;      // per variable: entries whose row is not free
  int32_t *rowlinear;  // per constraint: 1 when the row has no semidefinite terms
  int32_t *islinear;   // per variable: 1 when it is in no ACC
  int64_t *accnz;      // per variable: active ACCs holding it
  // Per variable: 1 when an exponential or power ACC holds it. The interior
  // point converges badly on bounded members of these cones, so they take no
  // bounds over from eliminated variables, but for an upper bound at zero.
  // May be none.
  int32_t *keepfree = nullptr;
  // Activity bounds per row: infinite contributions counted, finite ones
  // summed; fixed variables do not contribute. May be none in a pass.
  int32_t *ncilax, *nciuax;
  double *lax, *uax;
  prslv_queue *queue;
  // 1 when the last partition of the duplicate-column (-row) pass found a
  // class of two or more: the next one then goes without the cheap test
  // for classes of one only (spmat_hasparallel), which would likely fail.
  int32_t colpaired = 0, rowpaired = 0;
  // The number of reductions when the simple relaxation (relaxidle) and the
  // parallel-row pass (dupconidle) last ran and found nothing, -1 when they
  // found something. Every change to the problem leaves a record, so while
  // the count stands such a pass would find nothing again.
  int64_t relaxidle = -1, dupconidle = -1;
};

// What the row and column access callbacks read.
struct prslv_access {
  sysenv *sys;
  const int32_t *connz, *varnz;
  const int32_t *bkc, *bkx;
  const spmat *acol;   // A by columns
  const spmat *acolt;  // A by rows
};

// Reads row i (dir nonzero) or column i (dir zero) through acc: count gets
// the stored count, idx and val (each may be NULL) the kept entries packed.
typedef void (*prslv_rowcolfn)(prslv_access *acc, int32_t dir, int32_t i, int32_t *count,
                               int32_t *idx, double *val);

// Name source of the log: the name of constraint (kind 0) or variable
// (kind 1) k, or none for an empty name.
typedef const char *(*prslv_namefn)(void *handle, int32_t kind, int64_t k);

// ---- Context ----

struct prslv_ctx {
  struct bufenv *bufenv;   // scratch buffers of passes and postsolve copies
  struct bufenv *bufenv2;  // a second pool
  struct sysenv *sys;
  struct mathenv *mathenv;
  // The problem as it was when the driver started (prslv_saveorg).
  double orgcfix;
  double *orgval;  // cc, blc, buc (m each), cx, blx, bux (n each); from mathenv
  int32_t *orgbk;  // bkc (m), bkx (n)
  // Reduction stack (prslvstk).
  int32_t stkidle;     // 1 when no record is open
  int64_t stkintcap;   // entries of stkints
  int64_t stkdblcap;   // entries of stkdbls
  int64_t stknint;     // counts of the record being written or just popped
  int64_t stkndbl;
  int32_t *stkints;    // ints of the open or popped record
  double *stkdbls;     // doubles of the open or popped record; from mathenv
  int64_t stknum;      // records pushed: the number of reductions
  int64_t stktypecap;  // entries of stktypes
  int32_t *stktypes;   // per record its kind, negated when it carries its counts
  int64_t stkcursor;   // records not yet popped in the current walk
  int64_t stkpos;      // byte offset just past the next record to pop
  bsto *stkstore;      // record bytes
  // The caller's problem.
  int32_t numcon, numvar;
  int32_t numbarvar;
  int32_t *barvardim;
  double *cc, *cx;
  kosm *barc;
  double cfix;
  spmat *acol;  // A by columns
  kosm *bara;
  int32_t *bkc;
  double *blc, *buc;
  int32_t *bkx;
  double *blx, *bux;
  struct afcoco *afcoco;  // none in the linear flow
  void *namehandle;
  prslv_namefn namefunc;
  void *reserved2[2];
};

// NULL when out of memory. The caller fills the problem fields afterwards.
prslv_ctx *prslv_create(sysenv *sys, bufenv *buf, bufenv *buf2, mathenv *menv, int32_t m,
                        int32_t n);
void prslv_free(prslv_ctx **ctx);
void prslv_defaultparam(prslv_param *param);
// 0 for 0, 1 for 1; any other value fails an assertion.
int32_t prslv_checkflag(prslv_ctx *ctx, int32_t v);
// Saves cfix, the costs, bounds and keys of the problem as it is now, so that
// unreduce_release can put them back: 0, or 1 when out of memory.
int32_t prslv_saveorg(prslv_ctx *ctx);

// Statistics: cleared at the start of a run; a slot's printed name ("" for none).
void prslv_clearstats(sysenv *sys, prslv_stats *stats);
// The summary of a run's statistics that the optimizer log publishes: times
// from the timing slots, the reduction counts the run keeps, and the sizes
// before and after. Counters presolve does not keep are 0.
void prslv_summary(const prslv_stats *stats, prslv_info *info);
const char *prslv_slotname(int32_t slot);

// Timing slots: begin reads the clock when timinglevel > 1 and answers 1,
// except slot 15, limited by maxnumpass; end adds the time (timinglevel > 1)
// and counts one run.
// Inline: the eliminator times every pivot search.
inline int32_t prslv_begintimer(prslv_ctx *ctx, const prslv_param *param, prslv_stats *stats,
                                int32_t slot, double *start) {
  if (param->timinglevel > 1) sysenv_gettime(ctx->sys, start);
  if (slot == PRSLV_SLOT_DOMVAR)
    return param->maxnumpass < 0 || stats->slotcount[slot] < param->maxnumpass;
  return 1;
}
inline void prslv_endtimer(prslv_ctx *ctx, const prslv_param *param, prslv_stats *stats,
                           prslv_sol *, int32_t slot, const double *start) {
  if (param->timinglevel > 1) sysenv_addelapsed(ctx->sys, &stats->slottime[slot], nullptr, start);
  stats->slotcount[slot] += 1;
}

// Work sets; the arrays are the caller's.
void prslv_queueinit(prslv_ctx *ctx, prslv_queue *queue);
void prslv_queuecon(prslv_queue *queue, int32_t i);
int32_t prslv_popcon(prslv_queue *queue, int32_t *i);
int32_t prslv_isqueuedcon(const prslv_queue *queue, int32_t i);
void prslv_queuevar(prslv_queue *queue, int32_t j);
int32_t prslv_popvar(prslv_queue *queue, int32_t *j);
int32_t prslv_queueempty(const prslv_queue *queue);

// ---- Matrix access (rows that are FR and variables that are FX are skipped) ----

// The first entry of column j in a row that is not FR; there must be one.
void prslv_getcolfirst(prslv_ctx *ctx, int32_t j, int32_t *i, double *a);
// Column j: count = varnz[j]; rows packed into idx (when given) and values
// scattered into the dense val by row (when given). Fatal when the entries
// found differ from varnz[j].
void prslv_getcol(prslv_access *acc, int32_t j, int32_t *count, int32_t *idx, double *val);
// Row k of acolt (flag set) or column k of acol (flag clear). With neither
// count nor idx the values are scattered into val by index, unchecked;
// otherwise they are packed (with idx when given) and the count is checked
// against connz or varnz.
void prslv_getrowcol(prslv_access *acc, int32_t flag, int32_t k, int32_t *count, int32_t *idx,
                     double *val);

// ---- Tolerance tests ----

// a - b > tolx; diff receives a - b.
int32_t prslv_isabove(const prslv_ctx *ctx, const prslv_param *param, double a, double b,
                      double *diff);
// Not tolx < |a - b| (so a NaN difference is near).
int32_t prslv_isnear(const prslv_ctx *ctx, const prslv_param *param, double a, double b);

// Activity bounds of row i of the row-wise matrix, from scratch: counts of
// infinite contributions and sums of the finite ones on each side.
void prslv_rowactivity(prslv_ctx *ctx, const spmat *rowmat, int32_t i, int32_t *nlow,
                       int32_t *nupr, double *lowsum, double *uprsum);
// Adds amount to work counter k (0 is the only one) of the statistics.
void prslv_addwork(prslv_ctx *ctx, prslv_stats *stats, int32_t k, uint64_t amount);

// ---- Consistency checks ----
// Each recomputes bookkeeping from the matrices and ends the process with a
// precise message where it disagrees; meant to be placed after a pass while
// hunting an inconsistency. file and line name the call site.

// Row counts: no column twice in a row, and connz[i] non-fixed entries.
void prslv_checkconnz(const char *file, int32_t line, prslv_ctx *ctx, const spmat *rowmat,
                      const int32_t *connz);
// Column counts: varnz[j] entries in rows that are not FR; 0 for a fixed j.
void prslv_checkvarnz(const char *file, int32_t line, prslv_ctx *ctx, const int32_t *varnz);
// Every entry of a column that is not FX is finite and at least tolaij.
void prslv_checkaij(const char *file, int32_t line, prslv_ctx *ctx, const prslv_param *param);
// The activity bounds of row i (of every linear row) against a recount.
void prslv_checkactivity(const char *file, int32_t line, prslv_ctx *ctx, const prslv_work *work,
                         const spmat *rowmat, int32_t i);
void prslv_checkallactivity(const char *file, int32_t line, prslv_ctx *ctx,
                            const prslv_work *work, const spmat *rowmat);
// Per-key counts of constraints and fixed variables against the after block.
void prslv_checkcounts(prslv_ctx *ctx, const prslv_stats *stats);
// Prints FX and RA items whose two bounds both exceed the limit in
// magnitude, then waits for a key press if it printed any.
void prslv_checkbigbounds(prslv_ctx *ctx, double limc, double limx);
// The invariants of the variable work set.
void prslv_checkvarqueue(const prslv_queue *queue);

#endif  // KOVRA_PRSLV_PRSLV_H
