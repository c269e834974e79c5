/*
 * Builds names for items arranged in a multi-dimensional box and hands them one by one to an
 * ordinary name setter. Each public call forwards to the generate template, which constructs a
 * NameGenerator and asks it for the name at one linear position per item. The constructor checks
 * its input and splits the format once, so that nameat only has to join literal pieces with index
 * digits or axis names. Faults in the generator travel as exceptions, which generate turns into
 * response codes.
 */
#include "api/kovragenname.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "api/kovra.h"
#include "api/msgstreams.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovragenname";

namespace KVR {

// The task must not be null, since the initializer list already reads task->sys. The format and
// the names are kept as pointers, not copied, so both must outlive the generator. With ndims 0 the
// total is 1 and no placeholder is accepted.
NameGenerator::NameGenerator(kvrtaskt *task, const char *format, int32_t ndims, const int32_t *dims,
                             int32_t numnamedaxis, const int32_t *namedaxisidxs, int64_t numnames,
                             const char *const *names)
    : task_(task),
      format_(format),
      ndims_(ndims),
      dims_(IO::envallocator<int64_t>(task->sys, kSrc)),
      segbeg_(IO::envallocator<int64_t>(task->sys, kSrc)),
      segend_(IO::envallocator<int64_t>(task->sys, kSrc)),
      axis_(IO::envallocator<int32_t>(task->sys, kSrc)),
      offset_(IO::envallocator<int64_t>(task->sys, kSrc)),
      index_(IO::envallocator<int64_t>(task->sys, kSrc)),
      out_(IO::envallocator<char>(task->sys, kSrc)) {
  if (ndims < 0 || (ndims > 0 && !dims)) throw DimensionSpec();
  if (ndims >= 1) {
    offset_.assign(static_cast<size_t>(ndims), -1);
    dims_.resize(static_cast<size_t>(ndims));
    index_.resize(static_cast<size_t>(ndims));
    total_ = 1;
    for (int32_t k = 0; k < ndims; ++k) {
      if (dims[k] < 0) throw DimensionSpec();
      dims_[k] = dims[k];
      // Dividing first tests the product without overflowing. A zero length skips the test, which
      // avoids a division by zero, and makes the total 0 from there on: lengths 3, 0, 4 give 3, 0,
      // 0.
      if (dims[k] != 0 && total_ > std::numeric_limits<int64_t>::max() / dims[k])
        throw DimensionProductOverflow();
      total_ *= dims[k];
    }
  }
  names_given_ = names != nullptr;
  if (numnamedaxis >= 1) checknamedaxes(numnamedaxis, namedaxisidxs, numnames);
  parse();
  // The names lie end to end in axis order. With lengths 2 and 3 and both axes named, five names
  // are needed; axis 0 starts at 0 and axis 1 at 2.
  if (numnamedaxis >= 1 && numnames >= 1) {
    int64_t at = 0;
    for (int32_t k = 0; k < numnamedaxis; ++k) {
      offset_[namedaxisidxs[k]] = at;
      at += dims_[namedaxisidxs[k]];
    }
    names_ = names;
  }
}

// Formats into 512 bytes, so longer text is cut. The result is passed on as an argument of "%s\n",
// so a percent sign in it is not read as a format again.
void NameGenerator::line(const char *format, ...) {
  if (!task_->outputflag) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  KVR_echotask(task_, KVR_STREAM_MSG, "%s\n", text);
}

void NameGenerator::checknamedaxes(int32_t n, const int32_t *axes, int64_t numnames) {
  if (!axes) throw AxisNameSpec();
  if (axes[0] < 0) {
    line("%s:%d: namedaxisidxs[0] = %d", kSrc, __LINE__, axes[0]);
    throw AxisNameSpec();
  }
  // Strictly increasing order rules out duplicates, and with the tests of the first and last entry
  // it proves that every axis is in range, which the reads of dims_ below rely on.
  for (int32_t k = 1; k < n; ++k) {
    if (axes[k - 1] >= axes[k]) {
      line("%s:%d: namedaxisidxs not sorted", kSrc, __LINE__);
      throw AxisNameSpec();
    }
  }
  if (axes[n - 1] >= ndims_) {
    line("%s:%d: namedaxisidxs[-1] = %d, ndims = %d", kSrc, __LINE__, axes[n - 1], ndims_);
    throw AxisNameSpec();
  }
  int64_t sum = 0;
  for (int32_t k = 0; k < n; ++k) sum += dims_[axes[k]];
  // There must be exactly one name per index of each named axis: naming only axis 1 of a 2 by 3
  // box takes 3 names, not 6.
  if (numnames != sum) {
    line("numnames = %ld == %ld", static_cast<long>(numnames), static_cast<long>(sum));
    throw AxisNameSpec();
  }
  if (numnames > 0 && !names_given_) throw AxisNameSpec();
}

// Splits "x[%0,%1]" into the literals "x[", "," and "]" with axes 0 and 1 between them. There is
// no escape for a percent sign: a bare % or %{} selects axis 0.
void NameGenerator::parse() {
  const char *f = format_;
  int64_t start = 0, p = 0;
  while (f[p] != '\0') {
    if (f[p] != '%') {
      ++p;
      continue;
    }
    const int64_t percent = p;
    int64_t next = p + 1;
    int64_t axis = 0;
    if (f[next] == '{') {
      if (f[next + 1] != '}') throw FormatString{next + 1};
      next += 2;
    } else if (f[next] >= '0' && f[next] <= '9') {
      while (f[next] >= '0' && f[next] <= '9') {
        // Past any axis count: only the fact that it is too large matters.
        if (axis <= std::numeric_limits<int32_t>::max()) axis = 10 * axis + (f[next] - '0');
        ++next;
      }
    }
    // Keeps the cast to int32_t and the later lookups in index_ and offset_ in range.
    if (axis >= ndims_) throw FormatString{percent + 1};
    segbeg_.push_back(start);
    segend_.push_back(percent);
    axis_.push_back(static_cast<int32_t>(axis));
    start = next;
    p = next;
  }
  // The tail is pushed even when empty, so there is one more segment than placeholders and nameat
  // can use back().
  segbeg_.push_back(start);
  segend_.push_back(p);
}

// Row-major order, the last axis running fastest. In a 2 by 3 box position 4 gives 4 % 3 = 1 for
// axis 1, then 4 / 3 = 1 for axis 0, so "x[%0,%1]" becomes "x[1,1]".
const char *NameGenerator::nameat(int64_t v) {
  for (int32_t k = ndims_ - 1; k >= 0; --k) {
    index_[k] = dims_[k] > 0 ? v % dims_[k] : 0;
    v = dims_[k] > 0 ? v / dims_[k] : 0;
  }
  out_.clear();
  auto append = [&](const char *text, size_t n) { out_.insert(out_.end(), text, text + n); };
  for (size_t q = 0; q < axis_.size(); ++q) {
    append(format_ + segbeg_[q], static_cast<size_t>(segend_[q] - segbeg_[q]));
    const int32_t a = axis_[q];
    const int64_t i = index_[a];
    if (names_ && offset_[a] >= 0) {
      const char *name = names_[offset_[a] + i];
      // A null entry in names adds nothing to the text.
      if (name) append(name, std::strlen(name));
    } else {
      char digits[24];
      char *end = digits + sizeof digits, *at = end;
      uint64_t u = static_cast<uint64_t>(i);
      // The do loop runs at least once, so index 0 gives "0". The 24 bytes hold the 20 digits of
      // the largest uint64_t.
      do {
        *--at = static_cast<char>('0' + u % 10);
        u /= 10;
      } while (u != 0);
      append(at, static_cast<size_t>(end - at));
    }
  }
  append(format_ + segbeg_.back(), static_cast<size_t>(segend_.back() - segbeg_.back()));
  out_.push_back('\0');
  return out_.data();
}

}  // namespace KVR

