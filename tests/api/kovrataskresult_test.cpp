// Solver-result archives: the members written for each solution type, round
// trips of a real solve and of every solution type with statuses,
// information items and the truncation tolerance, damaged and reordered
// archives, compression, and the file entry points.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/kovra.h"
#include "api/kovrainfo.h"
#include "api/kovrartask.h"
#include "api/kovrasol.h"
#include "api/kovrawtask.h"
#include "cpub/fdio.h"
#include "cpub/gio.h"
#include "cpub/tarfile.h"
#include "cpub/zio.h"

#include "solsnapshot.h"

namespace kovrataskresult_test {

// One archive entry held in memory. Tests edit vectors of these, so the order of the vector is the
// order of the entries in the archive.
struct Member {
  std::string name, data;
};

// Collects written bytes in a string owned by the caller, which must outlive the writer. A write
// reports all n bytes as taken, so no short write comes from here, and dispose has nothing to
// release.
class StringWriter : public KVR::IO::AbstractWriter {
 public:
  StringWriter(sysenv *env, std::string *out) : AbstractWriter(env), out(out) {}
  uint64_t rawwrite(const void *data, uint64_t n) override {
    out->append(static_cast<const char *>(data), n);
    return n;
  }
  void dispose() override {}
  std::string *out;
};

// Splits an uncompressed archive into its entries, in archive order. Each buffer is sized from the
// header first, then filled by an exact read, so an entry's payload is consumed before the next
// header is asked for. Repeated names stay separate elements.
std::vector<Member> members(sysenv *env, const std::string &bytes) {
  KVR::IO::StringReader source(bytes, env);
  KVR::tarfile::TarReader tar(&source);
  std::vector<Member> out;
  while (const KVR::tarfile::Header *h = tar.nextentry()) {
    Member m{std::string(h->name), std::string(static_cast<size_t>(h->size), '\0')};
    tar.readexact(m.data.data(), m.data.size());
    out.push_back(std::move(m));
  }
  return out;
}

// The inverse of members: packs the entries in the order given, without checking names or
// duplicates, which lets a test build archives the real writer would not produce. The archive is
// closed, and the tar writer destroyed, before the string is returned.
std::string archive(sysenv *env, const std::vector<Member> &ms) {
  std::string out;
  StringWriter w(env, &out);
  {
    KVR::tarfile::TarWriter tar(&w);
    for (const Member &m : ms) kovrawtask_addtext(tar, m.name, m.data);
    tar.close();
  }
  return out;
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened yields an empty
// string, so callers notice through their later checks.
std::string readbytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stand for the three exception classes readresult catches besides a thrown response code, so that
// one int in a test table can name either kind of outcome.
constexpr int kHeaderError = -1, kNumberError = -2, kIOError = -3;

// Reads an archive into the task: the response code raised, or one of the
// codes above.
int readresult(kvrtask_t task, const std::string &bytes, int32_t flags) {
  // The reader takes the bytes as a bare tar stream. Compressed files have to be unpacked first,
  // as the Compression test does.
  KVR::IO::StringReader source(bytes, task->sys);
  try {
    kovrartask_readsolverresult(task, flags, source);
  } catch (KVRrescode_enum code) {
    return code;
  } catch (const KVR::task::MatrixHeaderError &) {
    return kHeaderError;
  } catch (const KVR::task::NumberConvError &) {
    return kNumberError;
  } catch (const KVR::IO::Error &) {
    return kIOError;
  }
  return KVR_RES_OK;
}

// Produces the archive directly through the writer, with no file and no compression, so the result
// can be given to members or readresult as it is.
std::string writeresult(kvrtask_t task) {
  std::string out;
  StringWriter w(task->sys, &out);
  kovrawtask_writesolverresult(task, w);
  return out;
}

// Everything a solver-result archive carries back, as raw bytes: the
// solutions with their statuses, the truncation tolerance and the
// information items.
std::string snapshot(kvrtask_t task) {
  // The tolerance goes through a one-element vector because appendraw takes a vector. Comparing
  // bytes rather than doubles makes the test strict: 0.0 and -0.0 compare equal as numbers but
  // give different snapshots.
  std::vector<double> tol(1);
  KVR_getatruncatetol(task, tol.data());
  std::string out = solsnapshot::solutions(task, true, true);
  solsnapshot::appendraw(out, tol);
  return out + solsnapshot::information(task);
}

using solsnapshot::builddata;

// Distinct values everywhere (a negative zero and a denormal among them),
// every status key, statuses and some information items.
void buildsolutions(kvrtask_t task) {
  // The counter runs on across all calls of vals, giving 0.433, 0.767, 1.1 and so on. No two
  // vectors share values, so a member stored under the wrong name or solution changes the
  // snapshot.
  double v = 0.1;
  auto vals = [&](int n) {
    std::vector<double> out(n);
    for (double &x : out) x = (v += 1.0 / 3.0);
    return out;
  };
  // The array lengths follow the task data: two constraints, three variables and one cone. The
  // order of the keys matters, because MembersOfEachSolution expects them back as the letters
  // "bs", "lux" and "*".
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_SUPBAS}, skx[] = {KVR_SK_LOW, KVR_SK_UPR, KVR_SK_FIX},
                skn[] = {KVR_SK_INF};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    std::vector<double> xc = vals(2), xx = vals(3), y = vals(2), slc = vals(2), suc = vals(2),
                        slx = vals(3), sux = vals(3), snx = vals(3);
    // Replaced after the fill, in each of the three solutions. A negative zero loses its sign, and
    // the smallest denormal turns into zero, if a value is ever normalised on the way.
    xx[0] = -0.0;
    xc[1] = 4.9e-324;
    ASSERT_GE(KVR_putsolution(task, w, skc, skx, skn, xc.data(), xx.data(), y.data(), slc.data(),
                              suc.data(), slx.data(), sux.data(), snx.data()),
              KVR_RES_OK);
  }
  // Each solution gets its own pair of statuses, so a status filed under the wrong solution can't
  // go unnoticed.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  kovrasol_putprosta(task, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_DUAL_INFEAS_CER);
  kovrasol_putprosta(task, KVR_SOL_BAS, KVR_PRO_STA_DUAL_INFEAS);
  kovrasol_putsolsta(task, KVR_SOL_ITG, KVR_SOL_STA_INTEGER_OPTIMAL);
  kovrasol_putprosta(task, KVR_SOL_ITG, KVR_PRO_STA_PRIM_FEAS);
  // Sizes follow the task: the two ACCs have 2 and 1 rows, giving 3 doty values in total, and the
  // semidefinite variables of dimension 2 and 1 have n(n+1)/2 = 3 and 1 packed entries.
  const std::vector<double> doty0 = vals(2), doty1 = vals(1), barx0 = vals(3), bars0 = vals(3),
                            barx1 = vals(1), bars1 = vals(1);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 0, doty0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 1, doty1.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, barx0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, bars0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 1, barx1.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 1, bars1.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putatruncatetol(task, 1e-9), KVR_RES_OK);
  // Each item gets a value derived from its index, so shifted items show up. The long items start
  // at 2^40, which does not fit in 32 bits, so a narrowing to int would change them.
  for (int32_t i = 0; i < KOVRAINFO_NUMDINF; ++i) kovrainfo_putdinf(task, i, 0.5 + i);
  for (int32_t i = 0; i < KOVRAINFO_NUMIINF; ++i) kovrainfo_putiinf(task, i, -i);
  for (int32_t i = 0; i < KOVRAINFO_NUMLIINF; ++i)
    kovrainfo_putliinf(task, i, (int64_t{1} << 40) + i);
  // Has to follow the loop over the double items, which would otherwise overwrite it. The tiny
  // magnitude would vanish in a conversion to single precision or to fixed decimals.
  kovrainfo_putdinf(task, KVR_DINF_WRITE_DATA_TIME, 1e-300);
}

