// The MPS writer: prints a task as an MPS file. One layout serves every
// dialect; the CPLEX dialect writes quadratic parts and cones in the QUADOBJ
// and QCMATRIX forms instead of QSECTION and CSECTION.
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
