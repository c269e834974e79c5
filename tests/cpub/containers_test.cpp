/*
 * Tests the containers and the small path, option and signal helpers that sit beside them. The
 * container tests run on a fresh environment from the fixture and destroy what they create before
 * it goes; the linked list and the helpers need no environment. Many checks pin down edge
 * behaviour that callers rely on: out-of-range reads give 0, lookups that miss give -1, and the
 * first error recorded wins. The signal test changes process-wide state and puts the earlier
 * handler back at its end.
 */
#include "cpub/containers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace containers_test_cpp {

struct ContainersTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

TEST_F(ContainersTest, ArraysGrowByDoubling) {
  ioutils_array *a = ioutils_arrcreate_i32(sys, 20);
  ASSERT_NE(a, nullptr);
  for (int k = 0; k < 20; ++k) ASSERT_EQ(ioutils_arrpush_i32(a, k), 1);
  // Twenty pushes fill the array exactly; growth waits for the push that no longer fits.
  EXPECT_EQ(a->capacity, 20u);
  ioutils_arrpush_i32(a, 20);
  EXPECT_EQ(a->capacity, 40u);
  // Reads accept negative indices counted from the end. With 21 elements the valid range is -21 to
  // 20, and beyond it the result is 0, the same as a stored zero.
  EXPECT_EQ(ioutils_arrget_i32(a, -1), 20);
  EXPECT_EQ(ioutils_arrget_i32(a, 21), 0);
  EXPECT_EQ(ioutils_arrget_i32(a, -22), 0);
  // Unlike the read, the write does not accept -1; both calls are ignored and the last element
  // stays 20.
  ioutils_arrset_i32(a, -1, 99);
  ioutils_arrset_i32(a, 21, 99);
  EXPECT_EQ(ioutils_arrget_i32(a, 20), 20);
  ioutils_arrdestroy_i32(a);

  // Capacity 20 holding 15, 100 appended: the first doubling at least 120.
  ioutils_array *d = ioutils_arrcreate_f64(sys, 20);
  std::vector<double> v(100);
  for (int k = 0; k < 100; ++k) v[k] = k + 0.5;
  ASSERT_EQ(ioutils_arrappend_f64(d, 15, v.data()), 1);
  ASSERT_EQ(ioutils_arrappend_f64(d, 100, v.data()), 1);
  EXPECT_EQ(d->capacity, 160u);
  EXPECT_EQ(ioutils_arrcount_f64(d), 115u);
  // The second append starts behind the first 15, so index 15 holds v[0] and index 114 holds
  // v[99].
  EXPECT_EQ(ioutils_arrdata_f64(d)[15], 0.5);
  EXPECT_EQ(ioutils_arrdata_f64(d)[114], 99.5);
  ioutils_arrclear_f64(d);
  EXPECT_EQ(ioutils_arrcount_f64(d), 0u);
  ioutils_arrdestroy_f64(d);

  // Null arrays are harmless.
  EXPECT_EQ(ioutils_arrpush_i8(nullptr, 1), 0);
  EXPECT_EQ(ioutils_arrcount_i8(nullptr), 0u);
  EXPECT_EQ(ioutils_arrget_i8(nullptr, 0), 0);
  EXPECT_EQ(ioutils_arrdata_i8(nullptr), nullptr);
  ioutils_arrdestroy_i8(nullptr);
}

