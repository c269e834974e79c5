// Sparse vector pool: a sparse matrix held as nvec sparse vectors over the
// index range [0, vlen). All entries live in one pool (index array sub, value
// array val); vector i occupies slots ptrb[i] .. ptre[i]-1. A vector that grows
// moves to the free tail of the pool, leaving dead space until a compaction.
// Read as a matrix it has vlen rows and nvec columns (vector i is column i).
//
// Functions that can fail answer 1 for success and 0 for failure; misuse and
// broken invariants stop the process through the sysenv.
#ifndef KOVRA_CPUB_SPMAT_H
#define KOVRA_CPUB_SPMAT_H

#include <cstdint>

struct sysenv;
struct mathenv;
struct sysfile;

struct spmat {
  mathenv *menv;      // allocates and frees the value pool
  sysenv *sys;        // every other allocation, assertion and message
  int32_t maxnvec;    // length of ptrb and ptre
  int32_t maxvlen;    // upper bound of vlen
  int32_t nvec;       // number of vectors
  int32_t vlen;       // index range
  int64_t poolstart;  // first slot the rebuilding operations lay vectors out from
  int64_t poolsize;   // slots in sub and val
  int64_t maxsze;     // slots below maxsze may be handed to vectors
  int64_t ffree;      // slots [ffree, maxsze) are free
  int32_t borrowed;   // 1: ptrb and ptre belong to the caller
  int32_t ownpool;    // 1: sub and val were allocated by the store
  int64_t *ptrb;
  int64_t *ptre;
  int32_t *sub;
  double *val;
};

// Entries removed by spmat_splitoff, parked at the top of the store's pool.
struct spmat_splitrec {
  int64_t oldmaxsze;
  int32_t oldnvec;
  int32_t oldvlen;
  int64_t total;    // number of parked entries
  int64_t *remend;  // per old vector: one past the last slot of its parked entries
};

// Rewrite callback of spmat_compactcb: may rewrite vector i in place and set its new length.
typedef void (*spmat_rewritefn)(void *ctx, int32_t i, int32_t *len, int32_t *sub, double *val);

// ---- Creation, pool and sizes ----
spmat *spmat_create(sysenv *sys, mathenv *menv, int32_t maxnvec, int32_t maxvlen);
// A store over caller arrays, used in place; freeing it releases the record only.
spmat *spmat_createwrap(sysenv *sys, mathenv *menv, int32_t maxnvec, int32_t maxvlen,
                        int32_t nvec, int32_t vlen, int64_t base, int64_t limit, int64_t *ptrb,
                        int64_t *ptre, int32_t *sub, double *val);
// Attaches caller pool arrays; with srcb/srce the layout is srcb[i]-shift .. srce[i]-shift.
void spmat_setpool(spmat *sp, int32_t nvec, int32_t vlen, int64_t shift, int64_t base,
                   int64_t limit, const int64_t *srcb, const int64_t *srce, int32_t *sub,
                   double *val);
int32_t spmat_allocpool(const char *path, int32_t line, spmat *sp, int64_t n);
// reset 0 keeps ptrb, ptre and ffree (the caller rewrites every vector).
int32_t spmat_reallocpool(spmat *sp, int64_t n, int32_t reset);
void spmat_clear(spmat *sp);
// Fills the store from compressed arrays: vector i is entries ends[i-1] .. ends[i]-1.
void spmat_loadends(spmat *sp, const int64_t *ends, const int32_t *sub, const double *val);
void spmat_setnvec(spmat *sp, int32_t n);
void spmat_setvlen(spmat *sp, int32_t n);
int32_t spmat_getnvec(const spmat *sp);
int32_t spmat_getvlen(const spmat *sp);
int32_t spmat_getmaxnvec(const spmat *sp);
int32_t spmat_getmaxvlen(const spmat *sp);
int64_t spmat_getpoolstart(const spmat *sp);
int64_t spmat_getpoolsize(const spmat *sp);
int64_t spmat_getmaxsze(const spmat *sp);
int64_t spmat_getnnz(const spmat *sp);
int32_t spmat_getveclen(const spmat *sp, int32_t i, int32_t *len);
int32_t spmat_veclen(int32_t i, const int64_t *ptrb, const int64_t *ptre);

