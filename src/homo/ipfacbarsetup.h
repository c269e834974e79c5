// Set-up of the semidefinite (bar) part of the normal equations: per
// semidefinite row its blocks sorted by size, the singleton blocks with
// their closed-form data, the sparse prefix of blocks with the union
// patterns that the sparse method walks, the split of each row into
// parallel work items by estimated cost, and the schedule of the rows into
// a serial class (items in parallel) and a parallel class (one row a task).
#ifndef KOVRA_HOMO_IPFACBARSETUP_H
#define KOVRA_HOMO_IPFACBARSETUP_H

#include <cstdint>

struct ipfac;
struct kosm;

// Rows of more estimated work than this go to the parallel class.
constexpr int64_t kIpfacBarSerialCost = 1038337;
// Estimated work of one parallel item of a row.
constexpr int64_t kIpfacBarItemCost = int64_t{1} << 29;

// Fills the bar fields of the factor object from barrows (already in the
// factor order). 0, or 1 when memory runs out.
int32_t ipfac_setupbarschur(ipfac *f, const kosm *barrows);

#endif  // KOVRA_HOMO_IPFACBARSETUP_H
