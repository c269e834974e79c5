#include "optimize/conic/conicblk.h"

#include <gtest/gtest.h>

#include "conicfix.h"
#include "optimize/conic/conicnorm.h"

namespace conicblk_test {

using namespace conicfix;

// Owns a layout for the length of a test.
struct Blocks : conic_coneblocks {
  prtest::Env &env;
  explicit Blocks(prtest::Env &e) : conic_coneblocks{}, env(e) {}
  ~Blocks() { conic_freeconeblocks(env.sys, env.menv, this); }
};

std::vector<int32_t> vec(const int32_t *p, int64_t n) { return std::vector<int32_t>(p, p + n); }

TEST(ConicBlk, NoCones) {
  prtest::Env env;
  Problem p;
  p.var(lower(0));
  p.var(box(1, 2));
  p.var(fixed(3));
  p.var(upper(4));
  p.cons = {fixed(1), freebound(), fixed(2)};
  p.bardims = {3, 2};
  Ref ref(p.make(env));
  bitvec_setbit(ref->barvarbits, 0);
  Blocks b(env);
  ASSERT_EQ(conic_setupconeblocks(ref, &b), 0);
  EXPECT_EQ(b.numcone, 0);
  EXPECT_EQ(vec(b.kindnum, 7), std::vector<int32_t>(7, 0));
  EXPECT_EQ(b.conemap, nullptr);
  EXPECT_EQ(b.conebeg, nullptr);
  EXPECT_EQ(b.conepos, nullptr);
  EXPECT_EQ(b.numlin1, 2);
  EXPECT_EQ(b.numlin2, 1);
  EXPECT_EQ(b.numcol, 3);
  EXPECT_EQ(b.numrow, 2);
  EXPECT_EQ(vec(b.rowmap, 3), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(vec(b.linmap, 4), (std::vector<int32_t>{0, 2, 4, 1}));
  // The replaced semidefinite variable gets the record's count and no dimension.
  EXPECT_EQ(b.numbar, 1);
  EXPECT_EQ(vec(b.barmap, 2), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(vec(b.bardim, 1), (std::vector<int32_t>{2}));
}

// Two quadratic cones share their head variable: the first claims it, the
// second member gets a slack and an equality row.
TEST(ConicBlk, SharedHeadVariable) {
  prtest::Env env;
  Problem p;
  p.var(lower(0));
  for (int j = 1; j < 4; ++j) p.var(freebound());
  p.cons = {fixed(0)};
  const int64_t t = p.unit(0);
  p.cone(CONE_QUAD, {t, p.unit(1), p.row({{2, 2.0}}, 1)});
  p.cone(CONE_QUAD, {t, p.unit(3), p.constant(0)});
  Ref ref(p.make(env));
  Blocks b(env);
  ASSERT_EQ(conic_setupconeblocks(ref, &b), 0);
  EXPECT_EQ(b.numcone, 2);
  EXPECT_EQ(b.kindnum[1], 2);
  // Cone 0 has one bounded member (t), cone 1 a slack head and a constant: cone 0
  // is not all unbounded, cone 1 is not either (the constant is not unbounded).
  EXPECT_EQ(b.kindrownum[1], 0);
  EXPECT_EQ(vec(b.conemap, 2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(vec(b.conebeg, 3), (std::vector<int32_t>{0, 3, 6}));
  EXPECT_EQ(b.numrowmem, 1);
  EXPECT_EQ(b.numrow, 2);
  EXPECT_EQ(b.numcol, 6);
  EXPECT_EQ(vec(b.rowmemmap, 6), (std::vector<int32_t>{6, 6, 6, 0, 6, 6}));
  EXPECT_EQ(vec(b.conepos, 4), (std::vector<int32_t>{0, 1, 2, 4}));
  EXPECT_EQ(b.memscale[2], 2.0);
  EXPECT_EQ(b.memshift[2], 1.0);
  EXPECT_EQ(vec(b.conelo, 4), (std::vector<int32_t>{1, 0, 0, 0}));
  EXPECT_EQ(vec(b.conefix, 4), (std::vector<int32_t>{0, 0, 0, 1}));
  EXPECT_EQ(vec(b.linmap, 4), (std::vector<int32_t>{4, 4, 4, 4}));

  // The second cone's count of unbounded members rises by the claimed head.
  uint32_t bits[1];
  int32_t counts[2];
  conic_markconevars(ref, bits, counts);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 2);
}

// Within a kind: blocks whose members are all unbounded first, each group by
// dimension, equal dimensions in cone order.
TEST(ConicBlk, BlockOrder) {
  prtest::Env env;
  Problem p;
  auto freecone = [&](int n) {
    std::vector<int64_t> m;
    for (int i = 0; i < n; ++i) m.push_back(p.unit(p.var(freebound())));
    return p.cone(CONE_QUAD, m);
  };
  auto boundedcone = [&](int n) {
    std::vector<int64_t> m{p.unit(p.var(lower(0)))};
    for (int i = 1; i < n; ++i) m.push_back(p.unit(p.var(freebound())));
    return p.cone(CONE_QUAD, m);
  };
  boundedcone(3);  // 0
  freecone(4);     // 1
  boundedcone(2);  // 2
  freecone(3);     // 3
  freecone(4);     // 4
  p.cone(CONE_RQUAD, {p.unit(p.var(lower(0))), p.unit(p.var(lower(0))), p.unit(p.var(freebound()))});
  Ref ref(p.make(env));
  Blocks b(env);
  ASSERT_EQ(conic_setupconeblocks(ref, &b), 0);
  EXPECT_EQ(vec(b.kindnum, 7), (std::vector<int32_t>{0, 5, 1, 0, 0, 0, 0}));
  EXPECT_EQ(vec(b.kindrownum, 7), (std::vector<int32_t>{0, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vec(b.conemap, 6), (std::vector<int32_t>{4, 1, 3, 0, 2, 5}));
  EXPECT_EQ(vec(b.conebeg, 7), (std::vector<int32_t>{0, 3, 7, 11, 13, 16, 19}));
  EXPECT_EQ(vec(b.conelo, 12), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0}));
  EXPECT_EQ(b.numcol, 19);
  EXPECT_EQ(b.numrow, 0);
}

// A power cone (x0 >= 0, x1 free, a row of two unfixed variables): one slack
// at member 2 and one listed member, bounded below.
TEST(ConicBlk, PowerBlock) {
  prtest::Env env;
  Problem p;
  p.var(lower(0));
  p.var(freebound());
  p.var(lower(0));    // x2 and x3 only in the row: linear, one-sided
  p.var(lower(0));
  p.var(box(-1, 1));  // linear, ranged
  p.cone(CONE_PPOW, {p.unit(0), p.unit(1), p.row({{2, 1.0}, {3, 1.0}})}, {0.3, 0.7});
  Ref ref(p.make(env));
  Blocks b(env);
  ASSERT_EQ(conic_setupconeblocks(ref, &b), 0);
  EXPECT_EQ(b.kindnum[4], 1);
  EXPECT_EQ(b.numrowmem, 1);
  EXPECT_EQ(vec(b.rowmemmap, 3), (std::vector<int32_t>{3, 3, 0}));
  EXPECT_EQ(vec(b.conelistbeg, 1), (std::vector<int32_t>{0}));
  EXPECT_EQ(b.conelist[0], 3);  // three linear variables before the slots
  EXPECT_EQ(b.conelo[0], 1);
  EXPECT_EQ(b.coneup[0] + b.conebox[0] + b.conefix[0], 0);
  EXPECT_EQ(b.conepar[0], 0.3);
  ASSERT_NE(b.coneparrec[0], nullptr);
  EXPECT_EQ(b.coneparrec[0]->npar, 2);
  EXPECT_EQ(b.coneparrec[0]->par, p.cones[0].weights.data());
  EXPECT_EQ(vec(b.linmap, 5), (std::vector<int32_t>{5, 5, 0, 1, 2}));
  EXPECT_EQ(b.numlin1, 2);
  EXPECT_EQ(b.numlin2, 1);
  EXPECT_EQ(vec(b.conebeg, 2), (std::vector<int32_t>{3, 6}));
  EXPECT_EQ(b.numrow, 1);
  EXPECT_EQ(b.numcol, 6);
}

// Exponential block with a constant, a ranged and an upper-bounded member:
// listed constant, ranged, above, as interior-point variables.
TEST(ConicBlk, ExponentialBlock) {
  prtest::Env env;
  Problem p;
  p.var(fixed(2));
  p.var(box(0, 1));
  p.var(lower(0));
  p.cone(CONE_PEXP, {p.row({{2, -1.0}}), p.unit(1), p.row({{0, 1.0}}, 1)});
  Ref ref(p.make(env));
  Blocks b(env);
  ASSERT_EQ(conic_setupconeblocks(ref, &b), 0);
  EXPECT_EQ(vec(b.conelist, 3), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(b.conefix[0], 1);
  EXPECT_EQ(b.conebox[0], 1);
  EXPECT_EQ(b.coneup[0], 1);
  EXPECT_EQ(b.conelo[0], 0);
  EXPECT_EQ(b.memscale[2], -1.0);
  EXPECT_EQ(b.numlin1 + b.numlin2, 0);
}

TEST(ConicBlk, AllocationFailures) {
  Problem p;
  p.var(lower(0));
  p.var(freebound());
  p.var(box(0, 3));
  p.cons = {fixed(0), freebound()};
  p.bardims = {2};
  p.cone(CONE_QUAD, {p.unit(0), p.unit(1), p.row({{1, 1.0}, {2, 1.0}})});
  p.cone(CONE_PPOW, {p.unit(2), p.unit(1), p.constant(1)}, {0.4, 0.6});
  int failures = 0;
  for (int64_t n = 0; n < 100; ++n) {
    prtest::Env env;
    Ref ref(p.make(env));
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    Blocks b(env);
    const int32_t res = conic_setupconeblocks(ref, &b);
    env.sys->memman->maxallocs = -1;
    if (res == 0) {
      EXPECT_EQ(b.numcone, 2);
      break;
    }
    ++failures;
  }
  EXPECT_GT(failures, 15);
}

// A single-variable member whose bounds its block cannot take at its place
// becomes a row member and its variable a linear one: bounded above only, a
// bound after a member without slots, any bound or a constant in an
// infinity-norm block.
TEST(ConicBlk, MembersMadeRowMembers) {
  struct Case {
    const char *name;
    std::function<void(Problem &)> build;
    std::vector<int32_t> rowmemmap, conelo;
    std::vector<int32_t> linear;  // variables that became linear
  };
  const Case cases[] = {
      {"quadratic head bounded above only",
       [](Problem &p) {
         p.var(lower(0));
         p.var(freebound());
         p.cone(CONE_QUAD, {p.row({{0, -1.0}}, 5), p.unit(1)});
       },
       {0, 2}, {0, 0}, {0}},
      {"rotated tail bounded above only",
       [](Problem &p) {
         p.var(upper(1));
         p.var(freebound());
         p.cone(CONE_RQUAD, {p.unit(1), p.unit(1), p.unit(0)});
       },
       {3, 0, 1}, {0, 0}, {0}},
      {"quadratic tail bounded after a row member",
       [](Problem &p) {
         p.var(freebound());
         p.var(lower(0));
         p.var(lower(0));
         p.cone(CONE_QUAD, {p.unit(0), p.row({{1, 1.0}, {0, 1.0}}), p.unit(2)});
       },
       {3, 0, 1}, {0, 0}, {1, 2}},
      {"infinity-norm cone with a bounded head and a constant",
       [](Problem &p) {
         p.var(lower(1));
         p.var(freebound());
         p.cone(CONE_PINF, {p.unit(0), p.unit(1), p.constant(2)});
       },
       {0, 3, 1}, {0, 0}, {0}},
      {"rotated head bounded after a claimed head",
       [](Problem &p) {
         p.var(lower(0));
         p.var(lower(0));
         p.var(freebound());
         p.var(lower(0));
         p.cone(CONE_RQUAD, {p.unit(0), p.unit(3), p.unit(2)});
         p.cone(CONE_RQUAD, {p.unit(0), p.unit(1), p.unit(2)});
       },
       {6, 6, 6, 0, 1, 2}, {2, 0, 0, 0}, {1}},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    prtest::Env env;
    Problem p;
    t.build(p);
    Ref ref(p.make(env));
    Blocks b(env);
    ASSERT_EQ(conic_setupconeblocks(ref, &b), 0);
    const int32_t S = b.numcol - b.numlin1 - b.numlin2;
    EXPECT_EQ(vec(b.rowmemmap, S), t.rowmemmap);
    EXPECT_EQ(vec(b.conelo, 2 * b.numcone), t.conelo);
    for (int32_t j : t.linear) {
      EXPECT_EQ(b.conepos[j], S) << j;
      EXPECT_LT(b.linmap[j], ref->numvar) << j;
    }
    EXPECT_EQ(b.numlin1 + b.numlin2, static_cast<int32_t>(t.linear.size()));
    EXPECT_EQ(b.numrow, b.numrowmem);
  }
}

TEST(ConicBlkDeath, StatesTheReformulationMustNotLeave) {
  prtest::Env env;
  {
    Problem p;
    p.var(freebound());
    p.cone(CONE_ZEROVEC, {p.unit(0)});
    Ref ref(p.make(env));
    Blocks b(env);
    EXPECT_DEATH(conic_setupconeblocks(ref, &b), "ct: 11");
  }
  {
    Problem p;
    p.var(freebound());
    p.var(lower(0));
    Ref ref(p.make(env));
    Blocks b(env);
    EXPECT_DEATH(conic_setupconeblocks(ref, &b), "j: 0 0 0");
  }
  {
    Problem p;
    p.var(freebound());
    p.cons = {box(0, 1)};
    p.cone(CONE_QUAD, {p.unit(0), p.unit(0)});
    Ref ref(p.make(env));
    Blocks b(env);
    EXPECT_DEATH(conic_setupconeblocks(ref, &b), "Assertion failed at src/optimize/conic/conicblk");
  }
}

}  // namespace conicblk_test
