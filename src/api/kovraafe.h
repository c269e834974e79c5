// Affine expressions of a task: AFE i is F_i x + barF_i . barX + g_i, with F
// a sparse matrix of one row per AFE and one column per variable, barF the
// semidefinite terms (kovrabarf) and g a vector. AFEs are appended and only
// emptied as a whole; affine conic and disjunctive constraints refer to them
// by index. The hooks keep F's columns and barF's columns in step with the
// variables and semidefinite variables of the task.
#ifndef KOVRA_API_KOVRAAFE_H
#define KOVRA_API_KOVRAAFE_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct sprmat64;
struct smov;

struct afestore {
  int64_t numafe;     // AFEs 0..numafe-1 exist
  int64_t maxnumafe;  // capacity of g and of the rows of F and barF
  sprmat64 *f;        // numafe rows, numvar columns; made on the first positive capacity
  smov *barf;         // exists while maxnumafe or maxnumbarvar is positive
  double *g;          // [maxnumafe]
};

int64_t kovraafe_getnumafe(const kvrtaskt *task);
double kovraafe_getg(const kvrtaskt *task, int64_t i);

// 0 <= i < numafe, else KVR_RES_ERR_AFE_INVALID_INDEX reported with i and numafe.
KVRrescode_enum kovraafe_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i);
// The check on every entry in order, stopping at the first bad one; with
// distinct set an index given twice is refused (KVR_RES_ERR_INDEX_IS_NOT_UNIQUE
// with argname).
KVRrescode_enum kovraafe_checkidxlist(kvrtaskt *task, int32_t distinct, int64_t n,
                                      const int64_t *list, const char *argname);

// out[k] = alpha (F_{a_k} x + barF_{a_k} . barX) + beta g_{a_k} (+ gamma out[k]
// when gamma != 0) for the n AFEs a; barX is packed with the offsets of the
// semidefinite variables (may be NULL without them).
KVRrescode_enum kovraafe_evalrows(kvrtaskt *task, int64_t n, const int64_t *afes, const double *x,
                                  const double *barx, double alpha, double beta, double gamma,
                                  double *out);
// xout += sigma y_k F_{a_k} and, when barsout is given, the adjoint of barF
// into the packed barsout, for the n AFEs a.
KVRrescode_enum kovraafe_addadjoint(kvrtaskt *task, int64_t n, const int64_t *afes,
                                    const double *y, double *xout, double sigma, double *barsout);
// count[j] += 1 for every F entry (a_k, j) of the n AFEs a.
KVRrescode_enum kovraafe_countfcols(kvrtaskt *task, int64_t n, const int64_t *afes,
                                    int64_t *count);
// Over all AFEs: those with barF entries, the entries and their terms, and
// the largest entry and term counts of one AFE; every output is zeroed first.
KVRrescode_enum kovraafe_getbarfstats(kvrtaskt *task, int64_t *numrows, int64_t *numentries,
                                      int64_t *numterms, int64_t *maxrowentries,
                                      int64_t *maxrowterms);

// ---------------------------------------------------------------- hooks

void kovraafe_onappendvars(kvrtaskt *task, int32_t num);
KVRrescode_enum kovraafe_onputmaxnumvar(kvrtaskt *task, int32_t n);
// Removal: F's pending writes applied and F brought to its column form (both
// may fail for want of memory); then its columns reordered by order (kept
// variables first; perm and work hold numvar entries), which cannot fail, and
// the last num dropped.
KVRrescode_enum kovraafe_commit(kvrtaskt *task);
KVRrescode_enum kovraafe_tocolumns(kvrtaskt *task);
void kovraafe_permutevars(kvrtaskt *task, const int32_t *order, int64_t *perm, int64_t *work);
KVRrescode_enum kovraafe_droplastvars(kvrtaskt *task, int32_t num);
// Semidefinite variables: barF's columns (see kovrabarf); work holds
// numbarvar entries.
void kovraafe_onappendbarvars(kvrtaskt *task, int32_t num);
KVRrescode_enum kovraafe_onputmaxnumbarvar(kvrtaskt *task, int32_t n);
void kovraafe_permutebarvars(kvrtaskt *task, const int32_t *order, int64_t *work);
void kovraafe_droplastbarvars(kvrtaskt *task, int32_t num);
// Releases F and barF and the AFEs (no constraints may refer to them).
void kovraafe_clear(kvrtaskt *task);
// Copies the AFEs of source (F, g and barF) into target, which has none.
KVRrescode_enum kovraafe_clone(kvrtaskt *target, kvrtaskt *source);

#endif  // KOVRA_API_KOVRAAFE_H
