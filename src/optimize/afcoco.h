// Collection of affine conic constraints (ACCs): each item states that the
// affine expressions it lists lie in a cone of its type. Items are numbered in
// append order and never removed or reordered: presolve switches items off and
// appends new ones, and every user refers to an item by its number. The index
// lists lie packed in one pool.
#ifndef KOVRA_OPTIMIZE_AFCOCO_H
#define KOVRA_OPTIMIZE_AFCOCO_H

#include <cstdint>

struct sysenv;
struct mathenv;

// Item types; the minimum dimension appending accepts is in afcoco_mindim.
enum : uint32_t {
  AFCOCO_TYPE_RPLUS = 0,   // nonnegative orthant (linear; refused by the conic flow)
  AFCOCO_TYPE_RMINUS = 1,  // nonpositive orthant (linear; refused by the conic flow)
  AFCOCO_TYPE_ZERO = 2,    // every entry 0; dual: free
  AFCOCO_TYPE_FREE = 3,    // no restriction; dual: zero
  AFCOCO_TYPE_INFNORM = 4, // x0 >= max |x_i|; dual: one-norm
  AFCOCO_TYPE_ONENORM = 5, // x0 >= sum |x_i|; dual: infinity norm
  AFCOCO_TYPE_QUAD = 6,    // x0 >= ||x_1..||; self-dual
  AFCOCO_TYPE_RQUAD = 7,   // 2 x0 x1 >= ||x_2..||^2, x0, x1 >= 0; self-dual
  AFCOCO_TYPE_PEXP = 8,    // x0 >= x1 exp(x2/x1), x1 > 0 (closure); dual: 9
  AFCOCO_TYPE_DEXP = 9,    // x0 >= -x2 exp(x1/x2 - 1), x2 < 0 (closure); dual: 8
  AFCOCO_TYPE_PPOW = 10,   // prod x_i^a_i >= ||z||, x >= 0, exponents a; dual: 11
  AFCOCO_TYPE_DPOW = 11,   // prod (x_i/a_i)^a_i >= ||z||, x >= 0; dual: 10
  AFCOCO_TYPE_PGM = 12,    // (prod x_0..x_{n-2})^(1/(n-1)) >= |x_{n-1}|; dual: 13
  AFCOCO_TYPE_DGM = 13,    // the dual power cone with weights 1/(n-1); dual: 12
  AFCOCO_NUMTYPES = 14
};

// Exponents of a power cone (types 10 and 11).
struct afcoco_par {
  int64_t n;
  double *val;  // from the dense-math allocator
};

struct afcoco {
  struct sysenv *sys;
  struct mathenv *mathenv;
  int64_t maxnum;     // item capacity
  int64_t numvar;     // size of the index space (stored and copied only)
  uint32_t *active;   // bit per item slot: 1 while the item is in force
  int64_t poolfree;   // pool entries still free
  int64_t poolcap;    // pool capacity
  int64_t *offset;    // per item: first index in the pool
  int64_t *pool;      // the index lists, packed in item order
  int64_t num;        // items appended
  uint32_t *type;     // per item
  int64_t *n;         // per item: dimension
  afcoco_par **par;   // per item: exponents (types 10, 11) or none
};

// Smallest dimension of a type (types 0..13).
int64_t afcoco_mindim(uint32_t type);

// NULL when out of memory (nothing is left allocated).
afcoco *afcoco_create(sysenv *sys, mathenv *menv, int64_t numvar, int64_t maxnum,
                      int64_t poolcap);
void afcoco_free(afcoco **acc);

afcoco_par *afcoco_newpar(afcoco *acc, int64_t n, const double *values);
void afcoco_freepar(afcoco *acc, afcoco_par **par);
void afcoco_setpar(afcoco *acc, afcoco_par *par, const double *values);

// Appends one item, which takes the parameter record over. Fatal when the
// type is above 13, n is below the type's minimum, or no slot or pool room is
// left (callers grow first).
void afcoco_append(afcoco *acc, uint32_t type, int64_t n, afcoco_par *par, const int64_t *idx);
void afcoco_append32(afcoco *acc, int32_t type, int32_t n, afcoco_par *par, const int32_t *idx);
// The list first, first + 1, ..., first + n - 1; n > 0.
void afcoco_appendrange(afcoco *acc, int32_t type, int64_t n, afcoco_par *par, int64_t first);

int64_t *afcoco_getidx(afcoco *acc, int64_t k);
int32_t afcoco_isactive(const afcoco *acc, int64_t k);
void afcoco_deactivate(afcoco *acc, int64_t k);

// Room for a more items and b more index entries: 1, or 0 when out of memory
// (the collection stays usable).
int32_t afcoco_grow(afcoco *acc, int64_t a, int64_t b);
// Deep copy with the same numbering, offsets and active bits; NULL when out of memory.
afcoco *afcoco_copy(const afcoco *acc);
void afcoco_print(afcoco *acc);

#endif  // KOVRA_OPTIMIZE_AFCOCO_H
