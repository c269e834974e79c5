#pragma once
// Shared libraries opened on first use rather than at load time, for
// dependencies that only some runs need.
#include <dlfcn.h>

// The library by its versioned name, else by its plain name (RTLD_NOW,
// RTLD_LOCAL); NULL when neither opens.
void *dynload_open(const char *soname, const char *plain);

// The function `name` of the opened library `handle` (looked up in that
// library and its dependencies only), with the type of the prototype F;
// NULL when the handle is NULL or the library lacks it.
template <typename F>
F *dynload_sym(void *handle, const char *name) {
  return handle ? reinterpret_cast<F *>(dlsym(handle, name)) : nullptr;
}
