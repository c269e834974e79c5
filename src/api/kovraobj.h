// The linear objective: the coefficients c, the constant term cfix and the
// objective sense (kovradat_getobjsense/kovradat_putobjsense live with the
// task record). The exported setters and getters are declared in kovra.h.
#ifndef KOVRA_API_KOVRAOBJ_H
#define KOVRA_API_KOVRAOBJ_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// The coefficient array itself (capacity-long) and the constant term.
double *kovradat_getc(kvrtaskt *task);
double kovradat_getcfix(const kvrtaskt *task);

// The check of every setter of c: the index, NaN (KVR_RES_ERR_NAN_IN_C),
// infinity (KVR_RES_ERR_INVALID_CJ), a magnitude above KVR_DPAR_DATA_TOL_C_HUGE
// (KVR_RES_ERR_HUGE_C), then above KVR_DPAR_DATA_TOL_CJ_LARGE the warning
// KVR_RES_WRN_LARGE_CJ (0 unless the response handler stops).
KVRrescode_enum kovradat_checkcj(kvrtaskt *task, int32_t j, double value);
// The value part of the check, with the name and shown index given.
KVRrescode_enum kovradat_checkcjvalue(kvrtaskt *task, const char *name, int32_t j, double value);

#endif  // KOVRA_API_KOVRAOBJ_H
