// Block tables of a parsed text problem: groups of parallel growable arrays,
// one array per field, in which nested groupings (an expression and its terms,
// a constraint block and its rows, a variable block and its members, a
// solution section and its entries) are pointer arrays instead of nested
// objects.
//
// A pointer array starts as [0] and is never empty: opening a group appends a
// copy of the last element, adding a member to the open group increments the
// last element, and group g owns the members ptr[g] .. ptr[g+1]-1. Members are
// only added to the last group. References to named items are name ids (the
// entry of the name in its kind's name map, -1 without a name), resolved only
// when the problem is loaded.
//
// No operation checks its arguments; each one that adds to "the last" group
// needs such a group open. Every append may throw std::bad_alloc.
#ifndef KOVRA_API_KOVRAPP_BLOCKDATA_H
#define KOVRA_API_KOVRAPP_BLOCKDATA_H

#include <cstdint>
#include <vector>

#include "cpub/gio.h"

namespace blockdata {

// The environment's allocator, with this header as the source tag.
template <typename T>
struct allocator : KVR::IO::envallocator<T> {
  explicit allocator(sysenv *env) : KVR::IO::envallocator<T>(env) {}
  template <typename U>
  allocator(const allocator<U> &o) : KVR::IO::envallocator<T>(o.env) {}
  T *allocate(size_t n) {
    void *p = sysenv_alloc(this->env, "src/api/kovrapp/blockdata", 36, n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { sysenv_free(this->env, "src/api/kovrapp/blockdata", 42, p); }
};

template <typename T>
using vector = std::vector<T, allocator<T>>;

}  // namespace blockdata

namespace KVR::ptf {

template <typename T>
using envvector = std::vector<T, KVR::IO::envallocator<T>>;

// A pointer array: [0] to start with.
template <typename Vec>
Vec pointers(sysenv *env) {
  return Vec(1, 0, typename Vec::allocator_type(env));
}

// Domain codes of blocks and bounds.
enum : int32_t {
  DOM_FREE = 0,
  DOM_LOWER = 1,
  DOM_UPPER = 2,
  DOM_RANGED = 3,
  DOM_FIXED = 7,
  DOM_QUAD = 256,
  DOM_RQUAD = 257,
  DOM_PPOW = 258,
  DOM_DPOW = 259,
  DOM_PEXP = 260,
  DOM_DEXP = 261,
  DOM_ZERO = 262,
  DOM_PSD = 263,
  DOM_SVECPSD = 264,
  DOM_PGEOMEAN = 265,
  DOM_DGEOMEAN = 266,
  DOM_POSITIVE = 267,
  DOM_NEGATIVE = 268,
  DOM_RN = 269,
  DOM_OR = 1024,
  DOM_AND = 1025
};

// Codes 0 to 3 and 7: a bound interval on one scalar.
inline bool isinterval(int32_t code) { return (code >= 0 && code <= 3) || code == DOM_FIXED; }

// Affine expressions: a constant and linear terms (coefficient times a
// scalar variable), element terms (coefficient times one entry of a variable
// block) and inner-product terms (a weighted sum of symmetric matrices with a
// matrix variable).
class ExpressionData {
 public:
  explicit ExpressionData(sysenv *env);

  int64_t new_expression();
  void set_constant(double c) { constant.back() = c; }
  void add_linear_term(int64_t var, double coef) {
    linvar.push_back(var);
    lincoef.push_back(coef);
    ++linptr.back();
  }
  void add_element_term(int64_t block, int32_t row, int32_t col, double coef) {
    elemvar.push_back(block);
    elemrow.push_back(row);
    elemcol.push_back(col);
    elemcoef.push_back(coef);
    ++elemptr.back();
  }
  void begin_inner_product() {
    ipvar.push_back(0);
    wptr.push_back(wptr.back());
    ++ipptr.back();
  }
  void add_inner_product_weight(int64_t matrix, double w) {
    wmatrix.push_back(matrix);
    wvalue.push_back(w);
    ++wptr.back();
  }
  void set_inner_product_variable(int64_t block) { ipvar.back() = block; }

  int64_t size() const { return static_cast<int64_t>(constant.size()); }
  double constant_of(int64_t e) const { return constant[e]; }
  int64_t linear_begin(int64_t e) const { return linptr[e]; }
  int64_t linear_end(int64_t e) const { return linptr[e + 1]; }
  int64_t element_begin(int64_t e) const { return elemptr[e]; }
  int64_t element_end(int64_t e) const { return elemptr[e + 1]; }
  int64_t inner_begin(int64_t e) const { return ipptr[e]; }
  int64_t inner_end(int64_t e) const { return ipptr[e + 1]; }
  int64_t weight_begin(int64_t t) const { return wptr[t]; }
  int64_t weight_end(int64_t t) const { return wptr[t + 1]; }

