// Domains: the dimension rules of every type, power-cone weights, capacity
// growth and the parameter lists of the writers.
#include "api/kovradomain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "conictask.h"

namespace kovradomain_test {

// Appends domains of each kind to a task and checks which dimensions and weights are accepted,
// what is stored and how the capacity grows. Accepted domains are numbered in order of appending
// and a refused append takes no number, so the tests can predict every index. Type, dimension and
// weights are read back one domain at a time through the KVR getters, and for all domains at once
// through the kovradomain parameter lists. Those lists are packed: a domain's type decides how
// many entries it has in them.
class Domain : public conictask::TaskFixture {};

using AppendN = KVRrescode_enum (*)(kvrtask_t, int64_t, int64_t *);

TEST_F(Domain, DimensionsFollowTheRulesOfEachType) {
  // For the svec cone n must be a triangular number d(d + 1)/2: 1, 6 and 10 belong to d = 1, 3 and
  // 4, while 4 falls between 3 and 6. An n of 0 gets the plain dimension error, not the PSD one.
  // The cases share one task, so their order decides the indices.
  struct Case {
    AppendN append;
    int32_t type;
    int64_t n;
    KVRrescode_enum code;
  } cases[] = {
      {KVR_appendrdomain, KVR_DOMAIN_R, 0, KVR_RES_OK},
      {KVR_appendrdomain, KVR_DOMAIN_R, -1, KVR_RES_ERR_DOMAIN_DIMENSION},
      {KVR_appendrzerodomain, KVR_DOMAIN_RZERO, 4, KVR_RES_OK},
      {KVR_appendrplusdomain, KVR_DOMAIN_RPLUS, 1, KVR_RES_OK},
      {KVR_appendrminusdomain, KVR_DOMAIN_RMINUS, 2, KVR_RES_OK},
      {KVR_appendquadraticconedomain, KVR_DOMAIN_QUADRATIC_CONE, 0, KVR_RES_ERR_DOMAIN_DIMENSION},
      {KVR_appendquadraticconedomain, KVR_DOMAIN_QUADRATIC_CONE, 1, KVR_RES_OK},
      {KVR_appendrquadraticconedomain, KVR_DOMAIN_RQUADRATIC_CONE, 3, KVR_RES_OK},
      // Two heads, or a mean over one member and the bounded one, at the least.
      {KVR_appendrquadraticconedomain, KVR_DOMAIN_RQUADRATIC_CONE, 1, KVR_RES_ERR_DOMAIN_DIMENSION},
      {KVR_appendrquadraticconedomain, KVR_DOMAIN_RQUADRATIC_CONE, 2, KVR_RES_OK},
      {KVR_appendprimalgeomeanconedomain, KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE, 1,
       KVR_RES_ERR_DOMAIN_DIMENSION},
      {KVR_appenddualgeomeanconedomain, KVR_DOMAIN_DUAL_GEO_MEAN_CONE, 1,
       KVR_RES_ERR_DOMAIN_DIMENSION},
      {KVR_appendprimalgeomeanconedomain, KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE, 2, KVR_RES_OK},
      {KVR_appendprimalgeomeanconedomain, KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE, 0,
       KVR_RES_ERR_DOMAIN_DIMENSION},
      {KVR_appenddualgeomeanconedomain, KVR_DOMAIN_DUAL_GEO_MEAN_CONE, 5, KVR_RES_OK},
      {KVR_appendsvecpsdconedomain, KVR_DOMAIN_SVEC_PSD_CONE, 1, KVR_RES_OK},
      {KVR_appendsvecpsdconedomain, KVR_DOMAIN_SVEC_PSD_CONE, 6, KVR_RES_OK},
      {KVR_appendsvecpsdconedomain, KVR_DOMAIN_SVEC_PSD_CONE, 10, KVR_RES_OK},
      {KVR_appendsvecpsdconedomain, KVR_DOMAIN_SVEC_PSD_CONE, 4, KVR_RES_ERR_DOMAIN_DIMENSION_PSD},
      {KVR_appendsvecpsdconedomain, KVR_DOMAIN_SVEC_PSD_CONE, 0, KVR_RES_ERR_DOMAIN_DIMENSION},
  };
  // The number of domains accepted so far, which is also the index the next accepted one must get.
  int64_t expected = 0;
  for (const Case &c : cases) {
    // The -1 in idx shows whether a refused append wrote to it; it must not.
    int64_t idx = -1, num = 0, n = -1;
    int32_t type = -1;
    EXPECT_EQ(c.append(task, c.n, &idx), c.code) << c.type << ' ' << c.n;
    KVR_getnumdomain(task, &num);
    if (c.code != KVR_RES_OK) {
      EXPECT_EQ(idx, -1);
      EXPECT_EQ(num, expected);
      continue;
    }
    EXPECT_EQ(idx, expected++);
    ASSERT_EQ(KVR_getdomaintype(task, idx, &type), KVR_RES_OK);
    ASSERT_EQ(KVR_getdomainn(task, idx, &n), KVR_RES_OK);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(n, c.n);
  }
  EXPECT_TRUE(rep.said("should be at least 1"));
  EXPECT_TRUE(rep.said("should be at least 2"));

  // The exponential cones have dimension 3.
  int64_t idx = 0, n = 0;
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &idx), KVR_RES_OK);
  ASSERT_EQ(KVR_appenddualexpconedomain(task, nullptr), KVR_RES_OK);
  // The dual cone was appended with a null index pointer, so its index is derived: it directly
  // follows the primal one. That makes idx + 2 the first index out of range.
  KVR_getdomainn(task, idx + 1, &n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(KVR_getdomainn(task, idx + 2, &n), KVR_RES_ERR_DOMAIN_INVALID_INDEX);
  // The index is refused before the null output pointer matters.
  EXPECT_EQ(KVR_getdomaintype(task, -1, nullptr), KVR_RES_ERR_DOMAIN_INVALID_INDEX);
}

