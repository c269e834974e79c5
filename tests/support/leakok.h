// Marks a block that a test leaks on purpose (a leak report under test), so
// that the leak checker of the sanitizer build does not count it.
#ifndef KOVRA_TESTS_SUPPORT_LEAKOK_H
#define KOVRA_TESTS_SUPPORT_LEAKOK_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
inline void leakok(const void *block) { __lsan_ignore_object(block); }
#else
inline void leakok(const void *) {}
#endif

#endif  // KOVRA_TESTS_SUPPORT_LEAKOK_H
