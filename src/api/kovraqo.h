// Quadratic tasks through the conic optimizer. Each quadratic term 0.5 x'Qx
// (the objective's and each constraint's, Q by the triplets of one triangle)
// is factored as 0.5 ||F x||^2; the rows of F become linear rows F x - y = 0
// with new free variables y, and the term's value is bounded by a quadratic
// or rotated quadratic cone over y. The task's variables and constraints keep
// their indices in the conic form, so its solution maps back by truncation
// and a few corrections. The same form gives the conic task of the
// mixed-integer optimizer.
#ifndef KOVRA_API_KOVRAQO_H
#define KOVRA_API_KOVRAQO_H

#include <cstdint>

#include <kovra.h>

#include "optimize/optconic.h"

struct kvrtaskt;
struct cottont;
struct spchol;

// ---------------------------------------------------------------- factors

// The factor F of one quadratic term, F'F = Q: row k holds entries
// rowptr[k] .. rowptr[k+1]-1 over task variable indices, its first entry on
// its pivot variable pivvar[k] (unless dropped). One row per distinct
// variable of the triplets. A record is reused for every term of a
// conversion; the entry arrays only grow.
struct qofactor {
  kvrtaskt *task;
  cottont *pool;
  spchol *chol;  // for dimension n, one thread
  int32_t n;
  int64_t maxnnz;  // largest triplet count one call may pass
  int32_t rank;    // rows of F after the last successful factorization
  int32_t *pivvar;   // [n]
  int64_t *rowptr;   // [n + 1]
  int64_t cap;       // capacity of colidx and val
  int32_t *colidx;
  double *val;
  int32_t *local;  // [n] local index of a variable during a call, else -1
};

// The task must hold a thread pool. n = 0 is allowed.
KVRrescode_enum kovraqo_makefactor(kvrtaskt *task, int32_t n, int64_t maxnnz, qofactor **out);
// Frees the record and sets the cell to NULL; NULL does nothing.
void kovraqo_freefactor(kvrtaskt *task, qofactor **cell);
// Factors Q given by nnz triplets (no position twice, either triangle).
// ok = 1 when Q is positive semidefinite within pivtol (F is then in the
// record); maxpert is the largest amount added to a diagonal entry of Q.
// Entries of F at or below droptol are dropped (not in the diagonal case:
// there the caller's tolerance applies). Out of memory: KVR_RES_ERR_SPACE.
KVRrescode_enum kovraqo_factorq(qofactor *f, int32_t n, int64_t nnz, const int32_t *subi,
                                const int32_t *subj, const double *val, double pivtol,
                                double droptol, int32_t *ok, double *maxpert);
void kovraqo_getfactor(const qofactor *f, int32_t *rank, const int32_t **pivvar,
                       const int64_t **rowptr, const int32_t **colidx, const double **val);
// Entry arrays of at least needed entries (old contents are not kept).
KVRrescode_enum kovraqo_growfactor(kvrtaskt *task, qofactor *f, int64_t needed);
// Column-compressed copy of triplets over local indices map[]: entry (i, j)
// goes to column min(map[i], map[j]) with row max(map[i], map[j]); count[m]
// gets the lengths, colptr[m] the starts; entries keep their triplet order.
void kovraqo_tocolumns(int64_t nnz, const int32_t *subi, const int32_t *subj, const double *val,
                       int32_t m, const int32_t *map, int32_t *count, int64_t *colptr,
                       int32_t *rowidx, double *colval);

// ---------------------------------------------------------------- conic form

// The conic form of a quadratic task, in the conic optimizer's problem and
// result records (handed over as both, without a copy). Constraints: the
// task's m rows (converted ones FX at their bound: a'x + t = u or a'x - t =
// l), then the F rows of the terms; variables: the task's n, then per term
// (s, t, y_1..y_r) (s FX at 1), or (t, y_1..y_r) for the objective in norm
// form. The problem's cfix is 0: cfixq carries the constant.
struct kovraqo_conic : optconic_problem, optconic_result {
  int32_t numcone;     // converted terms
  int32_t *termcone;   // [m + 1] per term: 1 + its cone, 0 when not converted
  int32_t *rowstart;   // [m] first F row of a converted constraint
  int32_t *rowcount;   // [m] its number of F rows
  int32_t normobj;     // 1 when the objective is the norm t >= ||y||
  double omega;        // objective scale
  double cfixq;        // sigma omega cfix
  int64_t *sknptr0, *dotyptr0;  // the offsets, owned
  optconic_param param;
};

// Builds the form. scaleobj allows the objective scale, normobj the norm
// form of an objective without a linear part. The record may hold part of
// its arrays after a failure; kovraqo_freeconic releases them. Returns the
// first error, or the answer to the reformulation's end event.
KVRrescode_enum kovraqo_makeconic(kvrtaskt *task, int32_t slots, kovraqo_conic *q,
                                  int32_t scaleobj, int32_t normobj);
void kovraqo_freeconic(kvrtaskt *task, kovraqo_conic *q);

// ---------------------------------------------------------------- optimize

// Solves a quadratic task without conic parts into its interior solution.
KVRrescode_enum kovraqo_optimize(kvrtaskt *task);

struct kovraqo_cbctx {
  kvrtaskt *task;
  int32_t normobj;
  double omega;
  double cfixq;
  void *reserved;
  const double *start;
};
// Progress hook of the run: reported as an interior-point run.
int32_t kovraqo_intpntcb(void *handle, int32_t event, optconic_info *info);
// The conic measures into the task's items, objectives in the task's terms.
void kovraqo_putintpntinfo(double omega, double cfixq, kvrtaskt *task, int32_t normobj,
                           const optconic_info *info, const double *start);

// A new task in the task's environment holding the conic form (rotated
// form, unscaled) through the public interface: linear data, one ACC per
// converted term, the variable types and, when the task has one, its
// integer solution carried over. The new task is the caller's whenever it
// was made, also on failure.
KVRrescode_enum kovraqo_makeconictask(kvrtaskt *task, kvrtask_t *out);

#endif  // KOVRA_API_KOVRAQO_H