TEST_F(Domain, PowerConesKeepTheirWeights) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The good weights add up to 8, not 1; normalised they would read back as 0.25 and 0.75. In the
  // other two arrays the entry at position 1 is the one refused.
  const double good[] = {2.0, 6.0}, zero[] = {1.0, 0.0}, bad[] = {0.3, nan};
  // With nleft equal to the dimension 3, no member is left over on the other side.
  EXPECT_EQ(KVR_appendprimalpowerconedomain(task, 3, 3, good, nullptr),
            KVR_RES_ERR_DOMAIN_POWER_NLEFT);
  // A weight of exactly 0 is refused as well, so weights must be strictly positive.
  EXPECT_EQ(KVR_appendprimalpowerconedomain(task, 3, 2, zero, nullptr),
            KVR_RES_ERR_DOMAIN_POWER_NEGATIVE_ALPHA);
  EXPECT_TRUE(rep.said("alpha in position 1"));
  // NaN compares false with every number, so a plain sign test would not catch it; it has a code
  // of its own.
  EXPECT_EQ(KVR_appenddualpowerconedomain(task, 3, 2, bad, nullptr),
            KVR_RES_ERR_DOMAIN_POWER_INVALID_ALPHA);
  // Here nleft 1 also exceeds n, but the dimension error comes first.
  EXPECT_EQ(KVR_appenddualpowerconedomain(task, 0, 1, good, nullptr),
            KVR_RES_ERR_DOMAIN_DIMENSION);
  int64_t q = -1, p = -1, n = 0, nleft = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &q), KVR_RES_OK);
  ASSERT_EQ(KVR_appenddualpowerconedomain(task, 5, 2, good, &p), KVR_RES_OK);
  // Index 0 shows that none of the four refused appends above left a domain behind.
  EXPECT_EQ(q, 0);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(KVR_getpowerdomaininfo(task, q, &n, &nleft), KVR_RES_ERR_NOT_POWER_DOMAIN);
  ASSERT_EQ(KVR_getpowerdomaininfo(task, p, &n, &nleft), KVR_RES_OK);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(nleft, 2);
  double alpha[2] = {};
  ASSERT_EQ(KVR_getpowerdomainalpha(task, p, alpha), KVR_RES_OK);
  EXPECT_EQ(alpha[0], 2.0);  // as given, not normalised
  EXPECT_EQ(alpha[1], 6.0);

  // The writers' parameter lists: n per domain, (n, nleft) and the weights
  // for power cones, nothing for the exponential cones.
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, nullptr), KVR_RES_OK);
  int64_t a = -1, b = -1, c = -1;
  kovradomain_getparamsizes(task, &a, &b, &c);
  EXPECT_EQ(a, 0);
  // One entry for the quadratic cone, two for the power cone and none for the exponential cone;
  // the next count is the power cone's two weights.
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 2);
  std::vector<int32_t> types(3);
  std::vector<int64_t> ints(3);
  std::vector<double> alphas(2);
  kovradomain_getparams(task, types.data(), ints.data(), alphas.data());
  EXPECT_EQ(types, (std::vector<int32_t>{KVR_DOMAIN_QUADRATIC_CONE, KVR_DOMAIN_DUAL_POWER_CONE,
                                         KVR_DOMAIN_PRIMAL_EXP_CONE}));
  // The 3 is the quadratic cone's n; 5 and 2 are the power cone's n and nleft. The list has no
  // separators, so a reader has to walk it together with the types.
  EXPECT_EQ(ints, (std::vector<int64_t>{3, 5, 2}));
  EXPECT_EQ(alphas, (std::vector<double>{2.0, 6.0}));
}

TEST_F(Domain, CapacityDoublesAndNeverShrinks) {
  std::vector<int64_t> caps;
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(KVR_appendrplusdomain(task, 1, nullptr), KVR_RES_OK);
    caps.push_back(kovradomain_getmaxnumdomain(task));
  }
  // Growth happens only when the store is full: the third append goes from 2 to 4, the fourth
  // still fits and the fifth goes to 8.
  EXPECT_EQ(caps, (std::vector<int64_t>{1, 2, 4, 4, 8}));
  // Refused although 6 would hold the five domains, because the capacity is already 8.
  EXPECT_EQ(KVR_putmaxnumdomain(task, 6), KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL);
  // Named before the capacity is raised from 8 to 20, so reading it back shows that names survive
  // the growth.
  ASSERT_EQ(KVR_putdomainname(task, 3, "d3"), KVR_RES_OK);
  ASSERT_EQ(KVR_putmaxnumdomain(task, 20), KVR_RES_OK);
  char name[8];
  ASSERT_EQ(KVR_getdomainname(task, 3, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "d3");
}

}  // namespace kovradomain_test
