// Shared by the MPS tests: a task with captured reports and log, reading and
// writing through memory, and a snapshot of a problem for comparisons.
#ifndef KOVRA_TESTS_API_MPSTEST_H
#define KOVRA_TESTS_API_MPSTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kovra.h>

namespace mpstest {

// Gives tests a solver task whose messages, input and output all stay in memory. Text enters
// through Task::read, which lets the library pull it from a MemorySource, and leaves through
// Task::write, where appendto collects it in a string. The callbacks that Task registers fill its
// reports and log as the library runs. A task handle passed to snapshot becomes a Problem of plain
// values, so two states can be compared with == after the tasks themselves are gone.
struct Report {
  KVRrescode_enum code;
  std::string text;
};

// Bytes read from memory in pieces of at most chunk bytes.
struct MemorySource {
  const char *p;
  size_t left;
  size_t chunk;
  static size_t KVR_CALL read(void *h, void *buffer, size_t n) {
    auto *s = static_cast<MemorySource *>(h);
    // The smallest of request, remainder and chunk wins. With 10 bytes, chunk 4 and larger
    // requests, the calls return 4, 4, 2 and then 0, which marks the end. A small chunk forces
    // tokens and lines to straddle reads.
    n = std::min({n, s->left, s->chunk});
    std::memcpy(buffer, s->p, n);
    s->p += n;
    s->left -= n;
    return n;
  }
};

inline size_t KVR_CALL appendto(void *h, const void *data, size_t n) {
  static_cast<std::string *>(h)->append(static_cast<const char *>(data), n);
  return n;
}

class Task {
 public:
  // Both callbacks keep this as their handle, so the object must stay at its address for as long
  // as the task lives.
  Task() {
    EXPECT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    EXPECT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
    KVR_putresponsefunc(
        task,
        [](void *h, KVRrescode_enum code, const char *text) {
          // A null text is stored as an empty string, since building a std::string from a null
          // pointer is undefined.
          static_cast<Task *>(h)->reports.push_back({code, text ? text : ""});
          return 0;
        },
        this);
    KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, this, [](void *h, const char *s) {
      static_cast<Task *>(h)->log += s;
    });
  }
  // The task goes before the environment it was made in. Text delivered during the deletion still
  // finds reports and log alive, because members are destroyed after this body.
  ~Task() {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // A copy would delete the same handles a second time, and the callbacks would still point at the
  // first object.
  Task(const Task &) = delete;
  Task &operator=(const Task &) = delete;

  // Reads MPS text in the dialect given (KVR_MPS_FORMAT_...).
  KVRrescode_enum read(const std::string &text, int32_t dialect = KVR_MPS_FORMAT_FREE,
                       size_t chunk = 1 << 20) {
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, dialect);
    MemorySource src{text.data(), text.size(), chunk};
    // Only reports start afresh here, so reported and lastreport speak of this read and what
    // follows it. The log keeps growing over the life of the task.
    reports.clear();
    return KVR_readdatacb(task, MemorySource::read, &src, KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE,
                          "memory");
  }
  // Writes the task as MPS text in the dialect given.
  std::string write(int32_t dialect = KVR_MPS_FORMAT_FREE, KVRrescode_enum expect = KVR_RES_OK) {
    KVR_putintparam(task, KVR_IPAR_WRITE_MPS_FORMAT, dialect);
    std::string out;
    // The check is not fatal: whatever was appended before the call ended is returned, also when a
    // failure code is expected.
    EXPECT_EQ(KVR_writedatahandle(task, appendto, &out, KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE),
              expect);
    return out;
  }
  bool reported(KVRrescode_enum code) const {
    return std::any_of(reports.begin(), reports.end(),
                       [&](const Report &r) { return r.code == code; });
  }
  std::string lastreport() const { return reports.empty() ? "" : reports.back().text; }

  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::vector<Report> reports;
  std::string log;
};

using Triplets = std::vector<std::tuple<int32_t, int32_t, double>>;

struct Bounds {
  int32_t bk;
  double bl, bu;
  bool operator==(const Bounds &o) const { return bk == o.bk && bl == o.bl && bu == o.bu; }
};

struct Cone {
  int32_t ct;
  double par;
  std::vector<int32_t> members;
  bool operator==(const Cone &o) const {
    return ct == o.ct && par == o.par && members == o.members;
  }
};

// Everything an MPS file holds, read back through the interface.
struct Problem {
  int32_t sense = 0;
  double cfix = 0;
  std::vector<double> c;
  std::vector<Bounds> cons, vars;
  std::vector<int32_t> types;
  Triplets a, qobj;
  std::vector<Triplets> qcon;
  std::vector<Cone> cones;
  std::vector<std::string> connames, varnames, conenames;
  std::string objname, taskname;

