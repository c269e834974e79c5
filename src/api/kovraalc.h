// Memory interface: zeroed blocks from the allocator of an environment or a
// task, tagged with a source file and line for the memory manager's leak
// report, and the memory usage of a task.
#ifndef KOVRA_API_KOVRAALC_H
#define KOVRA_API_KOVRAALC_H

#include <cstddef>
#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// Reallocation through the task's system context: a NULL block allocates, size 0 frees.
void *kovraalc_reallocdbgtask(kvrtaskt *task, void *block, size_t newsize, const char *file,
                              int32_t line);

#endif  // KOVRA_API_KOVRAALC_H
