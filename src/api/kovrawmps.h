// The MPS writer: prints a task as an MPS file. One layout serves every
// dialect; the CPLEX dialect writes quadratic parts and cones in the QUADOBJ
// and QCMATRIX forms instead of QSECTION and CSECTION. Numbers are the
// shortest texts that read back to the same doubles, except in the strict
// dialect, whose number fields hold twelve characters: there a longer one is
// written as the nearest decimal that fits (as many significant digits as
// the field holds, so that value no longer round-trips bit for bit), and a
// CSECTION header's parameter is padded so that its type falls in field 5.
#ifndef KOVRA_API_KOVRAWMPS_H
#define KOVRA_API_KOVRAWMPS_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct sysfile;

// Writes the task to file (dialect a KVR_MPS_FORMAT_... value; generic 1 for
// generic names). A failed write of the file comes back as its code
// (KVR_RES_ERR_FILE_WRITE unreported, KVR_RES_ERR_SPACE reported). The
// caller owns and closes the file.
KVRrescode_enum kovrawmps_write(kvrtaskt *task, int32_t dialect, int32_t generic, sysfile *file);

#endif  // KOVRA_API_KOVRAWMPS_H
