// Small services of the interface: task counters of an environment, the
// last-error record, mapping of platform statuses to response codes, the fatal
// paths and accessors of the task's service fields.
#ifndef KOVRA_API_KOVRASYS_H
#define KOVRA_API_KOVRASYS_H

#include <cstddef>
#include <cstdint>

#include <kovra.h>

struct kvrenvt;
struct kvrtaskt;
struct sysenv;
struct bufenv;
struct mathenv;
struct dtoaenv;
struct cottont;

// Version of the interface and of its files.
enum {
  KOVRASYS_MAJOR = KVR_VERSION_MAJOR,
  KOVRASYS_MINOR = KVR_VERSION_MINOR,
  KOVRASYS_REVISION = KVR_VERSION_REVISION
};

// Response handler of a task: (handle, code, text); its answer matters to warnings only.
typedef int32_t (*kovrasys_responsefn)(void *handle, KVRrescode_enum code, const char *text);
// Exit function of an environment: (handle, source file, line, message).
typedef int32_t (*kovrasys_exitfn)(void *handle, const char *file, int32_t line,
                                   const char *msg);

// Draws a task id under mutex 0: out = tasks made, then tasks made + 1.
KVRrescode_enum kovrasys_newtaskid(kvrenvt *env, uint64_t *id);
// Counts a task deletion under mutex 0. *lastpending becomes 1 exactly when
// this deletion was the last living task of a delete-pending environment: the
// caller must then tear the environment down (and nobody else will).
KVRrescode_enum kovrasys_counttaskdeleted(kvrenvt *env, int32_t *lastpending);

// Platform status (sysfile, sysenv_destroy) to response code; no report.
KVRrescode_enum kovrasys_sysrescode(int32_t status);
// Copy of text from the environment's allocator; NULL for NULL or no memory.
char *kovrasys_strdup(kvrenvt *env, const char *text);
// Records code and text as the task's last error (at most 1024 bytes kept).
KVRrescode_enum kovrasys_putlasterror(kvrtaskt *task, KVRrescode_enum code, const char *text);
// "%d.%d.%d" of the version.
int32_t kovrasys_versionstring(size_t size, char *buffer);

// Fatal paths: print the block, close the stream files, then the exit function
// of the environment or the end of the process.
int32_t kovrasys_stoptask(kvrtaskt *task, const char *file, int32_t line, const char *format,
                          ...) __attribute__((format(printf, 4, 5)));
int32_t kovrasys_stopenv(kvrenvt *env, const char *file, int32_t line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// An internal assertion on a task: a zero condition is a fatal error with
// the message "Assertion failed"; answers what the fatal path answers, else 0.
int32_t kovrasys_taskassert(kvrtaskt *task, const char *file, int32_t line, int32_t condition);

// Accessors without checks.
kvrenvt *kovrasys_taskenv(const kvrtaskt *task);
void kovrasys_enableoutput(kvrtaskt *task);
void kovrasys_disableoutput(kvrtaskt *task);
int32_t kovrasys_outputenabled(const kvrtaskt *task);
sysenv *kovrasys_tasksysenv(const kvrtaskt *task);
bufenv *kovrasys_taskbufenv(const kvrtaskt *task);   // pool 0, not zeroed
bufenv *kovrasys_taskbufenv2(const kvrtaskt *task);  // pool 1, zeroed
mathenv *kovrasys_taskmathenv(const kvrtaskt *task);
dtoaenv *kovrasys_taskdtoaenv(const kvrtaskt *task);
// The user-data slot: the thread pool of a running optimization.
void kovrasys_putusrdata(kvrtaskt *task, void *data);
void *kovrasys_getusrdata(const kvrtaskt *task);
// Indexes in messages are 0-based indexes plus the environment's origin.
int32_t kovrasys_indexorigin(const kvrtaskt *task);
int64_t kovrasys_userindex(const kvrtaskt *task, int64_t index);
KVRcallbackfunc kovrasys_getprogressfunc(const kvrtaskt *task);
void *kovrasys_getprogresshandle(const kvrtaskt *task);
// Current monotonic time in seconds; 0.
KVRrescode_enum kovrasys_gettime(kvrtaskt *task, double *seconds);
// At most size - 1 characters and a NUL; size 0 writes nothing.
void kovrasys_strcpybounded(char *dest, const char *text, size_t size);

// Frees *block through the task's system context with the caller's tag; sets NULL.
void kovrasys_taskfree(const char *file, int32_t line, kvrtaskt *task, void **block);

// Store status of the row-and-column stores to a response code, reported.
KVRrescode_enum kovrasys_storerescode(const char *file, int32_t line, kvrtaskt *task,
                                      int32_t status);
// Narrows value to int32, or reports KVR_RES_ERR_INT64_TO_INT32_CAST leaving out alone.
KVRrescode_enum kovrasys_toint32(kvrtaskt *task, const char *file, int32_t line, int32_t *out,
                                 int64_t value);
// 0 interior, 1 basic, 2 integer; any other is reported as KVR_RES_ERR_INVALID_WHICHSOL.
KVRrescode_enum kovrasys_checkwhichsol(kvrtaskt *task, int32_t whichsol);
// 1 for an error code (1000 to 9998), else 0.
int32_t kovrasys_iserrorcode(int32_t code);
// Statuses from a simplex core: the value when it is a known one, else 0 (unknown).
int32_t kovrasys_checkprosta(int32_t prosta);
int32_t kovrasys_checksolsta(int32_t solsta);
// Statuses of a task's solution as handed to a simplex core.
int32_t kovrasys_prostaarg(int32_t prosta);
int32_t kovrasys_solstaarg(kvrtaskt *task, int32_t solsta);

// Thread pools of the optimizers. A count of 0 or less takes the environment's
// thread count. KVR_RES_ERR_SPACE (no report) when the pool cannot be made.
KVRrescode_enum kovrasys_makethreadpool(kvrenvt *env, int32_t numthreads, cottont **pool);
void kovrasys_freethreadpool(cottont **pool);
// Work parts of parallel work: 2n for KVR_IPAR_NUM_THREADS = n > 1, 1 for n = 1,
// twice the system's thread count for n <= 0.
int32_t kovrasys_threadslots(const kvrtaskt *task);

#endif  // KOVRA_API_KOVRASYS_H