// Gives each test two tasks with the same problem data: source also holds solutions and
// information items, target holds none. Files go to a private temporary directory that is removed
// afterwards.
class SolverResult : public testing::Test {
 protected:
  void SetUp() override {
    // The environment comes first because the tasks are made from it. TearDown goes the other way
    // round, deleting both tasks before the environment.
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &source), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &target), KVR_RES_OK);
    builddata(source);
    buildsolutions(source);
    builddata(target);
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable string, and dir is set
    // only after the call has filled in the real name.
    std::string tmpl = testing::TempDir() + "kovrataskresultXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    KVR_deletetask(&source);
    KVR_deletetask(&target);
    KVR_deleteenv(&env);
    // The files have to go first, since rmdir removes only an empty directory. Names that were
    // registered but not created make unlink fail harmlessly, as its result is not looked at.
    for (const auto &f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  // Builds a name in the temporary directory and registers it for removal. A test that creates a
  // file there must obtain its name here, or the directory survives TearDown. The returned string
  // is a copy, so later growth of files does not affect it.
  std::string path(const std::string &name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  // Makes an unsolved task with the same data as source; the caller deletes it. With extravars
  // above zero the variable count no longer matches source's archive. EXPECT is used because
  // ASSERT returns without a value, which a function returning a handle can't do.
  kvrtask_t fresh(int32_t extravars = 0) {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    builddata(t, extravars);
    return t;
  }
  kvrenv_t env = nullptr;
  kvrtask_t source = nullptr, target = nullptr;
  std::string dir;
  std::vector<std::string> files;
};

TEST_F(SolverResult, MembersOfEachSolution) {
  // The names are compared as an ordered list, so a member that moves, disappears or is added
  // fails the test.
  const std::vector<Member> ms = members(source->sys, writeresult(source));
  std::vector<std::string> names;
  for (const Member &m : ms) names.push_back(m.name);
  // Each list of item names comes before its values. With the INFO entry that makes seven members,
  // the number an archive without solutions has.
  std::vector<std::string> want = {"Task/INFO",
                                   "Task/information/doubleitems",
                                   "Task/information/double",
                                   "Task/information/intitems",
                                   "Task/information/int",
                                   "Task/information/longitems",
                                   "Task/information/long"};
  const std::vector<std::string> common = {"status", "skx", "skc", "skn", "xx", "xc", "y"};
  // The order is basic, interior, integer. Basic has the 7 common members and 5 duals, interior a
  // further 3, and integer just the 7: with the seven members above, 7 + 12 + 15 + 7 = 41 names.
  for (const char *sol : {"basic", "interior", "integer"}) {
    std::vector<std::string> list = common;
    if (std::strcmp(sol, "integer") != 0)
      for (const char *m : {"slc", "suc", "slx", "sux", "snx"}) list.push_back(m);
    if (std::strcmp(sol, "interior") == 0)
      for (const char *m : {"doty", "barx", "bars"}) list.push_back(m);
    for (const std::string &m : list) want.push_back(std::string("Task/solution/") + sol + "/" + m);
  }
  EXPECT_EQ(names, want);

  // Returns a reference into ms, or to a static empty string when the name is absent. A missing
  // member thus fails the size or content check that follows instead of leaving a dangling
  // reference.
  auto find = [&](const std::string &name) -> const std::string & {
    static const std::string none;
    for (const Member &m : ms)
      if (m.name == name) return m.data;
    return none;
  };
  // A 40-byte header precedes the values: 848 = 40 + 101 * 8 for the doubles, 464 = 40 + 106 * 4
  // for the 32-bit integers and 208 = 40 + 21 * 8 for the 64-bit ones. Adding an information item
  // changes these numbers.
  EXPECT_EQ(find("Task/information/double").size(), 848u);
  EXPECT_EQ(find("Task/information/int").size(), 464u);
  EXPECT_EQ(find("Task/information/long").size(), 208u);
  const std::string &items = find("Task/information/intitems");
  // One name per line with a newline after the last one too, so the newlines count the items
  // exactly.
  EXPECT_EQ(std::count(items.begin(), items.end(), '\n'), KOVRAINFO_NUMIINF);
  EXPECT_EQ(items.substr(0, items.find('\n')), "ANA_PRO_NUM_CON");
  // Keys as characters; the store keeps no cone keys or conic duals for the
  // basic solution and no duals for the integer one: unknowns and zeros.
  EXPECT_EQ(find("Task/solution/interior/skx").substr(40), "lux");
  EXPECT_EQ(find("Task/solution/interior/skc").substr(40), "bs");
  EXPECT_EQ(find("Task/solution/interior/skn").substr(40), "*");
  EXPECT_EQ(find("Task/solution/basic/skn").substr(40), "?");
  EXPECT_EQ(find("Task/solution/integer/skn").substr(40), "?");
  // buildsolutions passed nonzero values for both of these. The zeros, 3 doubles for the variables
  // and 2 for the constraints, show that the members are written at full length although the
  // values were not kept.
  EXPECT_EQ(find("Task/solution/basic/snx").substr(40), std::string(24, '\0'));
  EXPECT_EQ(find("Task/solution/integer/y").substr(40), std::string(16, '\0'));
  // Status members are plain text without the 40-byte header: exactly two lines, with the problem
  // status first.
  EXPECT_EQ(find("Task/solution/interior/status"), "prosta=PRIM_AND_DUAL_FEAS\nsolsta=OPTIMAL\n");
  EXPECT_EQ(find("Task/solution/integer/status"), "prosta=PRIM_FEAS\nsolsta=INTEGER_OPTIMAL\n");
  // Header of doty: dense doubles, index code 4, d0 1, d1 = count = 3.
  const std::string &doty = find("Task/solution/interior/doty");
  ASSERT_EQ(doty.size(), 40u + 3 * 8);
  // The explicit length of 8 is needed because the literal contains a zero byte, at which a plain
  // C string would end. The last of the eight bytes is the index code.
  EXPECT_EQ(doty.substr(0, 8), std::string("KVRM\x08\x00\x09\x04", 8));
  // Three 64-bit numbers follow the first eight bytes. Copying them out avoids reading through a
  // misaligned pointer, and the size assertion above guarantees that they are there.
  int64_t d[3];
  std::memcpy(d, doty.data() + 8, sizeof d);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(d[2], 3);
  // barx and bars: flat storage over the packed triangles, 3 + 1 values.
  EXPECT_EQ(find("Task/solution/interior/barx").substr(0, 8), std::string("KVRM\0\0\x09\x03", 8));
  // The two variables share a single member: dimensions 2 and 1 give 3 + 1 = 4 doubles after the
  // header.
  EXPECT_EQ(find("Task/solution/interior/bars").size(), 40u + 4 * 8);
}

TEST_F(SolverResult, EmptyTaskHasNoSolutionMembers) {
  kvrtask_t empty = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &empty), KVR_RES_OK);
  // A solution of a task without items carries nothing.
  ASSERT_EQ(KVR_putsolution(empty, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  const std::string bytes = writeresult(empty);
  const std::vector<Member> ms = members(empty->sys, bytes);
  // An assertion rather than an expectation, because front and back on an empty vector are
  // undefined.
  ASSERT_EQ(ms.size(), 7u);
  EXPECT_EQ(ms.front().name, "Task/INFO");
  EXPECT_EQ(ms.back().name, "Task/information/long");
  kvrtask_t other = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &other), KVR_RES_OK);
  EXPECT_EQ(readresult(other, bytes, 0), KVR_RES_OK);
  // Preset to 1 so that the expected 0 has to come from the call.
  int32_t def = 1;
  KVR_solutiondef(other, KVR_SOL_ITR, &def);
  EXPECT_EQ(def, 0);
  KVR_deletetask(&other);
  KVR_deletetask(&empty);
}

