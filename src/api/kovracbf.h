// Reading conic benchmark files (CBF) into a task.
//
// A CBF file lists scalar variables grouped into cones, semidefinite matrix
// variables, scalar constraint rows grouped into cones, semidefinite matrix
// constraints, integrality and a linear objective with matrix terms. Rows
// and conic variables become affine expressions in affine conic constraints;
// linear variable cones become variable bounds.
#ifndef KOVRA_API_KOVRACBF_H
#define KOVRA_API_KOVRACBF_H

#include <kovra.h>

struct kvrtaskt;
struct sysfile;
namespace KVR::IO {
class AbstractReader;
}

// Reads the file line by line into the task (which the caller has emptied).
// Every failure is reported once on the task and its code returned; what was
// added before a failure stays. A read failure of the file, a damaged
// compressed stream included, is KVR_RES_ERR_FILE_READ naming name (NULL: no
// name), never a shorter problem.
KVRrescode_enum kovracbf_read(kvrtaskt *task, sysfile *file, const char *name = nullptr);
// The same over a byte reader, which stays open.
KVRrescode_enum kovracbf_readstream(kvrtaskt *task, KVR::IO::AbstractReader *reader,
                                    const char *name = nullptr);

#endif  // KOVRA_API_KOVRACBF_H
