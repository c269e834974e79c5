// Environments: the global default environment that stands in for a NULL
// environment argument, the teardown, and the environment's mutexes.
#ifndef KOVRA_API_KOVRAENV_H
#define KOVRA_API_KOVRAENV_H

#include <cstdint>

#include <kovra.h>

struct kvrenvt;

// Replaces NULL by the global default environment; KVR_RES_ERR_NULL_ENV when there is none.
KVRrescode_enum kovraenv_defaultenv(kvrenvt **env);
kvrenvt *kovraenv_getdefaultenv();
// Library load and unload steps.
void kovraenv_makedefaultenv();
void kovraenv_deletedefaultenv();

// Tears an environment down unless tasks live on it (then it is refused, or
// marked delete-pending when garbage collection is on).
KVRrescode_enum kovraenv_delete(kvrenvt **env);

// Thread count of the environment's system context; -1 for NULL.
int32_t kovraenv_getnumthreads(const kvrenvt *env);

enum { KOVRAENV_MUTEXES = 8 };
KVRrescode_enum kovraenv_lockmutex(kvrenvt *env, int32_t which);
KVRrescode_enum kovraenv_unlockmutex(kvrenvt *env, int32_t which);

// A zero condition raises the fatal error "Assertion failed" on the
// environment (NULL: the default one); returns what the fatal path returns.
int32_t kovraenv_assert(kvrenvt *env, const char *file, int32_t line, int32_t condition);

// Language of the log messages: always 0 (English).
KVRrescode_enum kovraenv_getlanguage(const kvrenvt *env, int32_t *language);

#endif  // KOVRA_API_KOVRAENV_H