  int64_t linear_var(int64_t k) const { return linvar[k]; }
  double linear_coef(int64_t k) const { return lincoef[k]; }
  int64_t element_var(int64_t k) const { return elemvar[k]; }
  int32_t element_row(int64_t k) const { return elemrow[k]; }
  int32_t element_col(int64_t k) const { return elemcol[k]; }
  double element_coef(int64_t k) const { return elemcoef[k]; }
  int64_t inner_var(int64_t t) const { return ipvar[t]; }
  int64_t weight_matrix(int64_t k) const { return wmatrix[k]; }
  double weight_value(int64_t k) const { return wvalue[k]; }
  int64_t num_elements() const { return elemptr.back(); }

 private:
  blockdata::vector<double> constant;
  blockdata::vector<int64_t> linptr;
  blockdata::vector<int64_t> linvar;
  blockdata::vector<double> lincoef;
  blockdata::vector<int64_t> elemptr;
  blockdata::vector<int64_t> elemvar;
  blockdata::vector<int32_t> elemrow;
  blockdata::vector<int32_t> elemcol;
  blockdata::vector<double> elemcoef;
  blockdata::vector<int64_t> ipptr;
  blockdata::vector<int64_t> ipvar;
  blockdata::vector<int64_t> wptr;
  blockdata::vector<int64_t> wmatrix;
  blockdata::vector<double> wvalue;
};

// Constraints in four levels: items (a disjunction or a single block), terms
// (the clauses of a disjunction; a single block has one), blocks (a domain
// with its parameters and a name) and rows (an expression each, named).
class ConstraintData {
 public:
  enum : uint8_t { DISJUNCTION = 0, CONIC = 1, LINEAR = 2 };

  explicit ConstraintData(sysenv *env);

  void add_disjunction(int64_t name, int64_t *item);
  void add_single_block_item(bool interval);
  void add_term() {
    blockptr.push_back(blockptr.back());
    ++termptr.back();
  }
  int64_t add_block(int64_t name, int32_t domain, const double *params, int64_t nparams);
  int64_t add_row(int64_t expression, int64_t name) {
    rowexpr.push_back(expression);
    rowname.push_back(name);
    ++rowptr.back();
    return static_cast<int64_t>(rowexpr.size()) - 1;
  }

  int64_t num_items() const { return static_cast<int64_t>(itemkind.size()); }
  int64_t num_terms() const { return termptr.back(); }
  int64_t num_blocks() const { return static_cast<int64_t>(blockdomain.size()); }
  int64_t num_rows() const { return static_cast<int64_t>(rowexpr.size()); }
  uint8_t item_kind(int64_t i) const { return itemkind[i]; }
  int64_t item_name(int64_t i) const { return itemname[i]; }
  int64_t term_begin(int64_t i) const { return termptr[i]; }
  int64_t term_end(int64_t i) const { return termptr[i + 1]; }
  int64_t block_begin(int64_t t) const { return blockptr[t]; }
  int64_t block_end(int64_t t) const { return blockptr[t + 1]; }
  int32_t block_domain(int64_t b) const { return blockdomain[b]; }
  int64_t block_name(int64_t b) const { return blockname[b]; }
  int64_t row_begin(int64_t b) const { return rowptr[b]; }
  int64_t row_end(int64_t b) const { return rowptr[b + 1]; }
  int64_t num_params(int64_t b) const { return paramptr[b + 1] - paramptr[b]; }
  const double *params(int64_t b) const { return blockparams.data() + paramptr[b]; }
  int64_t row_expression(int64_t r) const { return rowexpr[r]; }
  int64_t row_name(int64_t r) const { return rowname[r]; }

 private:
  blockdata::vector<int64_t> rowptr;
  blockdata::vector<int64_t> rowexpr;
  blockdata::vector<int64_t> rowname;
  blockdata::vector<int32_t> blockdomain;
  blockdata::vector<double> blockparams;
  blockdata::vector<int64_t> paramptr;
  blockdata::vector<int64_t> blockname;
  blockdata::vector<int64_t> blockptr;
  blockdata::vector<int64_t> termptr;
  blockdata::vector<int64_t> itemname;
  blockdata::vector<uint8_t> itemkind;
};

// Variables in two levels: blocks (a domain, its parameters and a dimension)
// and atoms (the scalar variables of a block, each with an optional bound
// interval). A conic or semidefinite block declared without member lines has
// no atoms: its members are implicit, unnamed and without bounds, so that a
// declared size costs no storage of its own.
class VariableData {
 public:
  explicit VariableData(sysenv *env);

  int64_t add_block(int64_t name, int32_t domain, int32_t dimension, const double *params,
                    int64_t nparams);
  int64_t add_atom(int64_t name, int32_t boundkind, double first, double second) {
    atomname.push_back(name);
    atomkind.push_back(boundkind);
    atomfirst.push_back(first);
    atomsecond.push_back(second);
    ++atomptr.back();
    return static_cast<int64_t>(atomname.size()) - 1;
  }