TEST_F(SolverResult, EverySolutionTypeRoundTrips) {
  const std::string bytes = writeresult(source);
  ASSERT_EQ(readresult(target, bytes, 0), KVR_RES_OK);
  // EXPECT_TRUE on the comparison keeps the raw bytes out of a failure message, where EXPECT_EQ
  // would print both strings.
  EXPECT_TRUE(snapshot(target) == snapshot(source));

  // Statuses not stored: the values arrive, the statuses are unknown.
  kvrtask_t t = fresh();
  ASSERT_EQ(readresult(t, bytes, kovrartask_nostatus), KVR_RES_OK);
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    // -1 differs from the status expected below, so a getter that leaves its output untouched is
    // noticed.
    int32_t p = -1, s = -1;
    EXPECT_EQ(KVR_getprosta(t, w, &p), KVR_RES_OK);
    EXPECT_EQ(KVR_getsolsta(t, w, &s), KVR_RES_OK);
    EXPECT_EQ(p, KVR_PRO_STA_UNKNOWN) << w;
    EXPECT_EQ(s, KVR_SOL_STA_UNKNOWN) << w;
    double a[3] = {}, b[3] = {};
    KVR_getxx(t, w, a);
    KVR_getxx(source, w, b);
    // Compared as bytes because xx[0] is -0.0, which == would accept as 0.0.
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << w;
  }
  KVR_deletetask(&t);
}

