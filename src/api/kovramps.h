// The MPS reader: turns an MPS file (fixed strict, fixed relaxed or free
// dialect) into the data of an emptied task, section by section.
#ifndef KOVRA_API_KOVRAMPS_H
#define KOVRA_API_KOVRAMPS_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct sysfile;

// Reads the MPS file on file (a KVR_MPS_FORMAT_... dialect) into the task.
// Every failure is reported once; the task keeps what was put in before it.
KVRrescode_enum kovramps_read(kvrtaskt *task, int32_t dialect, sysfile *file);

// The line source over a file object (handle): 0, 1 at the end of the input,
// 2 on a read failure.
int32_t kovramps_linesource(void *handle, int64_t capacity, int64_t *length, char *buffer);
// The same in place: *line points into the file's buffer.
int32_t kovramps_lineview(void *handle, int64_t capacity, int64_t *length, char **line);
// The file's unread buffered bytes, after marking taken bytes read.
void kovramps_linewindow(void *handle, int64_t taken, char **begin, int64_t *avail);

#endif  // KOVRA_API_KOVRAMPS_H
