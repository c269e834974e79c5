/* Kovra: a mathematical-optimization library. Public C interface. */
#ifndef KOVRA_H
#define KOVRA_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
/* Provides the version numbers, base types and export mark of the public C interface; default
   visibility keeps marked functions exported even when a build hides symbols by default. */
#define KVR_API __attribute__((visibility("default")))
#else
#define KVR_API
#endif
#define KVR_CALL

#define KVR_VERSION_MAJOR 0
#define KVR_VERSION_MINOR 1
#define KVR_VERSION_REVISION 0

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t kvrint32t;
typedef int64_t kvrint64t;
typedef double kvrrealt;
typedef char *kvrstring_t;
typedef int32_t kvrbooleant;

#ifdef __cplusplus
}
#endif

#endif /* KOVRA_H */