// minimize t subject to x + y = 2, (t, x, y) in the quadratic cone, solved;
// the result goes to a task built the same way but never solved.
TEST_F(SolverResult, RealSolveRoundTrips) {
  // Used for both tasks, so their dimensions agree by construction. The cone members are given in
  // the order t, x, y, with t as the head that bounds the norm of the other two.
  auto socp = [](kvrtask_t t) {
    ASSERT_EQ(KVR_appendvars(t, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(t, 1), KVR_RES_OK);
    for (int32_t j = 0; j < 3; ++j) KVR_putvarbound(t, j, KVR_BK_FR, -1e30, 1e30);
    KVR_putcj(t, 0, 1.0);
    KVR_putaij(t, 0, 1, 1.0);
    KVR_putaij(t, 0, 2, 1.0);
    KVR_putconbound(t, 0, KVR_BK_FX, 2, 2);
    const int32_t mem[] = {0, 1, 2};
    ASSERT_EQ(KVR_appendcone(t, KVR_CT_QUAD, 0.0, 3, mem), KVR_RES_OK);
  };
  kvrtask_t solved = nullptr, fresh = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &solved), KVR_RES_OK);
  ASSERT_EQ(KVR_makeemptytask(env, &fresh), KVR_RES_OK);
  socp(solved);
  socp(fresh);
  // Differs from the 1e-12 an untouched task reports, so finding 1e-10 in the other task proves
  // that the tolerance travelled in the archive.
  ASSERT_EQ(KVR_putatruncatetol(solved, 1e-10), KVR_RES_OK);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(solved, &trm), KVR_RES_OK);
  int32_t s = -1;
  ASSERT_EQ(KVR_getsolsta(solved, KVR_SOL_ITR, &s), KVR_RES_OK);
  ASSERT_EQ(s, KVR_SOL_STA_OPTIMAL);
  // Written without compression, so the file's bytes are a bare archive and can go straight to
  // readresult.
  const std::string p = path("socp.task");
  ASSERT_EQ(KVR_writetasksolverresult_file(solved, p.c_str(), KVR_COMPRESS_NONE), KVR_RES_OK);
  const std::string bytes = readbytes(p);
  ASSERT_EQ(readresult(fresh, bytes, 0), KVR_RES_OK);
  EXPECT_TRUE(snapshot(fresh) == snapshot(solved));
  double tol = 0;
  KVR_getatruncatetol(fresh, &tol);
  EXPECT_EQ(tol, 1e-10);
  // This task was never optimised, so its objective rests on the loaded values. The cone asks t >=
  // sqrt(x^2 + y^2) with x + y = 2, which is smallest at x = y = 1, giving sqrt(2).
  double pobj = 0;
  ASSERT_EQ(KVR_getprimalobj(fresh, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, std::sqrt(2.0), 1e-7);
  KVR_deletetask(&solved);
  KVR_deletetask(&fresh);
}