namespace {

// Names are set one at a time with no rollback, so a setter that fails at item i leaves the names
// of the items before it in place.
template <typename Index, typename Setter>
KVRrescode_enum generate(kvrtaskt *task, int64_t num, const Index *items, const char *format,
                         int32_t ndims, const int32_t *dims, const int64_t *sp,
                         int32_t numnamedaxis, const int32_t *namedaxisidxs, int64_t numnames,
                         const char *const *names, const char *itemsname, Setter set) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!format) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "format");
  try {
    KVR::NameGenerator gen(task, format, ndims, dims, numnamedaxis, namedaxisidxs, numnames, names);
    const int64_t total = gen.totalsize();
    if (sp) {
      // With sp the items may cover only part of the box. All positions are checked before the
      // first name is set, because nameat makes no range check of its own.
      if (num < 0 || num > total) throw KVR::SparsitySpec();
      for (int64_t i = 0; i < num; ++i)
        if (sp[i] < 0 || sp[i] >= total) throw KVR::SparsitySpec();
    } else if (num != total) {
      if (task->outputflag)
        KVR_echotask(task, KVR_STREAM_MSG, "num=%ld, totalsize=%ld\n", static_cast<long>(num),
                     static_cast<long>(total));
      return rescode_report_err_mismatching_dimension(kSrc, __LINE__, task, "num", "dims");
    }
    if (num > 0 && !items) return rescode_report_err_null_pointer(kSrc, __LINE__, task, itemsname);
    for (int64_t i = 0; i < num; ++i) {
      const KVRrescode_enum r = set(task, items[i], gen.nameat(sp ? sp[i] : i));
      if (r != KVR_RES_OK) throw KVR::KovraError{r};
    }
  } catch (const KVR::FormatString &e) {
    return rescode_report_err_format_string(kSrc, __LINE__, task, format,
                                            static_cast<int32_t>(e.position), "format");
  } catch (const KVR::DimensionProductOverflow &) {
    return rescode_report_err_shape_is_too_large(kSrc, __LINE__, task, "dims");
  } catch (const KVR::DimensionSpec &) {
    return rescode_report_err_dimension_specification(kSrc, __LINE__, task, "dims");
  } catch (const KVR::AxisNameSpec &) {
    return rescode_report_err_axis_name_specification(kSrc, __LINE__, task);
  } catch (const KVR::SparsitySpec &) {
    return rescode_report_err_sparsity_specification(kSrc, __LINE__, task);
  } catch (const KVR::IndexIsTooSmall &e) {
    return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, e.index, "subj");
  } catch (const KVR::IndexIsTooLarge &e) {
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, e.index, "subj");
  } catch (const KVR::KovraError &e) {
    return e.code;
  } catch (...) {
    // Catches the rest, such as a failed allocation in the vectors, so that no exception leaves
    // through the C interface.
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
  return KVR_RES_OK;
}

}  // namespace