// ---- Growth, free space and compaction ----
// Gives vector i the length n, moving it to the free tail when it grows.
int32_t spmat_resizevec(spmat *sp, int32_t i, int32_t n);
int32_t spmat_shrinkvec(spmat *sp, int32_t i, int32_t n);
int64_t spmat_getfree(const spmat *sp);
void spmat_getfreearea(spmat *sp, int64_t *n, int32_t **subp, double **valp);
int32_t spmat_setmaxsze(spmat *sp, int64_t n);
// Packs all vectors to the bottom of the pool in pool order.
// iwork: nvec int32, lwork: 2 nvec int64.
void spmat_compact(spmat *sp, int32_t *iwork, int64_t *lwork);
// Packs vectors lying in vector order, calling cb on each packed vector.
void spmat_compactcb(spmat *sp, void *ctx, spmat_rewritefn cb, int32_t *iwork, int64_t *lwork);

// ---- Whole-store operations ----
spmat *spmat_clone(const spmat *sp, int64_t poolsize);
// Keeps vectors with vecmap[i] < nvec (numbered in their order) and entries with
// idxmap[k] < vlen (renumbered); extra slots stay free.
spmat *spmat_extract(const spmat *sp, int32_t nvec, int32_t vlen, const int32_t *vecmap,
                     const int32_t *idxmap, int64_t extra);
// A new store of the vectors with vecmap[i] < nkeep, vector i placed at
// position vecmap[i], keeping the entries with idxmap[k] < vlenkeep
// (renumbered); reserve extra slots stay free. NULL when memory is short.
spmat *spmat_subcopy(const spmat *sp, int32_t nkeep, int32_t vlenkeep, const int32_t *vecmap,
                     const int32_t *idxmap, int64_t reserve);
void spmat_swapvecs(spmat *sp, int32_t i, int32_t j);
// Vector i becomes vector perm[i]; work holds wsize >= nvec int64.
void spmat_permutevecs(spmat *sp, const int32_t *perm, int64_t wsize, int64_t *work);
void spmat_check(const char *path, int32_t line, const spmat *sp);
void spmat_free(spmat **sp);

// ---- Transposes and restructuring ----
// at = transpose of a. *at NULL: a new store; keep 1 reuses at's layout. With an
// order, a's vectors are visited in that order (renumber 1: numbered by position).
int32_t spmat_transpose(spmat *a, const int32_t *order, int32_t renumber, int32_t keep,
                        spmat **at);
// As spmat_transpose with keep 0, the target vectors laid out in the pool in layout order.
int32_t spmat_transposelayout(spmat *a, const int32_t *order, const int32_t *layout,
                              int32_t renumber, spmat **at);
// t = transpose of the part of a that survives the renumbering maps.
void spmat_subtranspose(const spmat *a, int32_t nkeep, int32_t vkeep, const int32_t *vecmap,
                        const int32_t *idxmap, spmat *t);
// Rebuilds at from a through the maps plus extra entries, then a from at.
int32_t spmat_permtranspose(spmat *a, spmat *at, int32_t nva, int32_t nvat,
                            const int32_t *vecmap, const int32_t *idxmap, int64_t nx,
                            const int32_t *xvec, const int32_t *xidx, const double *xval);
// Refill the marked (or listed) vectors of a from its transpose at.
void spmat_refillmarked(spmat *a, const int32_t *mark, const spmat *at);
void spmat_refilllisted(spmat *a, const spmat *at, int32_t count, const int32_t *list,
                        const int32_t *mark);
void spmat_checkpair(const spmat *a, const spmat *at, int64_t wsize, int32_t *work);
// c = new store with the sorted pattern of a + b^T; sorts a's and b's vectors.
void spmat_sumpattern(spmat *a, spmat *at, spmat *b, spmat **c);
// Values of c = a + b^T on a pattern containing that of a + b^T; b's vectors sorted.
void spmat_sumvalues(spmat *a, const double *x, const spmat *b, spmat *c, int64_t isize,
                     int32_t *iwork, int64_t dsize, double *dwork);
// Sets aside removed vectors and indices of a (parked in a's pool) and rebuilds at.
int32_t spmat_splitoff(spmat *a, spmat *at, int32_t nkeep, int32_t vkeep, const int32_t *vecmap,
                       const int32_t *idxmap, spmat_splitrec **rec);
int32_t spmat_rejoin(spmat *a, spmat *at, const int32_t *vecback, const int32_t *idxback,
                     spmat_splitrec **rec);
// Removes entries into a triplet list (arrays from sys, the caller's to free).
int32_t spmat_compress(sysenv *sys, spmat *a, spmat *at, int32_t nkeep, int32_t vkeep,
                       const int32_t *vecmap, const int32_t *idxmap, int64_t *nrem,
                       int32_t **remvec, int32_t **remidx, double **remval);
