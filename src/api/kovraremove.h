// Removal of constraints, variables, semidefinite variables and old-style
// cones. The items kept are renumbered 0..count-1 in their old order: every
// store that keeps per-item data permutes it by a removal order (the kept
// items in increasing index, then the removed ones), every reference is
// rewritten through the inverse of that order, and the removed items, now
// the last ones, are cut off.
#ifndef KOVRA_API_KOVRAREMOVE_H
#define KOVRA_API_KOVRAREMOVE_H

#include <cstdint>

// The removal order over n items of which the num listed (sorted, without
// repetitions) go: order[k] is the old index of new item k, inverse[old] the
// new index.
void kovraremove_order(int32_t n, int32_t num, const int32_t *sorted, int32_t *order,
                       int32_t *inverse);

#endif  // KOVRA_API_KOVRAREMOVE_H
