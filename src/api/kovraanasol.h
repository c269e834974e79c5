// The solution analyzer: a quality report of one solution on a message
// stream (statuses, objectives and gap, largest and summed violations per
// kind of item, status-key counts, the basis condition and, on request, the
// violated items). The exported KVR_analyzesolution is declared in kovra.h.
#ifndef KOVRA_API_KOVRAANASOL_H
#define KOVRA_API_KOVRAANASOL_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// Lists the items of name class nameclass (0 constraints, 1 variables, 2
// cones, 3 bar variables) whose violation is above tol, largest first,
// under title; nothing when none is. violations and index are the n items'
// violations and indexes; both are reordered.
KVRrescode_enum kovraanasol_printviolations(kvrtaskt *task, int32_t stream, int32_t nameclass,
                                         int32_t n, double *violations, int32_t *index,
                                         double tol, const char *title);

#endif  // KOVRA_API_KOVRAANASOL_H