// The six calls differ in the type of the item list, in the name it gets in a null pointer report
// and in the setter.
KVRrescode_enum KVR_generatevarnames(kvrtask_t task, int32_t num, const int32_t *subj,
                                     const char *fmt, int32_t ndims, const int32_t *dims,
                                     const int64_t *sp, int32_t numnamedaxis,
                                     const int32_t *namedaxisidxs, int64_t numnames,
                                     const char *const *names) {
  return generate(task, num, subj, fmt, ndims, dims, sp, numnamedaxis, namedaxisidxs, numnames,
                  names, "subj", KVR_putvarname);
}

KVRrescode_enum KVR_generateconnames(kvrtask_t task, int32_t num, const int32_t *subi,
                                     const char *fmt, int32_t ndims, const int32_t *dims,
                                     const int64_t *sp, int32_t numnamedaxis,
                                     const int32_t *namedaxisidxs, int64_t numnames,
                                     const char *const *names) {
  return generate(task, num, subi, fmt, ndims, dims, sp, numnamedaxis, namedaxisidxs, numnames,
                  names, "subi", KVR_putconname);
}

KVRrescode_enum KVR_generateconenames(kvrtask_t task, int32_t num, const int32_t *subk,
                                      const char *fmt, int32_t ndims, const int32_t *dims,
                                      const int64_t *sp, int32_t numnamedaxis,
                                      const int32_t *namedaxisidxs, int64_t numnames,
                                      const char *const *names) {
  return generate(task, num, subk, fmt, ndims, dims, sp, numnamedaxis, namedaxisidxs, numnames,
                  names, "subk", KVR_putconename);
}

KVRrescode_enum KVR_generatebarvarnames(kvrtask_t task, int32_t num, const int32_t *subj,
                                        const char *fmt, int32_t ndims, const int32_t *dims,
                                        const int64_t *sp, int32_t numnamedaxis,
                                        const int32_t *namedaxisidxs, int64_t numnames,
                                        const char *const *names) {
  return generate(task, num, subj, fmt, ndims, dims, sp, numnamedaxis, namedaxisidxs, numnames,
                  names, "subj", KVR_putbarvarname);
}

KVRrescode_enum KVR_generateaccnames(kvrtask_t task, int64_t num, const int64_t *sub,
                                     const char *fmt, int32_t ndims, const int32_t *dims,
                                     const int64_t *sp, int32_t numnamedaxis,
                                     const int32_t *namedaxisidxs, int64_t numnames,
                                     const char *const *names) {
  return generate(task, num, sub, fmt, ndims, dims, sp, numnamedaxis, namedaxisidxs, numnames,
                  names, "sub", KVR_putaccname);
}

KVRrescode_enum KVR_generatedjcnames(kvrtask_t task, int64_t num, const int64_t *sub,
                                     const char *fmt, int32_t ndims, const int32_t *dims,
                                     const int64_t *sp, int32_t numnamedaxis,
                                     const int32_t *namedaxisidxs, int64_t numnames,
                                     const char *const *names) {
  return generate(task, num, sub, fmt, ndims, dims, sp, numnamedaxis, namedaxisidxs, numnames,
                  names, "sub", KVR_putdjcname);
}