TEST_F(ContainersTest, ArrayResizeZeroesNewElements) {
  ioutils_array *a = ioutils_arrcreate_i64(sys, 2, "caller", 7);
  for (int64_t k = 1; k <= 5; ++k) ioutils_arrpush_i64(a, k * 1000000000000LL);
  // The result tells whether the array grew: shrinking and keeping the size give 0, growing gives
  // 1.
  EXPECT_EQ(ioutils_arrresize_i64(a, 3), 0);
  EXPECT_EQ(ioutils_arrresize_i64(a, 3), 0);
  EXPECT_EQ(ioutils_arrresize_i64(a, 5), 1);
  EXPECT_EQ(ioutils_arrget_i64(a, 2), 3000000000000LL);
  // Slots 3 and 4 held 4 and 5 trillion before the shrink. Growing within the old capacity must
  // clear them, or stale values would return.
  EXPECT_EQ(ioutils_arrget_i64(a, 3), 0);
  EXPECT_EQ(ioutils_arrget_i64(a, 4), 0);
  EXPECT_EQ(ioutils_arrresize_i64(a, 100), 1);
  EXPECT_GE(a->capacity, 100u);
  EXPECT_EQ(ioutils_arrget_i64(a, 99), 0);
  ioutils_arrdestroy_i64(a);

  ioutils_array *b = ioutils_arrcreate_i8(sys, 0, "caller", 8);  // capacity 0 means 1
  ASSERT_NE(b, nullptr);
  const uint8_t bytes[3] = {1, 2, 255};
  ioutils_arrappend_i8(b, 3, bytes);
  EXPECT_EQ(ioutils_arrget_i8(b, 2), 255);
  ioutils_arrdestroy_i8(b);
}

TEST_F(ContainersTest, ListsAndRegions) {
  ioutils_list_i32 *l = ioutils_listcreate_i32(sys, 2);
  // Lists report success as 0, where the arrays report it as 1.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ioutils_listpush_i32(l, k), 0);
  EXPECT_EQ(ioutils_listcount_i32(l), 5u);
  EXPECT_EQ(ioutils_listget_i32(l, 4), 4);
  EXPECT_EQ(ioutils_listextend_i32(l, 10), 0);
  EXPECT_EQ(ioutils_listcount_i32(l), 15u);
  EXPECT_GE(l->capacity, 15u);
  ioutils_listset_i32(l, 14, 7);
  EXPECT_EQ(ioutils_listdata_i32(l)[14], 7);
  ioutils_listclear_i32(l);
  ioutils_listdestroy_i32(l);

  // Ten doubles: two runs of five, then nothing; a cursor walks them again.
  ioutils_region *r = ioutils_regioncreate(sys, 10, 8);
  ASSERT_NE(r, nullptr);
  double *a = ioutils_regiontake_f64(r, 5);
  double *b = ioutils_regiontake_f64(r, 5);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, a + 5);
  for (int k = 0; k < 10; ++k) a[k] = k;  // all of it is usable
  EXPECT_EQ(ioutils_regiontake_f64(r, 1), nullptr);
  EXPECT_EQ(ioutils_regionleft(r), 0u);
  ioutils_regioncur cur;
  // The cursor keeps its own position and starts at the base, so it can walk a region that is
  // already used up.
  ioutils_regioncursor(&cur, r);
  EXPECT_EQ(ioutils_cursortake_f64(&cur, 5), a);
  EXPECT_EQ(ioutils_cursortake_f64(&cur, 5), b);
  EXPECT_EQ(ioutils_cursortake_f64(&cur, 1), nullptr);
  // The offset is in bytes: 40 is five doubles in, where b starts. From 48, five more would end at
  // 88, past the 80 bytes of the region.
  EXPECT_EQ(ioutils_regionat_f64(&cur, 40, 5), b);
  EXPECT_EQ(ioutils_regionat_f64(&cur, 48, 5), nullptr);
  ioutils_regiondestroy(&r);
  EXPECT_EQ(r, nullptr);

  // Here the caller owns the region record, so release frees the storage and clears base but
  // leaves the record itself alone.
  ioutils_region emb;
  ASSERT_EQ(ioutils_regioninit(&emb, sys, 3, 4), 0);
  int32_t *x = ioutils_regiontake_i32(&emb, 3);
  ASSERT_NE(x, nullptr);
  x[2] = 5;
  EXPECT_EQ(ioutils_regiontake_i32(&emb, 1), nullptr);
  ioutils_regionrelease(&emb);
  EXPECT_EQ(emb.base, nullptr);
}