  // Names are left to samenames, so problems that differ in names alone are equal here. Numbers
  // compare exactly, without a tolerance.
  bool operator==(const Problem &o) const {
    return sense == o.sense && cfix == o.cfix && c == o.c && cons == o.cons && vars == o.vars &&
           types == o.types && a == o.a && qobj == o.qobj && qcon == o.qcon && cones == o.cones;
  }
  bool samenames(const Problem &o) const {
    return connames == o.connames && varnames == o.varnames && conenames == o.conenames &&
           objname == o.objname && taskname == o.taskname;
  }
};

// The arrays may be longer than n; only the first n entries count. Sorting makes the result
// independent of the order in which the library lists them.
inline Triplets sorted(std::vector<int32_t> i, std::vector<int32_t> j, std::vector<double> v,
                       int64_t n) {
  Triplets t;
  for (int64_t k = 0; k < n; ++k) t.emplace_back(i[k], j[k], v[k]);
  std::sort(t.begin(), t.end());
  return t;
}

inline std::string name(kvrtask_t task, int which, int32_t i) {
  char buf[1024] = "";
  if (which == 0) KVR_getconname(task, i, sizeof buf, buf);
  if (which == 1) KVR_getvarname(task, i, sizeof buf, buf);
  if (which == 2) KVR_getconename(task, i, sizeof buf, buf);
  return buf;
}

inline Problem snapshot(kvrtask_t task) {
  Problem p;
  int32_t numcon = 0, numvar = 0, numcone = 0;
  KVR_getnumcon(task, &numcon);
  KVR_getnumvar(task, &numvar);
  KVR_getnumcone(task, &numcone);
  KVR_getobjsense(task, &p.sense);
  KVR_getcfix(task, &p.cfix);
  p.c.resize(numvar);
  if (numvar) KVR_getc(task, p.c.data());
  for (int32_t i = 0; i < numcon; ++i) {
    Bounds b{};
    KVR_getconbound(task, i, &b.bk, &b.bl, &b.bu);
    p.cons.push_back(b);
    p.connames.push_back(name(task, 0, i));
    int64_t n = 0;
    KVR_getnumqconknz64(task, i, &n);
    // The extra element keeps data() pointing at real storage when the row has no quadratic terms.
    std::vector<int32_t> qi(n + 1), qj(n + 1);
    std::vector<double> qv(n + 1);
    KVR_getqconk64(task, i, n, &n, qi.data(), qj.data(), qv.data());
    p.qcon.push_back(sorted(qi, qj, qv, n));
  }
  for (int32_t j = 0; j < numvar; ++j) {
    Bounds b{};
    KVR_getvarbound(task, j, &b.bk, &b.bl, &b.bu);
    p.vars.push_back(b);
    int32_t type = 0;
    KVR_getvartype(task, j, &type);
    p.types.push_back(type);
    p.varnames.push_back(name(task, 1, j));
    int32_t nz = 0;
    std::vector<int32_t> sub(numcon + 1);
    std::vector<double> val(numcon + 1);
    KVR_getacol(task, j, &nz, sub.data(), val.data());
    // Entries are stored as row, column, value: 2.5 in row 3 of column 1 becomes (3, 1, 2.5). The
    // sort after the loop turns column order into row order.
    for (int32_t k = 0; k < nz; ++k) p.a.emplace_back(sub[k], j, val[k]);
  }
  std::sort(p.a.begin(), p.a.end());
  int64_t n = 0;
  KVR_getnumqobjnz64(task, &n);
  std::vector<int32_t> qi(n + 1), qj(n + 1);
  std::vector<double> qv(n + 1);
  KVR_getqobj64(task, n, &n, qi.data(), qj.data(), qv.data());
  p.qobj = sorted(qi, qj, qv, n);
  for (int32_t k = 0; k < numcone; ++k) {
    Cone cone{};
    int32_t nummem = 0;
    KVR_getconeinfo(task, k, &cone.ct, &cone.par, &nummem);
    // The member count must be known before the list is fetched. Members are not sorted, so their
    // order takes part in the comparison of cones.
    cone.members.resize(nummem);
    KVR_getcone(task, k, nullptr, nullptr, &nummem, cone.members.data());
    p.cones.push_back(cone);
    p.conenames.push_back(name(task, 2, k));
  }
  char buf[1024] = "";
  KVR_getobjname(task, sizeof buf, buf);
  p.objname = buf;
  // The buffer still holds the objective name; clearing it keeps that name from passing as the
  // task name if nothing is written.
  buf[0] = '\0';
  KVR_gettaskname(task, sizeof buf, buf);
  p.taskname = buf;
  return p;
}

inline std::string fixturepath(const std::string &name) {
  return std::string(KOVRA_TEST_DATA) + "/" + name;
}

}  // namespace mpstest

#endif  // KOVRA_TESTS_API_MPSTEST_H
