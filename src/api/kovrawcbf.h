// Writing a task as a conic benchmark file (CBF).
//
// The writer plans the whole file first: the power-cone parameter lists,
// the cones of the variables (a variable bound its cone cannot hold becomes
// a row of its own), one free slack variable and two rows per ranged
// constraint, and the affine conic constraints on the PSD cone, which become
// PSD constraints. Then it writes the sections in a fixed order. Rows are
// numbered: linear constraints, the elements of the other affine conic
// constraints, the ranged constraints' extra rows, then the lower-, upper-
// and fixed-bound rows.
#ifndef KOVRA_API_KOVRAWCBF_H
#define KOVRA_API_KOVRAWCBF_H

#include <kovra.h>

struct kvrtaskt;
struct sysfile;
namespace KVR::IO {
class AbstractWriter;
}

// Writes the task to file (open for writing; not flushed or closed here).
// Parts CBF cannot hold are refused with a KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_
// code before anything is written, unless KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_
// ITEMS is set; a failed write gives KVR_RES_ERR_FILE_WRITE.
KVRrescode_enum kovrawcbf_write(kvrtaskt *task, sysfile *file);
// The same to a byte writer, flushed at the end and left open.
KVRrescode_enum kovrawcbf_writestream(kvrtaskt *task, KVR::IO::AbstractWriter *writer);

#endif  // KOVRA_API_KOVRAWCBF_H
