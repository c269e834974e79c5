// Test adapter: one name set over both row-and-column store twins, so that the
// same test body drives sprmat32 and sprmat64.
#ifndef KOVRA_TESTS_SPRMAT_SPRMATTWINS_H
#define KOVRA_TESTS_SPRMAT_SPRMATTWINS_H

#include "sprmat/sprmat32.h"
#include "sprmat/sprmat64.h"

// Maps a single set of member names onto two parallel families of C functions, so that a test
// templated on a twin can call T::putentry or T::torows without knowing which store it drives. The
// macro pastes a store prefix in front of each function suffix and keeps the address as a
// compile-time constant; a twin struct adds the store type S and the index type I. The twins hold
// no state: the store is created through T::create, passed to the other calls as an argument and
// released through T::free. A name added here must exist in both stores, because both structs
// expand the whole list.
#define SPRMAT_TWIN_FUNCS(P)                                                          \
  static constexpr auto create = &P##_create;                                         \
  static constexpr auto free = &P##_free;                                             \
  static constexpr auto putentry = &P##_putentry;                                     \
  static constexpr auto putentrylist = &P##_putentrylist;                             \
  static constexpr auto getentry = &P##_getentry;                                     \
  static constexpr auto commit = &P##_commit;                                         \
  static constexpr auto transpose = &P##_transpose;                                   \
  static constexpr auto ensureroom = &P##_ensureroom;                                 \
  static constexpr auto setmaxsize = &P##_setmaxsize;                                 \
  static constexpr auto setextra = &P##_setextra;                                     \
  static constexpr auto setmaxrows = &P##_setmaxrows;                                 \
  static constexpr auto setmaxcols = &P##_setmaxcols;                                 \
  static constexpr auto appendrows = &P##_appendrows;                                 \
  static constexpr auto appendcols = &P##_appendcols;                                 \
  static constexpr auto torows = &P##_torows;                                         \
  static constexpr auto tocolumns = &P##_tocolumns;                                   \
  static constexpr auto gettransposecount = &P##_gettransposecount;                   \
  static constexpr auto check = &P##_check;                                           \
  static constexpr auto putvec = &P##_putvec;                                         \
  static constexpr auto setvec = &P##_setvec;                                         \
  static constexpr auto gathervec = &P##_gathervec;                                   \
  static constexpr auto putrowlist = &P##_putrowlist;                                 \
  static constexpr auto putvecs = &P##_putvecs;                                       \
  static constexpr auto clear = &P##_clear;                                           \
  static constexpr auto clearrows = &P##_clearrows;                                   \
  static constexpr auto clearcols = &P##_clearcols;                                   \
  static constexpr auto getvec = &P##_getvec;                                         \
  static constexpr auto getrownumnz = &P##_getrownumnz;                               \
  static constexpr auto getcolnumnz = &P##_getcolnumnz;                               \
  static constexpr auto addrowcounts = &P##_addrowcounts;                             \
  static constexpr auto addcolcounts = &P##_addcolcounts;                             \
  static constexpr auto getnnz = &P##_getnnz;                                         \
  static constexpr auto getpiecenumnz = &P##_getpiecenumnz;                           \
  static constexpr auto getcolslice64 = &P##_getcolslice64;                           \
  static constexpr auto getrowslice64 = &P##_getrowslice64;                           \
  static constexpr auto getslice = &P##_getslice;                                     \
  static constexpr auto gettriplets = &P##_gettriplets;                               \
  static constexpr auto getrowslicetrip = &P##_getrowslicetrip;                       \
  static constexpr auto getcolslicetrip = &P##_getcolslicetrip;                       \
  static constexpr auto lendcols = &P##_lendcols;                                     \
  static constexpr auto returncols = &P##_returncols;                                 \
  static constexpr auto removevecs = &P##_removevecs;                                 \
  static constexpr auto droplastrows = &P##_droplastrows;                             \
  static constexpr auto droplastcols = &P##_droplastcols;                             \
  static constexpr auto truncate = &P##_truncate;                                     \
  static constexpr auto permutecols = &P##_permutecols;                               \
  static constexpr auto maprows = &P##_maprows;                                       \
  static constexpr auto printcol = &P##_printcol;                                     \
  static constexpr auto axpyvec = &P##_axpyvec;                                       \
  static constexpr auto dotvec = &P##_dotvec;

struct twin32 {
  using S = sprmat32;
  using I = int32_t;
  // With P as sprmat32, the member create is initialised with &sprmat32_create. The auto type
  // takes over that function's own signature, so the twins may differ in parameter types. Default
  // arguments do not carry over to a call through a pointer, so callers pass every argument. The
  // macro's last line brings its own semicolon.
  SPRMAT_TWIN_FUNCS(sprmat32)
};
// The 64-bit counterpart must offer the same alias and member names as twin32, or a typed test
// body would compile for one twin and fail for the other.
struct twin64 {
  using S = sprmat64;
  using I = int64_t;
  // The members are initialised here even if no test uses them, so a suffix without a sprmat64
  // function stops the build.
  SPRMAT_TWIN_FUNCS(sprmat64)
};

#undef SPRMAT_TWIN_FUNCS

#endif  // KOVRA_TESTS_SPRMAT_SPRMATTWINS_H
