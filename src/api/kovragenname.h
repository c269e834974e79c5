// Names generated over a multi-dimensional index box: a format such as
// "x[%0,%1]" expanded at a linear position of the box, with per-axis lists
// of index names. The six KVR_generate*names calls (declared in kovra.h) set
// such names with the ordinary name setters.
#ifndef KOVRA_API_KOVRAGENNAME_H
#define KOVRA_API_KOVRAGENNAME_H

#include <kovra.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpub/gio.h"

struct kvrtaskt;

namespace KVR {

// Failures of building or using a generator.
struct FormatString {
  int64_t position;  // where in the format the fault is
};
struct DimensionSpec {};
struct DimensionProductOverflow {};
struct AxisNameSpec {};
struct SparsitySpec {};
struct KovraError {
  KVRrescode_enum code;  // already reported
};
struct IndexIsTooSmall {
  int64_t index;
};
struct IndexIsTooLarge {
  int64_t index;
};

class NameGenerator {
 public:
  // Checks the box, the named axes and the format, and parses the format.
  // The named-axis checks also write a line on the task's message stream.
  NameGenerator(kvrtaskt *task, const char *format, int32_t ndims, const int32_t *dims,
                int32_t numnamedaxis, const int32_t *namedaxisidxs, int64_t numnames,
                const char *const *names);
  // The name at linear position v (0 <= v < totalsize()), valid until the
  // next call.
  const char *nameat(int64_t v);
  int64_t totalsize() const { return total_; }

 private:
  template <typename T>
  using vec = std::vector<T, IO::envallocator<T>>;
  void line(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void checknamedaxes(int32_t numnamedaxis, const int32_t *namedaxisidxs, int64_t numnames);
  void parse();

  kvrtaskt *task_;
  const char *format_;
  int32_t ndims_;
  vec<int64_t> dims_;
  int64_t total_ = 1;
  // Literal segments [segbeg, segend) of the format, one before each
  // placeholder and one after the last; the axis of each placeholder.
  vec<int64_t> segbeg_, segend_;
  vec<int32_t> axis_;
  vec<int64_t> offset_;  // of each axis in names, -1 for an axis without names
  const char *const *names_ = nullptr;
  bool names_given_ = false;
  vec<int64_t> index_;  // axis indexes of the current position
  vec<char> out_;
};

}  // namespace KVR

#endif  // KOVRA_API_KOVRAGENNAME_H