TEST(Containers, LinkedList) {
  dlist list;
  dlist_init(&list);
  // The links live in the nodes, so the list allocates nothing and the nodes must outlive their
  // membership.
  dlist_node a{}, b{}, c{};
  dlist_pushfront(&list, &a);
  dlist_pushfront(&list, &b);
  EXPECT_EQ(list.first, &b);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.prev, &b);
  EXPECT_EQ(list.count, 2);
  dlist_remove(&list, &b);
  EXPECT_EQ(list.first, &a);
  EXPECT_EQ(a.prev, nullptr);
  EXPECT_EQ(list.count, 1);
  dlist_pushfront(&list, &b);
  dlist_pushfront(&list, &c);  // c b a
  // Removing a middle node has to join both neighbours, c to a and a back to c.
  dlist_remove(&list, &b);     // from the middle
  EXPECT_EQ(c.next, &a);
  EXPECT_EQ(a.prev, &c);
}

TEST_F(ContainersTest, ErrorStatusKeepsTheFirstError) {
  errstat e;
  errstat_init(&e, sys);
  EXPECT_STREQ(e.source, "?");
  // Code 0 means no error, so the state stays clear and a later error can still be recorded.
  errstat_setcode(&e, "a.c", 1, 0);
  EXPECT_EQ(e.state, 0);
  errstat_set(&e, "a.c", 10);
  errstat_setcode(&e, "b.c", 20, 7);
  errstat_syntax(&e, "c.c", 30, 4, 2, "bad");
  // Both later reports are dropped: state, source and line still describe the first one.
  EXPECT_EQ(e.state, 1);
  EXPECT_STREQ(e.source, "a.c");
  EXPECT_EQ(e.sourceline, 10);
  errstat_free(&e);

  errstat_init(&e, sys);
  testing::internal::CaptureStderr();
  errstat_syntax(&e, "p.c", 5, 12, 3, "unexpected ';'");
  // The first number is the line in the reporting source, the pair after it the line and column in
  // the parsed text.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "p.c:5: Syntax error 12:3: unexpected ';'\n");
  EXPECT_EQ(e.state, -1);
  EXPECT_EQ(e.line, 12);
  EXPECT_EQ(e.column, 3);
  EXPECT_STREQ(e.message, "unexpected ';'");
  errstat_free(&e);
}

TEST_F(ContainersTest, InternTableGrowsAndKeepsEntries) {
  intern *t = intern_create(sys, 1);  // 2 buckets, rehashed at 20 entries
  ASSERT_NE(t, nullptr);
  errstat e;
  errstat_init(&e, sys);
  std::vector<int64_t> ids;
  for (int k = 0; k < 500; ++k) {
    ids.push_back(intern_intern(t, ("name" + std::to_string(k)).c_str(), &e));
    *intern_value(t, ids.back()) = k;
  }
  EXPECT_EQ(e.state, 0);
  EXPECT_EQ(t->count, 500);
  // The first rehash comes at ten entries a bucket. At that load 32 buckets hold 320, so 500
  // entries need 64, which is 2^6.
  EXPECT_GE(t->bits, 6);
  for (int k = 0; k < 500; ++k) {
    std::string name = "name" + std::to_string(k);
    // Ids are handed to callers and must survive the rehashes; interning a known name returns its
    // old id and adds no entry.
    EXPECT_EQ(intern_intern(t, name.c_str(), &e), ids[k]);
    EXPECT_EQ(intern_lookup(t, name.c_str()), ids[k]);
    EXPECT_EQ(intern_text(t, ids[k]), name);
    EXPECT_EQ(*intern_value(t, ids[k]), k);
  }
  EXPECT_EQ(t->count, 500);
  EXPECT_EQ(intern_lookup(t, "absent"), -1);
  // A lookup never inserts, and the empty string is an ordinary name, absent until it is interned.
  EXPECT_EQ(intern_lookup(t, ""), -1);
  EXPECT_GE(intern_intern(t, "", &e), 0);
  intern_destroy(&t);
  EXPECT_EQ(t, nullptr);

  bitset *bs = bitset_create(sys, 64);
  ASSERT_NE(bs, nullptr);
  EXPECT_EQ(bs->nwords, 3);
  bitset_destroy(&bs);
}