  int64_t num_blocks() const { return static_cast<int64_t>(atomptr.size()) - 1; }
  int64_t num_atoms() const { return atomptr.back(); }
  int64_t block_name(int64_t b) const { return blockname[b]; }
  int32_t block_domain(int64_t b) const { return blockdomain[b]; }
  int32_t block_dimension(int64_t b) const { return blockdim[b]; }
  int64_t atom_begin(int64_t b) const { return atomptr[b]; }
  int64_t atom_end(int64_t b) const { return atomptr[b + 1]; }
  int64_t atom_count(int64_t b) const { return atomptr[b + 1] - atomptr[b]; }
  int64_t num_params(int64_t b) const { return paramptr[b + 1] - paramptr[b]; }
  double param(int64_t b, int64_t j) const { return blockparams[paramptr[b] + j]; }
  const double *params(int64_t b) const { return blockparams.data() + paramptr[b]; }
  // The members of block b: its atoms, or the declared count when it has none.
  int64_t members(int64_t b) const;
  int64_t atom_name(int64_t a) const { return atomname[a]; }
  void atom_bound(int64_t a, int32_t *kind, double *first, double *second) const {
    *kind = atomkind[a];
    *first = atomfirst[a];
    *second = atomsecond[a];
  }

 private:
  envvector<int64_t> blockname;
  envvector<int32_t> blockdomain;
  envvector<double> blockparams;
  envvector<int64_t> paramptr;
  envvector<int32_t> blockdim;
  envvector<int64_t> atomptr;
  envvector<int64_t> atomname;
  envvector<int32_t> atomkind;
  envvector<double> atomfirst;
  envvector<double> atomsecond;
};

// The members of a block of a domain and dimension: d(d+1)/2 for a matrix
// variable of order d, 1 for a bound interval, else the dimension.
int64_t memberswritten(int32_t domain, int64_t dimension);

// The symmetric matrices of a problem, every entry in the lower triangle.
class MatrixData {
 public:
  explicit MatrixData(sysenv *env);

  void add_matrix(int64_t number, int32_t dimension) {
    matnumber.push_back(number);
    matdim.push_back(dimension);
    entryptr.push_back(entryptr.back());
  }
  // Entry (i, j) stored as (max, min).
  void add_matrix_entry(int32_t i, int32_t j, double v) {
    entryrow.push_back(i > j ? i : j);
    entrycol.push_back(i > j ? j : i);
    entryval.push_back(v);
    ++entryptr.back();
  }

  int64_t num_matrices() const { return static_cast<int64_t>(matdim.size()); }
  int64_t number(int64_t m) const { return matnumber[m]; }
  int32_t dimension(int64_t m) const { return matdim[m]; }
  int64_t entry_begin(int64_t m) const { return entryptr[m]; }
  int64_t entry_end(int64_t m) const { return entryptr[m + 1]; }
  const int32_t *rows() const { return entryrow.data(); }
  const int32_t *cols() const { return entrycol.data(); }
  const double *values() const { return entryval.data(); }

 private:
  envvector<int64_t> matnumber;
  envvector<int32_t> matdim;
  envvector<int64_t> entryptr;
  envvector<int32_t> entryrow;
  envvector<int32_t> entrycol;
  envvector<double> entryval;
};

// One solution section: items (blocks) and their atoms (entries), each atom
// with a status key and four values: level, lower-bound dual, upper-bound
// dual, conic dual.
class SolutionBlockData {
 public:
  explicit SolutionBlockData(sysenv *env);

  void add_item(int64_t name) {
    itemname.push_back(name);
    atomptr.push_back(atomptr.back());
  }
  void add_atom(int64_t name, int32_t key, double level, double lower, double upper,
                double conic);

  int64_t num_items() const { return static_cast<int64_t>(itemname.size()); }
  int64_t item_name(int64_t i) const { return itemname[i]; }
  int64_t atom_begin(int64_t i) const { return atomptr[i]; }
  int64_t atom_count(int64_t i) const { return atomptr[i + 1] - atomptr[i]; }
  int32_t atom_key(int64_t a) const { return atomkey[a]; }
  int64_t atom_name(int64_t a) const { return atomname[a]; }
  const double *atom_values(int64_t a) const { return atomvalues.data() + 4 * a; }

 private:
  blockdata::vector<int64_t> itemname;
  blockdata::vector<int64_t> atomptr;
  blockdata::vector<int32_t> atomkey;
  blockdata::vector<int64_t> atomname;
  blockdata::vector<double> atomvalues;
};

// One solution kind read from a text: objective values, status codes (primal
// and dual parts) and the two sections.
struct SolutionData {
  explicit SolutionData(sysenv *env) : env(env), variables(env), constraints(env) {}

  sysenv *env;
  double primalobj = 0.0, dualobj = 0.0;
  int32_t solsta[2] = {0, 0};
  int32_t prosta[2] = {0, 0};
  SolutionBlockData variables;
  SolutionBlockData constraints;
};

}  // namespace KVR::ptf

#endif  // KOVRA_API_KOVRAPP_BLOCKDATA_H
