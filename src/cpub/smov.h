// Matrix-of-vectors store: a sparse matrix whose elements are short lists of
// terms (64-bit id, double weight). Rows and columns are doubly linked lists
// of elements. Putting never searches: the new element goes to the ends of its
// row and column lists, and superseded elements are dropped lazily when a
// dirty row or column is cleaned before it is read.
#ifndef KOVRA_CPUB_SMOV_H
#define KOVRA_CPUB_SMOV_H

#include <cstdint>

struct sysenv;
struct bufenv;

// Result codes.
enum { SMOV_OK = 0, SMOV_NOMEMORY = 1 };

struct smov {
  sysenv *sys;
  struct bufenv *bufenv;     // work lists of the clean-ups and exports
  struct bufenv *bitbufenv;  // work bit sets of the clean-ups
  int64_t maxnumrow, maxnumcol;
  int64_t maxnumelem;  // element slots, slot 0 included
  int64_t numrow, numcol;
  int64_t numfresh;  // never used slots: maxnumelem - numfresh .. maxnumelem - 1
  int64_t nil;       // list terminator, 0
  uint32_t *rowdirty;
  int64_t *rowcount;  // live elements after the row's last clean-up
  int64_t *rowhead, *rowtail;
  int64_t *rownext, *rowprev;  // rownext also links the free list
  int64_t *elemcol;
  uint32_t *coldirty;
  int64_t *colcount;
  int64_t *colhead, *coltail;
  int64_t *colnext, *colprev;
  int64_t *elemrow;
  int64_t numfree;
  int64_t freehead;  // last freed first
  int64_t maxnumterms;
  int64_t termfree;  // free term slots at the end of the pool
  int64_t *termstart, *termcount;
  int64_t *termids;
  double *termweights;
};

smov *smov_create(sysenv *sys, struct bufenv *bufenv, struct bufenv *bitbufenv, int64_t maxnumrow,
                  int64_t maxnumcol, int64_t maxnumelem, int64_t maxnumterms);
void smov_free(smov **s);
smov *smov_clone(sysenv *sys, struct bufenv *bufenv, struct bufenv *bitbufenv, smov *src);

int32_t smov_setmaxnumrow(smov *s, int64_t n);
int32_t smov_setmaxnumcol(smov *s, int64_t n);
void smov_appendrows(smov *s, int64_t n);
void smov_appendcols(smov *s, int64_t n);
void smov_removelastrows(smov *s, int64_t n);
void smov_removelastcols(smov *s, int64_t n);
// New column i is old column perm[i]; work holds numcol int64.
void smov_permutecols(smov *s, const int32_t *perm, int64_t *work);

int32_t smov_reserve(smov *s, int64_t nelem, int64_t nterms);
int32_t smov_append(smov *s, int64_t row, int64_t col, int64_t nterms, const int64_t *ids,
                    const double *weights);
// Element i takes nterms[i] terms from ids + starts[i] and weights + starts[i].
int32_t smov_appendlist(smov *s, int64_t n, const int64_t *rows, const int64_t *cols,
                        const int64_t *nterms, const int64_t *starts, const int64_t *ids,
                        const double *weights);

void smov_clearrow(smov *s, int64_t row);
void smov_clearcol(smov *s, int64_t col);
void smov_clearrows(smov *s, int64_t n, const int32_t *rows);
void smov_clearrows64(smov *s, int64_t n, const int64_t *rows);
void smov_removeelem(smov *s, int64_t e);
int32_t smov_cleanrow(smov *s, int64_t row);
int32_t smov_cleancol(smov *s, int64_t col);

// Readers clean first. Outputs marked "may be NULL" are skipped when NULL.
int32_t smov_getrowinfo(smov *s, int64_t row, int64_t *count, int64_t *totalterms);
int32_t smov_getcolinfo(smov *s, int64_t col, int64_t *count, int64_t *totalterms);
int32_t smov_getrowentries(smov *s, int64_t row, int64_t *count, int64_t *cols, int64_t *elems);
int32_t smov_getcolentries(smov *s, int64_t col, int64_t *count, int64_t *rows, int64_t *elems);
int32_t smov_countrowcols(smov *s, int64_t row, int64_t *counts);
int32_t smov_getnumelems(smov *s, int64_t *count);
// All elements grouped by row (column): ptr has numrow + 1 (numcol + 1)
// entries. Sorted: by increasing column (row) within each group.
int32_t smov_rowmajor(smov *s, int32_t sorted, int64_t *ptr, int64_t *elems);
int32_t smov_colmajor(smov *s, int32_t sorted, int64_t *ptr, int64_t *elems);

int64_t smov_getnumterms(const smov *s, int64_t e);
const int64_t *smov_gettermids(const smov *s, int64_t e);
const double *smov_gettermweights(const smov *s, int64_t e);

int64_t smov_getnumrow(const smov *s);
int64_t smov_getnumcol(const smov *s);
int64_t smov_getmaxnumrow(const smov *s);
int64_t smov_getmaxnumcol(const smov *s);
int64_t smov_getmaxnumelem(const smov *s);
int64_t smov_getmaxnumterms(const smov *s);
int64_t smov_getelemrow(const smov *s, int64_t e);
int64_t smov_getelemcol(const smov *s, int64_t e);
int32_t smov_getnumrow32(const smov *s);
int32_t smov_getnumcol32(const smov *s);
int32_t smov_getmaxnumrow32(const smov *s);
int32_t smov_getmaxnumcol32(const smov *s);
int32_t smov_getelemrow32(const smov *s, int64_t e);
int32_t smov_getelemcol32(const smov *s, int64_t e);

void smov_check(smov *s);
void smov_print(smov *s, const char *name);
void smov_unimplemented(smov *s);

#endif  // KOVRA_CPUB_SMOV_H