// Removes entries by shortening vector ranges; saves the layouts of a and at.
int32_t spmat_compressinplace(sysenv *sys, spmat *a, spmat *at, int32_t nkeep, int32_t vkeep,
                              const int32_t *vecmap, const int32_t *idxmap, int64_t **sab,
                              int64_t **sae, int64_t **satb, int64_t **sate, int64_t *nrem,
                              int32_t **remvec, int32_t **remidx, double **remval);
void spmat_uncompressinplace(spmat *a, spmat *at, int32_t nva, int32_t vla,
                             const int32_t *vecback, const int32_t *idxback, const int64_t *sab,
                             const int64_t *sae, const int64_t *satb, const int64_t *sate);

// ---- Products, per-vector kernels and text output ----
double spmat_dotvec(const spmat *sp, int32_t i, const double *x);
void spmat_axpyvec(const spmat *sp, int32_t i, double *y, double a);
// Gathers vector i's values from w and zeroes those positions of w.
void spmat_gathervec(spmat *sp, int32_t i, double *w);
void spmat_scattervec(const spmat *sp, int32_t i, double *y);
void spmat_scalevec(spmat *sp, int32_t i, double a);
double spmat_vecmaxabs(const spmat *sp, int32_t i);
double spmat_vecasum(const spmat *sp, int32_t i);
double spmat_vecsumsq(const spmat *sp, int32_t i);
double spmat_maxabs(const spmat *sp);
void spmat_countentries(int32_t byindex, const spmat *sp, int32_t *counts);
// y = beta y + alpha op(A) x; a holds A, at its transpose (either may be NULL).
void spmat_gemv(int32_t trans, const spmat *a, const spmat *at, const double *x, double *y,
                double alpha, double beta);
void spmat_gemvmulti(int32_t trans, int32_t k, const double *alpha, const spmat *a,
                     const spmat *at, const double *const *xs, const double *beta,
                     double *const *ys);
// Debug output. spmat_print ends the process.
void spmat_print(const char *name, const spmat *sp);
void spmat_printsparse(const char *name, const spmat *sp);
void spmat_printvec(const char *name, const spmat *sp, int32_t i);
void spmat_printdotterms(const char *name, const spmat *sp, int32_t i, const double *x);
void spmat_writetriplets(const spmat *sp, const char *path);
int32_t spmat_writesparse(const spmat *sp, int32_t trans, sysfile *file, const char *name);

// ---- Equal-pattern and parallel vector classes ----
// The list step of both: e goes on the list of index k (L[k] its head, P the
// links, n the end). Inline: the partition takes it once per entry.
inline void spmat_listpush(int32_t n, int32_t e, int32_t k, int32_t *L, int32_t *P) {
  const int32_t old = L[k];
  L[k] = n - e;
  P[e] = n - old;
}
// Partitions the start set in list[0..*count) into classes of equal index
// sequences; on return list[0..*count) holds the class heads, linked through P.
void spmat_patternclasses(const spmat *sp, const int32_t *mask, int32_t *count, int32_t *list,
                          int32_t *P, int64_t qsize, int32_t *q, int64_t lsize, int32_t *L);
// Further splits the classes into vectors parallel within tol; on return the
// classes of one vector come first in list.
void spmat_parallelclasses(const spmat *sp, const int32_t *mask, int32_t *count, int32_t *list,
                           int32_t *P, int64_t qsize, double tol, int32_t *q, int64_t lsize,
                           int32_t *L, int64_t dsize, double *dwork);
// 0 when every class spmat_parallelclasses would find for the start set
// list[0..count) surely has one vector; 1 when one may have more. Vectors
// with equal index sequences share a class only while their normalised
// values stay within tol at every position, so two of them that differ by
// more somewhere are apart. It answers 1 for two vectors without kept
// entries, a pair it cannot separate, a value that is not finite, a large
// group of equal pattern hashes, or a short q. One walk over the kept
// entries and a hash of each pattern; the partition costs far more.
// Scratch: P (one per vector of sp), q (qsize int32) and dwork (2 nvec).
int32_t spmat_hasparallel(const spmat *sp, const int32_t *mask, int32_t count,
                          const int32_t *list, int32_t *P, int64_t qsize, double tol, int32_t *q,
                          double *dwork);

#endif  // KOVRA_CPUB_SPMAT_H
