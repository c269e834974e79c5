// Task problem data: the counts, capacities and per-item arrays of a task's
// problem and the stores it holds; the capacity setters, appends, index
// checks, emptying and teardown of a task.
//
// Every per-item array has exactly the capacity's length, never the count's,
// so appends within the capacity never reallocate. Capacities grow through the
// capacity setters only; appends call them with a doubling rule.
#ifndef KOVRA_API_KOVRADAT_H
#define KOVRA_API_KOVRADAT_H

#include <cstdint>

#include <kovra.h>

#include "api/kovraacc.h"
#include "api/kovraafe.h"
#include "api/kovradjc.h"
#include "api/kovradomain.h"

struct kvrtaskt;
struct sossm;
struct sprmat32;
struct hyposm;
struct bsimplex;

struct taskdata {
  sossm *symmat;  // matrices referenced by the semidefinite terms
  int32_t maxnumvar, maxnumbarvar, maxnumcon, maxnumcone;  // capacities
  int32_t numvar, numbarvar, numcon, numcone;              // items 0..count-1 exist
  int32_t objsense;                                        // 0 minimize, 1 maximize

  double *concost;  // [maxnumcon] cost of each constraint's activity, 0 when appended
  double *c;        // [maxnumvar] linear objective
  double cfix;      // constant term of the objective

  // Quadratic terms: the objective's triplets in the quadratic pool, and the
  // range of each constraint's (both NULL until a constraint has any).
  int32_t qobjbeg, qobjend;
  int32_t *qconbeg, *qconend;  // [maxnumcon]
  // The quadratic pool: triplets in maxnumqnz slots; the last qfree are free.
  int32_t *qsubi, *qsubj;
  double *qval;
  int32_t maxnumqnz, qfree;

  double atrunctol;  // entries of A at or below it are not stored
  sprmat32 *a;       // constraint matrix, made on first need

  int32_t *bkc;  // [maxnumcon] bound keys and bounds of the constraints
  double *blc, *buc;
  int32_t *bkx;  // [maxnumvar] bound keys and bounds of the variables
  double *blx, *bux;

  // Old-style cones: each cone's members are a range of the member pool. A
  // variable is in at most one cone, so maxnumvar pool entries suffice.
  int32_t conefree;                       // pool entries not in use
  int32_t *conebeg, *coneend, *conetype;  // [maxnumcone]
  double *conepar;                        // [maxnumcone] exponent of power cones
  int32_t *conemembers;                   // [maxnumvar] the member pool
  int32_t *conemark;                      // [maxnumvar] 0, or 1 + the variable's cone

  // Semidefinite variables: dimension d_j and the start of variable j in the
  // packed solution vectors, the running sum of d_k(d_k+1)/2 over k < j.
  int32_t *barvardim;     // [maxnumbarvar]
  int64_t *barvaroffset;  // [maxnumbarvar]

  int32_t numintvar;  // variables of integer type
  int32_t *vartype;   // [maxnumvar] 0 continuous, 1 integer

  // Semidefinite coefficients of the objective (barC) and of the
  // constraints (barA); both exist exactly while maxnumbarvar > 0.
  hyposm *barc, *bara;

  domainstore domains;
  accstore accs;
  djcstore djcs;
  afestore afe;  // F, g and barF of the affine expressions

  bsimplex *basis;  // warm-start simplex basis kept between optimizations
};

// ---------------------------------------------------------------- internal accessors

// Unchecked reads of the counts and capacities.
int32_t kovradat_getnumvar(const kvrtaskt *task);
int32_t kovradat_getnumcon(const kvrtaskt *task);
int32_t kovradat_getnumcone(const kvrtaskt *task);
int32_t kovradat_getnumintvar(const kvrtaskt *task);
int32_t kovradat_getnumbarvar(const kvrtaskt *task);
int32_t kovradat_getmaxnumvar(const kvrtaskt *task);
int32_t kovradat_getmaxnumcon(const kvrtaskt *task);
int32_t kovradat_getmaxnumcone(const kvrtaskt *task);
int32_t kovradat_getmaxnumbarvar(const kvrtaskt *task);
int32_t kovradat_getobjsense(const kvrtaskt *task);
// Stores the sense without checks or status changes.
void kovradat_putobjsense(kvrtaskt *task, int32_t sense);
// Packed length d_j(d_j+1)/2 of semidefinite variable j, its offset in the
// packed vectors, and the total packed length of all of them.
uint64_t kovradat_getbarvarlen(const kvrtaskt *task, int32_t j);
int64_t kovradat_getbarvaroffset(const kvrtaskt *task, int32_t j);
int64_t kovradat_getbarvarlentot(const kvrtaskt *task);

// Empties the problem and releases its capacities; parameters, streams and
// names of the task and objective stay. NULL is ignored.
void kovradat_cleardata(kvrtaskt *task);
// Empties the problem and frees the stores that emptying keeps: the task
// then holds no problem data at all.
void kovradat_freedata(kvrtaskt *task);

// False when count items of bytesperitem bytes each would not fit in the
// machine's memory (or their size overflows 64 bits): a capacity that large
// can never be had, and asking the heap for it array by array would only fail
// once the arrays were written. Capacities are checked before anything of
// their size is allocated.
bool kovradat_fits(int64_t count, uint64_t bytesperitem);

// A count of items given to a call: a negative one is refused, naming the
// argument, before anything changes.
KVRrescode_enum kovradat_checkcount(kvrtaskt *task, int64_t num, const char *name);

