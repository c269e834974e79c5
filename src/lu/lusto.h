// Entry storage of the LU object: power-of-two row and column slots in the
// two pools, their moves and reuse through per-size free lists, compaction
// of the U rows and the rebuild of the U column copy from the rows.
//
// During a factorization the column copy holds the pattern of the active rows
// only (values are read from the rows through posr); after it the column copy
// holds every U entry with its value.
#ifndef KOVRA_LU_LUSTO_H
#define KOVRA_LU_LUSTO_H

#include <algorithm>
#include <bit>
#include <cstdint>

struct lu;

// Gives row i a slot for n entries (n = 0 releases it): 0, or 12 when even a
// compaction leaves no room. The row may move; so may every row on compaction.
int32_t lusto_resizerow(lu *o, int32_t i, int32_t n);
void lusto_moverow(lu *o, int32_t i, int32_t position, int32_t size);
// The same for column j; a shortage rebuilds the column copy first.
int32_t lusto_resizecol(lu *o, int32_t j, int32_t n);
void lusto_movecol(lu *o, int32_t j, int32_t position, int32_t size);
// Compaction of the U rows, then a rebuild of the column copy: 0 or 12.
int32_t lusto_collectrows(lu *o, const char *path, int32_t line);
// Rebuild of the column copy from the rows: 0 or 12 (then outofspace is set
// and the factor is invalid). work (may be NULL) receives the work done.
int32_t lusto_buildcols(lu *o, const char *path, int32_t line, uint64_t *work);
// Empties the free lists of the row slots (rows = 1) or column slots.
void lusto_clearfreelists(lu *o, int32_t rows);

// Slot sizes: the growth rule (smallest power of two not below n, capped),
// the first layout of the factorization and the compaction in the ready
// state, and the column rebuild in the ready state (always room for one more).
// Inline, as the layouts take one per row or column. A slot never gets
// smaller than its count, even where the cap would say so (a row cannot hold
// more than ncol distinct columns, but the sizes must not depend on that).
inline int32_t lusto_pow2above(int32_t n) {
  return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(n)));
}
inline int32_t lusto_capped(int32_t s, int32_t n, int32_t cap) {
  return std::max(n, std::min(s, cap));
}
inline int32_t lusto_growsize(int32_t n, int32_t cap) {
  return n <= 0 ? 0 : lusto_capped(lusto_pow2above(n), n, cap);
}
inline int32_t lusto_initsize(int32_t n, int32_t cap) {
  if (n <= 0) return 0;
  if (n == 1) return 2;
  return n <= 1024 ? lusto_pow2above(n) : lusto_capped(lusto_pow2above(n), n, cap);
}
inline int32_t lusto_readycolsize(int32_t n, int32_t cap) {
  const int32_t s = std::max(2, lusto_pow2above(n + 1));
  return n < 1024 ? s : lusto_capped(s, n + 1, cap);
}

#endif  // KOVRA_LU_LUSTO_H
