// Cones of the old interface: each cone is a list of distinct variables of
// one cone type, and a variable is in at most one cone. Members live in one
// pool of maxnumvar slots (the cones being disjoint, a compacted pool always
// has room for one more cone); each variable carries the mark 1 + its cone,
// or 0. A cone that is redefined with more members moves to the free end of
// the pool; abandoned slots come back by compaction. The exported functions
// are declared in kovra.h.
#ifndef KOVRA_API_KOVRACONE_H
#define KOVRA_API_KOVRACONE_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

enum { KOVRACONE_TYPES = 7 };

// Readers without checks.
int32_t kovradat_getconetype(const kvrtaskt *task, int32_t k);
double kovradat_getconepar(const kvrtaskt *task, int32_t k);
int32_t kovradat_getconelen(const kvrtaskt *task, int32_t k);
const int32_t *kovradat_getconemembers(const kvrtaskt *task, int32_t k);
const int32_t *kovradat_getconemembership(const kvrtaskt *task);
// counts[t] = the number of cones of type t.
void kovradat_countconetypes(const kvrtaskt *task, int32_t counts[KOVRACONE_TYPES]);

// Type ct (KVR_RES_ERR_CONE_TYPE), its member count (KVR_RES_ERR_CONE_SIZE)
// and, for power cones, 0 < conepar < 1 (KVR_RES_ERR_CONE_PARAMETER).
// Whether a cone of type ct (a valid type) may have nummem members; its
// constant's name ("KVR_CT_QUAD", ...) through ctname when given.
bool kovradat_conesizeok(int32_t ct, int32_t nummem, const char **ctname);
KVRrescode_enum kovradat_checkconetype(kvrtaskt *task, int32_t ct, int32_t nummem,
                                       double conepar);
// Packs the members of every cone to the front of the pool in cone order,
// cone skip counting as empty (skip = numcone drops nothing).
KVRrescode_enum kovradat_compactconemembers(kvrtaskt *task, int32_t skip);
// 0 <= k < numcone, shown as a user index.
KVRrescode_enum kovradat_checkconeindex(kvrtaskt *task, int32_t k, const char *argname);

#endif  // KOVRA_API_KOVRACONE_H
