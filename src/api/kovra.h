// The environment and task records and their construction. An environment
// holds what its tasks share (allocator, buffer pools, dense kernels, parameter
// defaults, streams, task counters); a task holds one problem with its own
// system context over the environment's allocator.
#ifndef KOVRA_API_KOVRA_H
#define KOVRA_API_KOVRA_H

#include <pthread.h>

#include <cstdint>

#include <kovra.h>

#include "api/kovrabuf.h"
#include "api/kovradat.h"
#include "api/kovraenv.h"
#include "api/kovrainfo.h"
#include "api/kovralog.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgstreams.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct dtoaenv;
struct utf8bld;
struct connpool;

struct kvrenvt {
  int32_t garcol;         // 1 after KVR_enablegarcolenv
  int32_t deletepending;  // set when a delete request met living tasks with garcol on
  parammeta params;
  pthread_mutex_t mutexes[KOVRAENV_MUTEXES];  // mutex 0 guards the task counters
  int32_t indexorigin;
  sysenv *sys;
  bufenv *buf0;  // not zeroed
  bufenv *buf1;  // zeroed
  mathenv *math;
  char *debugfile;
  void *exithandle;
  kovrasys_exitfn exitfunc;
  msgstreams streams;
  uint64_t tasksmade;
  uint64_t tasksdeleted;
  connpool *pool;
};

struct kvrtaskt {
  kvrenvt *env;
  sysenv *sys;
  void *usrdata;  // the thread pool of a running optimization
  mathenv *math;
  dtoaenv *dtoa;
  bufenv *buf0;  // not zeroed
  bufenv *buf1;  // zeroed
  uint64_t taskid;
  taskdata data;
  namestore names;
  solblock sols;
  paramstore params;
  int32_t relaxmark;
  taskbuftable *buftable;
  int32_t warningcount[1000];  // how often each warning code was raised
  infostore info;  // information items and private statistics, zero at creation
  void *cbhandle;
  KVRcallbackfunc cbfunc;
  void *resphandle;
  kovrasys_responsefn respfunc;
  utf8bld *report;
  int32_t outputflag;
  msgstreams streams;
  sysenv *sys2;  // the same context, cleared at deletion before it is destroyed
  int32_t lastcode;
  uint64_t lastmsgcap;
  uint64_t lastmsglen;  // length of the text plus one; 0 after code 0
  char *lastmsg;
  kovralog_state log;  // optimizer log counters, times and termination code
};

// Builds an environment; maxnumalloc all ones means no limit. The out argument
// is NULL on failure.
KVRrescode_enum kovra_makeenv(kvrenvt **env, int64_t maxnumalloc, const char *dbgfile);
// "KOVRA version 10.0.46" into a buffer of at least 1024 bytes.
void kovra_banner(char *buffer);

// Allocator callbacks of every system context, over the heap (mimalloc in the
// release build).
void *kovra_malloccb(void *handle, size_t size);
void *kovra_calloccb(void *handle, size_t count, size_t size);
void *kovra_realloccb(void *handle, void *block, size_t size);
void kovra_freecb(void *handle, void *block);

// Fatal handlers installed on the environment's and the task's system context.
void kovra_envfatalhandler(void *env, const char *file, int32_t line, const char *text,
                           int32_t code);
void kovra_taskfatalhandler(void *task, const char *file, int32_t line, const char *text,
                            int32_t code);

// Nonzero capacity of the task's A store (0 without one); frees the A store.
int64_t kovra_getamaxnumnz(const kvrtaskt *task);
void kovra_freeamatrix(kvrtaskt *task);

#endif  // KOVRA_API_KOVRA_H