TEST(PathUtils, SortedTableSearch) {
  const char *abc[] = {"a", "b", "c"};
  EXPECT_EQ(strtab_find(3, abc, "a"), 0);
  EXPECT_EQ(strtab_find(3, abc, "b"), 1);
  EXPECT_EQ(strtab_find(3, abc, "c"), 2);
  EXPECT_EQ(strtab_find(3, abc, "bb"), -1);
  EXPECT_EQ(strtab_find(3, abc, "0"), -1);
  const char *one[] = {"x"};
  EXPECT_EQ(strtab_find(1, one, "x"), 0);
  EXPECT_EQ(strtab_find(1, one, "y"), -1);
  std::vector<std::string> many;
  // Adding 1000 gives the numbers equal width, so text order matches numeric order. Plain numbers
  // would put "k10" before "k2" and break the sorted table.
  for (int k = 0; k < 100; ++k) many.push_back("k" + std::to_string(1000 + k));
  // The pointers are taken only once the vector is complete, since growing it would move the
  // strings.
  std::vector<const char *> ptrs;
  for (auto &m : many) ptrs.push_back(m.c_str());
  for (int k = 0; k < 100; ++k) EXPECT_EQ(strtab_find(100, ptrs.data(), ptrs[k]), k);
}

TEST(PathUtils, FileNameParts) {
  // dot is the last dot after the last slash, or the length if there is none. In
  // "dir.d/model.mps.gz" the base is 6 and the dot 15; in "dir.d/model" the directory's dot is
  // ignored, so dot is 11.
  struct Case {
    const char *name;
    int64_t maxlen, dot, length, base;
  } cases[] = {
      {"dir.d/model.mps.gz", 100, 15, 18, 6},
      {"dir.d/model", 100, 11, 11, 6},
      {"a/b.c/d", 100, 7, 7, 6},
      {".hidden", 100, 0, 7, 0},
      {"x.lp", 2, 1, 2, 0},  // the maximum length cuts
  };
  for (const Case &c : cases) {
    int64_t dot, length, base;
    fname_splitext(c.name, c.maxlen, &dot, &length);
    EXPECT_EQ(dot, c.dot) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    fname_parts(c.name, c.maxlen, &base, &dot, &length);
    EXPECT_EQ(base, c.base) << c.name;
  }
}

TEST(PathUtils, ReadLineStripsLineEnds) {
  FILE *f = tmpfile();
  std::fputs("x=1\r\nsecond\n\nlast", f);
  std::rewind(f);
  char buf[64];
  struct Step {
    const char *text;
    int64_t len;
  } steps[] = {{"x=1", 3}, {"second", 6}, {"", 0}, {"last", 4}, {"", 0}};
  for (const Step &s : steps) {
    EXPECT_EQ(file_readline(buf, sizeof buf, f), s.len);
    EXPECT_STREQ(buf, s.text);
  }
  std::fclose(f);
}

TEST(PathUtils, PagerPromptsOnlyReadWhenCalled) {
  FILE *in = tmpfile();
  FILE *out = tmpfile();
  std::fputs("lx", in);
  std::rewind(in);
  EXPECT_EQ(miscutl_waitmoreio(in, out, "f.c", 12), 'l');
  EXPECT_EQ(miscutl_waitmoreio(in, out, "f.c", 13), 'x');
  // A stream just written must be repositioned before it can be read.
  std::rewind(out);
  char text[200] = {};
  EXPECT_GT(std::fread(text, 1, sizeof text - 1, out), 0u);
  EXPECT_STREQ(text, "--- MORE --- f.c:12\n--- MORE --- f.c:12\n--- MORE --- f.c:13\n");
  std::fclose(in);
  std::fclose(out);
  // A 'q' ends the process with status 1, so the call runs in a child process.
  EXPECT_EXIT(
      {
        FILE *q = tmpfile();
        std::fputs("q", q);
        std::rewind(q);
        miscutl_waitkeyio(q, stdout, "f.c", 1);
      },
      testing::ExitedWithCode(1), "");
}