TEST_F(SolverResult, DimensionsMustMatch) {
  const std::string bytes = writeresult(source);
  kvrtask_t wider = fresh(1);
  EXPECT_EQ(readresult(wider, bytes, 0), KVR_RES_ERR_TASK_INCOMPATIBLE);
  // Refused before anything reaches the task: not even the tolerance.
  double tol = 0;
  KVR_getatruncatetol(wider, &tol);
  // The archive carries 1e-9 and a new task has 1e-12, so a reader that applied the tolerance
  // before checking the dimensions would fail here.
  EXPECT_EQ(tol, 1e-12);
  int32_t def = 1;
  KVR_solutiondef(wider, KVR_SOL_ITR, &def);
  EXPECT_EQ(def, 0);
  KVR_deletetask(&wider);
  // Other constraints, cones and ACCs of the same sizes are no obstacle.
  kvrtask_t other = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &other), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(other, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(other, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(other, 1, 2, 5.0), KVR_RES_OK);
  // The local name hides the function members within this test. The cone lists its variables in
  // reverse, while the semidefinite dimensions repeat 2 and 1.
  const int32_t members[] = {2, 1, 0}, dims[] = {2, 1};
  ASSERT_EQ(KVR_appendcone(other, KVR_CT_RQUAD, 0.0, 3, members), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(other, 2, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(other, 3), KVR_RES_OK);
  int64_t d3 = -1;
  ASSERT_EQ(KVR_appendquadraticconedomain(other, 3, &d3), KVR_RES_OK);
  // A single ACC over 3 rows, where source has two of 2 and 1 rows. The archive stores doty as one
  // run of 3 values, so the total has to agree but the split does not.
  ASSERT_EQ(KVR_appendaccseq(other, d3, 3, 0, nullptr), KVR_RES_OK);
  EXPECT_EQ(readresult(other, bytes, 0), KVR_RES_OK);
  KVR_deletetask(&other);
}

// Byte-reverses a matrix member: the header's numbers and every element.
std::string reversemember(const std::string &m, size_t elementsize) {
  // Offsets follow the header layout: a 4-byte magic, four single bytes that have no order to
  // reverse, three 8-byte numbers from offset 8 and a 4-byte one at 32. "KVRM" becomes "MRVK". The
  // data after byte 40 must be a whole number of elements, or the last flip would run past the
  // end.
  std::string r = m;
  auto flip = [&](size_t at, size_t n) { std::reverse(r.begin() + at, r.begin() + at + n); };
  flip(0, 4);
  flip(8, 8);
  flip(16, 8);
  flip(24, 8);
  flip(32, 4);
  for (size_t at = 40; at < r.size(); at += elementsize) flip(at, elementsize);
  return r;
}

TEST_F(SolverResult, DamagedAndReorderedArchives) {
  using Edit = std::function<void(std::vector<Member> &)>;
  // Finds a member by exact name. The result is dereferenced or erased without a check for end, so
  // a case may only name members that the intact archive has.
  auto at = [](std::vector<Member> &ms, const std::string &name) {
    return std::find_if(ms.begin(), ms.end(), [&](const Member &m) { return m.name == name; });
  };
  auto erase = [&](const std::string &name) -> Edit {
    // Captures by copy because the edit runs long after the factory has returned and its argument
    // strings are gone.
    return [=](std::vector<Member> &ms) { ms.erase(at(ms, name)); };
  };
  auto replace = [&](const std::string &name, std::string data) -> Edit {
    return [=](std::vector<Member> &ms) { at(ms, name)->data = data; };
  };
  auto insertbefore = [&](const std::string &before, Member m) -> Edit {
    return [=](std::vector<Member> &ms) { ms.insert(at(ms, before), m); };
  };
  const std::string status = "Task/solution/interior/status";
  const std::string barx = "Task/solution/interior/barx", bars = "Task/solution/interior/bars";
  using Check = std::function<void(kvrtask_t)>;
  auto solsta = [](int32_t w, int32_t want) -> Check {
    return [=](kvrtask_t t) {
      int32_t s = -1;
      EXPECT_EQ(KVR_getsolsta(t, w, &s), KVR_RES_OK);
      EXPECT_EQ(s, want);
    };
  };
  // Checks the first semidefinite variable, whose dimension 2 gives 3 packed values.
  auto barxof = [](std::vector<double> want) -> Check {
    return [=](kvrtask_t t) {
      std::vector<double> got(3);
      EXPECT_EQ(KVR_getbarxj(t, KVR_SOL_ITR, 0, got.data()), KVR_RES_OK);
      EXPECT_EQ(got, want);
    };
  };
  auto same = [&](kvrtask_t t) { EXPECT_TRUE(snapshot(t) == snapshot(source)); };
  std::vector<double> sourcebarx(3);
  ASSERT_EQ(KVR_getbarxj(source, KVR_SOL_ITR, 0, sourcebarx.data()), KVR_RES_OK);

  // An edit to apply to an intact archive and the outcome expected from reading it. The result is
  // a response code or one of the negative constants for exception classes.
  struct Case {
    const char *what;
    Edit edit;
    int result;
    Check check = {};  // nothing more to check when empty
  };
  // Byte edits aim at the matrix header: offset 7 is the index code, 16 the low byte of the second
  // dimension (3 becomes 4 for skx), 24 that of the count (4 becomes 3 for barx) and 40 the first
  // element. The unknown item names keep the length valid: 100 empty lines and one bad name make
  // 101, the number of double items.
  const std::vector<Case> cases = {
      {"no member", [](std::vector<Member> &ms) { ms.clear(); }, KVR_RES_ERR_TASK_INCOMPATIBLE},
      {"first member not INFO", [](std::vector<Member> &ms) { ms[0].name = "Task/META"; },
       KVR_RES_ERR_TASK_INVALID},
      {"int items missing", erase("Task/information/intitems"), KVR_RES_ERR_TASK_INVALID},
      {"unknown item names set nothing",
       replace("Task/information/doubleitems",
               std::string(101 - 1, '\n') + "NOT_AN_ITEM\n"),
       KVR_RES_OK,
       [](kvrtask_t t) { EXPECT_EQ(kovrainfo_getdinf(t, 0), 0.0); }},
      {"items and values of other lengths",
       replace("Task/information/longitems", "\n"), kHeaderError},
      {"no solution",
       [](std::vector<Member> &ms) {
         // The prefix test drops each solution member and leaves the seven others, which is a
         // valid archive for a task without solutions.
         ms.erase(std::remove_if(ms.begin(), ms.end(),
                                 [](const Member &m) { return m.name.rfind("Task/solution", 0) == 0; }),
                  ms.end());
       },
       KVR_RES_OK,
       [](kvrtask_t t) {
         int32_t def = 1;
         KVR_solutiondef(t, KVR_SOL_BAS, &def);
         EXPECT_EQ(def, 0);
       }},
      {"basic again after interior",
       insertbefore("Task/solution/integer/status",
                    {"Task/solution/basic/status", "prosta=UNKNOWN\nsolsta=UNKNOWN\n"}),
       KVR_RES_ERR_TASK_INVALID},
      {"unknown solution", insertbefore(status, {"Task/solution/other/status", ""}),
       KVR_RES_ERR_TASK_INVALID},
      {"unknown member", insertbefore(barx, {"Task/solution/interior/extra", ""}),
       KVR_RES_ERR_TASK_INVALID},
      {"semidefinite values under basic",
       insertbefore("Task/solution/interior/status", {"Task/solution/basic/barx", ""}),
       KVR_RES_ERR_TASK_INVALID},
      {"required member missing", erase("Task/solution/interior/skc"), KVR_RES_ERR_TASK_INVALID},
      {"ACC duals missing", erase("Task/solution/interior/doty"), KVR_RES_ERR_TASK_INVALID},
      {"basic without cone keys and conic duals",
       [&](std::vector<Member> &ms) {
         // These two members hold only "?" and zeros for the basic solution, so leaving them out
         // loads the same state and the snapshot still matches source.
         erase("Task/solution/basic/skn")(ms);
         erase("Task/solution/basic/snx")(ms);
       },
       KVR_RES_OK, same},
      {"integer with only keys and primal values",
       [&](std::vector<Member> &ms) {
         // The integer solution can do without its duals and its status. The status then reads as
         // unknown instead of the INTEGER_OPTIMAL that source has.
         erase("Task/solution/integer/y")(ms);
         erase("Task/solution/integer/status")(ms);
       },
       KVR_RES_OK, solsta(KVR_SOL_ITG, KVR_SOL_STA_UNKNOWN)},
      {"older status name", replace(status, "prosta=NEAR_PRIM_FEAS\nsolsta=NEAR_OPTIMAL\n"),
       KVR_RES_OK, solsta(KVR_SOL_ITR, KVR_SOL_STA_UNKNOWN)},
      {"status in lower case", replace(status, "prosta=UNKNOWN\nsolsta=optimal\n"),
       KVR_RES_ERR_TASK_INVALID},
      {"status with carriage return", replace(status, "prosta=UNKNOWN\r\nsolsta=OPTIMAL\n"),
       KVR_RES_ERR_TASK_INVALID},
      {"status of one line", replace(status, "prosta=UNKNOWN\n"), KVR_RES_ERR_TASK_INVALID},
      {"status keys swapped", replace(status, "solsta=OPTIMAL\nprosta=UNKNOWN\n"),
       KVR_RES_ERR_TASK_INVALID},
      {"capital key letter",
       [&](std::vector<Member> &ms) { at(ms, "Task/solution/basic/skc")->data[40] = 'B'; },
       KVR_RES_OK,
       [](kvrtask_t t) {
         // Key letters are case sensitive: 'B' is read as an unknown key, not as an error, and the
         // next letter is still understood.
         int32_t skc[2] = {-1, -1};
         KVR_getskc(t, KVR_SOL_BAS, skc);
         EXPECT_EQ(skc[0], KVR_SK_UNK);
         EXPECT_EQ(skc[1], KVR_SK_SUPBAS);
       }},
      {"doty of index code 3",
       [&](std::vector<Member> &ms) { at(ms, "Task/solution/interior/doty")->data[7] = 3; },
       kHeaderError},
      {"skx of another length",
       [&](std::vector<Member> &ms) { at(ms, "Task/solution/interior/skx")->data[16] = 4; },
       kHeaderError},
      {"barx count not the packed total",
       [&](std::vector<Member> &ms) { at(ms, barx)->data[24] = 3; }, KVR_RES_ERR_TASK_INVALID},
      {"bytes left in a member",
       [&](std::vector<Member> &ms) { at(ms, "Task/solution/basic/xx")->data += "12345678"; },
       kIOError},
      {"a member cut short",
       [&](std::vector<Member> &ms) { at(ms, "Task/solution/basic/xx")->data.resize(50); },
       kIOError},
      {"members of the other byte order",
       [&](std::vector<Member> &ms) {
         // One member for each element width: 8-byte doubles, single-byte keys and 4-byte
         // integers. The other members keep their byte order, so the reader has to settle the
         // order for each member by itself.
         auto m = at(ms, "Task/solution/interior/xx");
         m->data = reversemember(m->data, 8);
         m = at(ms, "Task/solution/interior/skx");
         m->data = reversemember(m->data, 1);
         m = at(ms, "Task/information/int");
         m->data = reversemember(m->data, 4);
       },
       KVR_RES_OK, same},
      {"bars before barx",
       [&](std::vector<Member> &ms) { std::iter_swap(at(ms, barx), at(ms, bars)); }, KVR_RES_OK,
       same},
      {"bars alone", erase(barx), KVR_RES_OK, barxof({0, 0, 0})},
      {"older per-variable members after barx",
       [&](std::vector<Member> &ms) {
         // The iterator must be taken from insert, since growing the vector can invalidate the old
         // one. The result is barx, barx/0, barx/1, bars. The text "ignored" is no valid matrix,
         // so accepting it shows that the content is skipped.
         auto it = at(ms, bars);
         it = ms.insert(it, {barx + "/0", "ignored"});
         ms.insert(it + 1, {barx + "/1", ""});
       },
       KVR_RES_OK, barxof(sourcebarx)},
      {"older per-variable members out of order",
       insertbefore(bars, {barx + "/1", ""}), KVR_RES_ERR_TASK_INVALID},
      {"older per-variable member without index",
       insertbefore(bars, {bars + "/x", ""}), kNumberError},
  };
  // Taken once; each case edits its own copy, so damage does not carry over from one case to the
  // next.
  const std::vector<Member> original = members(source->sys, writeresult(source));
  for (const Case &c : cases) {
    std::vector<Member> ms = original;
    c.edit(ms);
    kvrtask_t t = fresh();
    // Taken after the problem data is built and before the read, this is the state a refused
    // archive has to leave behind.
    const std::string before = snapshot(t);
    EXPECT_EQ(readresult(t, archive(t->sys, ms), 0), c.result) << c.what;
    // A refused archive changes nothing, not even what it read before the fault.
    if (c.result != KVR_RES_OK) {
      EXPECT_TRUE(snapshot(t) == before) << c.what;
    }
    // An empty std::function throws when called, so cases without a check are skipped.
    if (c.check) {
      // The checks don't know which case they belong to, so the trace adds its name to their
      // failure messages.
      SCOPED_TRACE(c.what);
      c.check(t);
    }
    KVR_deletetask(&t);
  }
}

TEST_F(SolverResult, Compression) {
  const std::string want = snapshot(source);
  // The marker bytes and their offset tell the formats apart: tar has "ustar " at 257, the
  // compressed formats start with theirs. The FREE case expects a plain tar in spite of its .gz
  // name, so here the argument decides and not the file name.
  struct Case {
    const char *name;
    int32_t compress;
    std::string magic;  // of the file
    size_t at;
  } cases[] = {
      {"plain.task", KVR_COMPRESS_NONE, "ustar ", 257},
      {"free.task.gz", KVR_COMPRESS_FREE, "ustar ", 257},
      {"gzip.task", KVR_COMPRESS_GZIP, "\x1f\x8b", 0},
      {"zstd.task", KVR_COMPRESS_ZSTD, "\x28\xb5\x2f\xfd", 0},
  };
  for (const Case &c : cases) {
    const std::string p = path(c.name);
    ASSERT_EQ(KVR_writetasksolverresult_file(source, p.c_str(), c.compress), KVR_RES_OK) << c.name;
    const std::string bytes = readbytes(p);
    // Guards the substr below, which throws when the offset lies beyond the end.
    ASSERT_GT(bytes.size(), c.at + c.magic.size()) << c.name;
    EXPECT_EQ(bytes.substr(c.at, c.magic.size()), c.magic) << c.name;
    // One stream that decompresses to the whole archive.
    kvrtask_t t = fresh();
    KVR::IO::StringReader file(bytes, source->sys);
    KVR::IO::GZipReader gzip(&file);
    KVR::IO::ZSTDReader zstd(&file);
    // Only the chosen reader is read from, though both decoders are built over the same source.
    // The casts give the branches a common type, which the conditional operator needs because
    // neither decoder class is the other's base.
    KVR::IO::AbstractReader &r = c.compress == KVR_COMPRESS_GZIP   ? static_cast<KVR::IO::AbstractReader &>(gzip)
                                 : c.compress == KVR_COMPRESS_ZSTD ? static_cast<KVR::IO::AbstractReader &>(zstd)
                                                                   : file;
    std::string archive;
    char buf[4096];
    while (uint64_t n = r.read(buf, sizeof buf)) archive.append(buf, n);
    // Tar output comes in 512-byte blocks, so another length would mean that decompression stopped
    // early.
    EXPECT_EQ(archive.size() % 512, 0u) << c.name;
    EXPECT_EQ(readresult(t, archive, 0), KVR_RES_OK) << c.name;
    EXPECT_TRUE(snapshot(t) == want) << c.name;
    KVR_deletetask(&t);
  }
}

TEST_F(SolverResult, SolutionFileEntryPoints) {
  // Through the solution-file pair, by name; statuses are not read back.
  for (const char *name : {"a.task", "b.task.gz", "c.task.zst"}) {
    const std::string p = path(name);
    // No compression argument here: the format follows from the file name, and the gzip marker is
    // checked after the loop.
    ASSERT_EQ(KVR_writesolutionfile(source, p.c_str()), KVR_RES_OK) << name;
    kvrtask_t t = fresh();
    ASSERT_EQ(KVR_readsolutionfile(t, p.c_str()), KVR_RES_OK) << name;
    double a[2] = {}, b[2] = {};
    KVR_getxc(t, KVR_SOL_BAS, a);
    KVR_getxc(source, KVR_SOL_BAS, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << name;
    int32_t s = -1;
    KVR_getsolsta(t, KVR_SOL_ITR, &s);
    // The source status is OPTIMAL, so UNKNOWN shows that it was dropped while the values above
    // arrived.
    EXPECT_EQ(s, KVR_SOL_STA_UNKNOWN) << name;
    KVR_deletetask(&t);
  }
  EXPECT_EQ(readbytes(dir + "/b.task.gz").substr(0, 2), "\x1f\x8b");
  // Refusals: the archive's own code, a damaged file, a missing one.
  kvrtask_t wider = fresh(1);
  // Reuses the file from the loop, which stays in place until TearDown.
  EXPECT_EQ(KVR_readsolutionfile(wider, (dir + "/a.task").c_str()),
            KVR_RES_ERR_TASK_INCOMPATIBLE);
  KVR_deletetask(&wider);
  const std::string junk = path("junk.task");
  // The temporary stream is closed at the end of this statement, so the data is on file before the
  // read. 1024 bytes fill two tar blocks, neither of which is a valid header.
  std::ofstream(junk) << std::string(1024, 'x');
  EXPECT_EQ(KVR_readsolutionfile(target, junk.c_str()), KVR_RES_ERR_TASK_INVALID);
  // The name is put together by hand because the file is not created and needs no cleanup.
  EXPECT_EQ(KVR_readsolutionfile(target, (dir + "/none.task").c_str()), KVR_RES_ERR_FILE_OPEN);
}

TEST_F(SolverResult, FileEntryRefusals) {
  std::string message;
  // Appends whatever the task reports on its error stream, so the test can also check that the
  // message quotes the file name.
  ASSERT_EQ(KVR_linkfunctotaskstream(source, KVR_STREAM_ERR, &message,
                                     [](void *h, const char *s) {
                                       *static_cast<std::string *>(h) += s;
                                     }),
            KVR_RES_OK);
  // The parent directory does not exist, so the file can't be opened for writing.
  const std::string missing = dir + "/nodir/x.task";
  EXPECT_EQ(KVR_writetasksolverresult_file(source, missing.c_str(), KVR_COMPRESS_NONE),
            KVR_RES_ERR_FILE_OPEN);
  EXPECT_NE(message.find("'" + missing + "'"), std::string::npos) << message;
  // Cleared so that the later search only sees messages from the writes to the full device.
  message.clear();
  // On Linux /dev/full opens normally and fails each write for lack of space. This exercises write
  // errors, not open errors, with and without a compressor that may hold data back until the end.
  for (int32_t compress : {KVR_COMPRESS_NONE, KVR_COMPRESS_GZIP, KVR_COMPRESS_ZSTD}) {
    EXPECT_EQ(KVR_writetasksolverresult_file(source, "/dev/full", compress),
              KVR_RES_ERR_FILE_WRITE)
        << compress;
  }
  EXPECT_NE(message.find("'/dev/full'"), std::string::npos) << message;
  EXPECT_EQ(KVR_writetasksolverresult_file(nullptr, "x", 0), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_writetasksolverresult_file(source, nullptr, 0), KVR_RES_ERR_INVALID_FILE_NAME);
}

}  // namespace kovrataskresult_test