// Remove the last k constraints or variables (k from 0 to the count; the
// caller checks it) as KVR_removecons and KVR_removevars would, without
// renumbering anything. KVR_RES_ERR_SPACE (reported) and nothing changed
// when the list of them cannot be had.
KVRrescode_enum kovradat_removelastcons(kvrtaskt *task, int32_t k);
KVRrescode_enum kovradat_removelastvars(kvrtaskt *task, int32_t k);

// ---------------------------------------------------------------- new arrays

// The new arrays of a change that succeeds or fails as a whole. Each request
// is zero-filled unless asked otherwise; a request of positive length that fails marks the set, and
// the caller then lets the set go, which frees all of it. A set that is kept
// installs each block in its slot, copying the first `keep` entries of the
// old block before freeing it; blocks requested without a slot are the
// caller's once forget() is called. Requests that together pass the
// machine's memory fail as one that the heap refused.
class kovradat_arrays {
 public:
  explicit kovradat_arrays(kvrtaskt *task) : task_(task) {}
  ~kovradat_arrays() { drop(); }
  kovradat_arrays(const kovradat_arrays &) = delete;
  kovradat_arrays &operator=(const kovradat_arrays &) = delete;

  template <typename T>
  T *get(int64_t n, T **slot = nullptr, int64_t keep = 0) {
    T *p = static_cast<T *>(request(n, sizeof(T), true));
    add(p, reinterpret_cast<void **>(slot), keep * static_cast<int64_t>(sizeof(T)));
    return p;
  }
  // As get, but the entries past the kept ones are not zero-filled: for
  // arrays whose every new entry is written before anything reads it.
  template <typename T>
  T *getunfilled(int64_t n, T **slot = nullptr, int64_t keep = 0) {
    T *p = static_cast<T *>(request(n, sizeof(T), false));
    add(p, reinterpret_cast<void **>(slot), keep * static_cast<int64_t>(sizeof(T)));
    return p;
  }
  bool ok() const { return ok_; }
  void install();
  void drop();
  void forget() { count_ = 0; }

 private:
  void *request(int64_t n, size_t size, bool zero);
  void add(void *block, void **slot, int64_t keepbytes);
  struct entry {
    void *block;
    void **slot;
    int64_t keepbytes;
  };
  kvrtaskt *task_;
  entry entries_[40];
  int32_t count_ = 0;
  uint64_t bytes_ = 0;
  bool ok_ = true;
};

// ---------------------------------------------------------------- argument checks

// Each reports its (last) failure and answers its code, else 0. Indices in
// reports are user indices (plus the index origin). Counts n <= 0 check nothing.

// 0 <= index < numvar / numcon / numbarvar.
KVRrescode_enum kovradat_checkvaridx(kvrtaskt *task, const char *argname, int32_t j);
KVRrescode_enum kovradat_checkconidx(kvrtaskt *task, const char *argname, int32_t i);
KVRrescode_enum kovradat_checkbarvaridx(kvrtaskt *task, const char *argname, int32_t j);
// Every bad entry is reported; the code of the last report is answered.
KVRrescode_enum kovradat_checkconlist(kvrtaskt *task, int64_t n, const int32_t *list,
                                      const char *argname);
// The first bad entry ends the check.
KVRrescode_enum kovradat_checkvarlist(kvrtaskt *task, int64_t n, const int32_t *list,
                                      const char *argname);
KVRrescode_enum kovradat_checkconelist(kvrtaskt *task, int64_t n, const int32_t *list,
                                       const char *argname);
// With unique set also no index twice (KVR_RES_ERR_INDEX_IS_NOT_UNIQUE).
KVRrescode_enum kovradat_checkvarlistuniq(kvrtaskt *task, int32_t unique, int64_t n,
                                          const char *argname, const int32_t *list);
KVRrescode_enum kovradat_checkbarvarlistuniq(kvrtaskt *task, int32_t unique, int64_t n,
                                             const char *argname, const int32_t *list);
// index[e] lies in 0..d-1 for d the dimension of semidefinite variable barvar[e]
// (the caller has checked barvar).
KVRrescode_enum kovradat_checkblockindex(kvrtaskt *task, int64_t n, const int32_t *barvar,
                                         const char *argname, const int32_t *index);
// No NaN (KVR_RES_ERR_NAN_IN_DOUBLE_DATA), no infinity (KVR_RES_ERR_INF_IN_DOUBLE_DATA).
KVRrescode_enum kovradat_checkweights(kvrtaskt *task, const char *argname, int64_t n,
                                      const double *values);
// Matrix indices into the symmetric-matrix store whose matrices have the
// dimension of semidefinite variable j.
KVRrescode_enum kovradat_checksymmatlist(kvrtaskt *task, int32_t j, const char *argname,
                                         int64_t n, const int64_t *matidx);
// The same ("termidx") and finite weights ("termweight"); every bad term is reported.
KVRrescode_enum kovradat_checktermlist(kvrtaskt *task, int32_t j, int64_t n,
                                       const int64_t *matidx, const double *weights);
// n sparse rows: row r has lengths[r] column indices from starts[r] in a
// column list of total length total; columns lie in 0..bound-1 and do not repeat.
KVRrescode_enum kovradat_checkrowlists(kvrtaskt *task, int64_t n, const int32_t *lengths,
                                       const char *lengthsname, const int64_t *starts,
                                       const char *startsname, int64_t total,
                                       const int32_t *columns, const char *columnsname,
                                       int64_t bound);

#endif  // KOVRA_API_KOVRADAT_H