TEST(PathUtils, PathsJoinSplitAndNormalize) {
  struct Join {
    const char *dir, *path, *result;
  } joins[] = {{"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"a", "/b", "a/b"}};
  for (const Join &j : joins) {
    char buf[64];
    // The path buffer is also the output, so it must have room for the directory and a slash as
    // well.
    std::strcpy(buf, j.path);
    path_join(j.dir, buf);
    EXPECT_STREQ(buf, j.result);
  }
  char d[64], f[64];
  path_split("x/y/z.txt", d, f);
  EXPECT_STREQ(d, "x/y/");
  EXPECT_STREQ(f, "z.txt");
  path_split("plain", d, nullptr);
  EXPECT_STREQ(d, "");

  struct Ext {
    const char *path, *ext, *result;
  } exts[] = {{"d.x/m.mps", "lp", "d.x/m.lp"}, {"d.x/m", "lp", "d.x/m.lp"}, {"m.a.b", "c", "m.a.c"}};
  // Only the last extension of the file name is replaced; without one it is appended, and a dot in
  // the directory does not count.
  for (const Ext &e : exts) {
    char buf[64];
    std::strcpy(buf, e.path);
    path_replaceext(buf, e.ext);
    EXPECT_STREQ(buf, e.result);
  }

  struct Norm {
    const char *in, *out;
  } norms[] = {{"/a/./b//c/../d/", "/a/b/d"}, {"/..", "/"}, {"a/../../b", "../b"},
               {"../..", "../.."}, {"./", "."}, {"/", "/"}};
  // The work is purely textual. ".." cannot climb above the root, but in a relative path the ones
  // that find nothing to cancel are kept, so "a/../../b" becomes "../b".
  for (const Norm &n : norms) {
    char buf[64];
    std::strcpy(buf, n.in);
    path_normalize(buf);
    EXPECT_STREQ(buf, n.out) << n.in;
  }

  char abs[4096];
  ASSERT_NE(path_absolute("/x/y/../z", abs, sizeof abs), nullptr);
  EXPECT_STREQ(abs, "/x/z");
  EXPECT_EQ(path_absolute("/long/path", abs, 5), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_NE(path_absolute("./q", abs, sizeof abs), nullptr);
  // With the root as working directory the slash is already there, and adding another would expect
  // "//q".
  EXPECT_EQ(std::string(abs), std::string(cwd) + (std::string(cwd) == "/" ? "q" : "/q"));
}

TEST(PathUtils, OptionValues) {
  double d = 0;
  int32_t i = 0;
  // Room for the three characters allowed below plus the terminator.
  char s[4];
  EXPECT_EQ(opt_getdouble("=", "tol=1e-3", &d), 1);
  EXPECT_EQ(d, 1e-3);
  EXPECT_EQ(opt_getdouble("=", "tol=1e-3x", &d), 0);
  EXPECT_EQ(opt_getdouble("=", "tol", &d), 0);
  // Either character of ":=" separates name from value. A blank may end the number, while a letter
  // stuck to it, as in "1e-3x", is refused.
  EXPECT_EQ(opt_getint(":=", "n:42 rest", &i), 1);
  EXPECT_EQ(i, 42);
  // Too large for 32 bits, so it is refused, not cut down.
  EXPECT_EQ(opt_getint("=", "n=99999999999", &i), 0);
  EXPECT_EQ(opt_getstring("=", "name=abcdef", 3, s), 1);
  EXPECT_STREQ(s, "abc");
  int32_t flag;
  double tols[3];
  misc_defaulttols(&flag, tols);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(tols[2], 0.01);
}

TEST(PathUtils, InterruptCountingOnlyWhenInstalled) {
  sigint_handlerfn before = sigint_set(0, SIG_DFL);
  sigint_install();
  // raise returns only after the handler has run, so the count can be read without waiting.
  std::raise(SIGINT);
  std::raise(SIGINT);
  EXPECT_EQ(sigint_count(), 2);
  // With a first argument of 1 the call returns null and changes nothing: the next call still
  // finds sigint_handler in place, and puts back the handler saved at the start.
  EXPECT_EQ(sigint_set(1, SIG_DFL), nullptr);
  EXPECT_EQ(sigint_set(0, before), &sigint_handler);
}

}  // namespace containers_test_cpp
