/*
 * Appends groups and members to the block tables and works out how many members a variable block
 * has. Opening a group extends the pointer array of the level below it, and adding a member raises
 * the last element of its own level's array, so calls must come in nesting order: item, term,
 * block, row for constraints, and item before atom for solutions. The indices returned here are
 * positions in the parallel arrays, which the accessors in the header take back. Finished groups
 * are not reopened.
 */
#include "api/kovrapp/blockdata.h"

namespace KVR::ptf {

ExpressionData::ExpressionData(sysenv *env)
    : constant(blockdata::allocator<double>(env)),
      linptr(pointers<blockdata::vector<int64_t>>(env)),
      linvar(blockdata::allocator<int64_t>(env)),
      lincoef(blockdata::allocator<double>(env)),
      elemptr(pointers<blockdata::vector<int64_t>>(env)),
      elemvar(blockdata::allocator<int64_t>(env)),
      elemrow(blockdata::allocator<int32_t>(env)),
      elemcol(blockdata::allocator<int32_t>(env)),
      elemcoef(blockdata::allocator<double>(env)),
      ipptr(pointers<blockdata::vector<int64_t>>(env)),
      ipvar(blockdata::allocator<int64_t>(env)),
      wptr(pointers<blockdata::vector<int64_t>>(env)),
      wmatrix(blockdata::allocator<int64_t>(env)),
      wvalue(blockdata::allocator<double>(env)) {}

// The index is taken before the append, because size() counts the constants. wptr is not extended
// here: it is grouped by inner-product term, not by expression, and begin_inner_product opens its
// groups.
int64_t ExpressionData::new_expression() {
  const int64_t e = size();
  constant.push_back(0.0);
  linptr.push_back(linptr.back());
  elemptr.push_back(elemptr.back());
  ipptr.push_back(ipptr.back());
  return e;
}

ConstraintData::ConstraintData(sysenv *env)
    : rowptr(pointers<blockdata::vector<int64_t>>(env)),
      rowexpr(blockdata::allocator<int64_t>(env)),
      rowname(blockdata::allocator<int64_t>(env)),
      blockdomain(blockdata::allocator<int32_t>(env)),
      blockparams(blockdata::allocator<double>(env)),
      paramptr(pointers<blockdata::vector<int64_t>>(env)),
      blockname(blockdata::allocator<int64_t>(env)),
      blockptr(pointers<blockdata::vector<int64_t>>(env)),
      termptr(pointers<blockdata::vector<int64_t>>(env)),
      itemname(blockdata::allocator<int64_t>(env)),
      itemkind(blockdata::allocator<uint8_t>(env)) {}

// The item has no terms yet, so add_term must come before the first add_block. item may be null
// when the caller does not need the index.
void ConstraintData::add_disjunction(int64_t name, int64_t *item) {
  if (item) *item = num_items();
  itemname.push_back(name);
  itemkind.push_back(DISJUNCTION);
  termptr.push_back(termptr.back());
}

// Opens the item's single term as well, so add_block can follow directly. With termptr at [0, 2]
// the new item makes it [0, 2, 3] and owns term 2.
void ConstraintData::add_single_block_item(bool interval) {
  itemname.push_back(-1);
  itemkind.push_back(interval ? LINEAR : CONIC);
  termptr.push_back(termptr.back());
  add_term();
}

int64_t ConstraintData::add_block(int64_t name, int32_t domain, const double *params,
                                  int64_t nparams) {
  blockdomain.push_back(domain);
  blockname.push_back(name);
  rowptr.push_back(rowptr.back());
  blockparams.insert(blockparams.end(), params, params + nparams);
  // The end offset is stored directly, as parameters arrive all at once: after blocks with 1 and 2
  // parameters paramptr is [0, 1, 3].
  paramptr.push_back(static_cast<int64_t>(blockparams.size()));
  // Counts the block into the last term. With no term open this would raise blockptr[0] and shift
  // the start of the first term.
  ++blockptr.back();
  return num_blocks() - 1;
}

VariableData::VariableData(sysenv *env)
    : blockname(KVR::IO::envallocator<int64_t>(env)),
      blockdomain(KVR::IO::envallocator<int32_t>(env)),
      blockparams(KVR::IO::envallocator<double>(env)),
      paramptr(pointers<envvector<int64_t>>(env)),
      blockdim(KVR::IO::envallocator<int32_t>(env)),
      atomptr(pointers<envvector<int64_t>>(env)),
      atomname(KVR::IO::envallocator<int64_t>(env)),
      atomkind(KVR::IO::envallocator<int32_t>(env)),
      atomfirst(KVR::IO::envallocator<double>(env)),
      atomsecond(KVR::IO::envallocator<double>(env)) {}

int64_t VariableData::add_block(int64_t name, int32_t domain, int32_t dimension,
                                const double *params, int64_t nparams) {
  blockname.push_back(name);
  blockdomain.push_back(domain);
  blockdim.push_back(dimension);
  blockparams.insert(blockparams.end(), params, params + nparams);
  paramptr.push_back(static_cast<int64_t>(blockparams.size()));
  // num_blocks() is derived from the length of atomptr, so this append must precede the return.
  atomptr.push_back(atomptr.back());
  return num_blocks() - 1;
}

// The 64-bit dimension keeps the product from overflowing for large orders: order 100000 gives
// 5000050000. DOM_SVECPSD takes the last return, its dimension being a length already.
int64_t memberswritten(int32_t domain, int64_t dimension) {
  if (domain == DOM_PSD) return dimension * (dimension + 1) / 2;
  if (isinterval(domain)) return 1;
  return dimension;
}

int64_t VariableData::members(int64_t b) const {
  const int64_t n = atom_count(b);
  return n > 0 ? n : memberswritten(blockdomain[b], blockdim[b]);
}

MatrixData::MatrixData(sysenv *env)
    : matnumber(KVR::IO::envallocator<int64_t>(env)),
      matdim(KVR::IO::envallocator<int32_t>(env)),
      entryptr(pointers<envvector<int64_t>>(env)),
      entryrow(KVR::IO::envallocator<int32_t>(env)),
      entrycol(KVR::IO::envallocator<int32_t>(env)),
      entryval(KVR::IO::envallocator<double>(env)) {}

SolutionBlockData::SolutionBlockData(sysenv *env)
    : itemname(blockdata::allocator<int64_t>(env)),
      atomptr(pointers<blockdata::vector<int64_t>>(env)),
      atomkey(blockdata::allocator<int32_t>(env)),
      atomname(blockdata::allocator<int64_t>(env)),
      atomvalues(blockdata::allocator<double>(env)) {}

void SolutionBlockData::add_atom(int64_t name, int32_t key, double level, double lower,
                                 double upper, double conic) {
  atomname.push_back(name);
  atomkey.push_back(key);
  // atom_values finds atom a at offset 4 * a, so exactly four values go in per atom, in this
  // order.
  const double v[4] = {level, lower, upper, conic};
  atomvalues.insert(atomvalues.end(), v, v + 4);
  ++atomptr.back();
}

}  // namespace KVR::ptf
