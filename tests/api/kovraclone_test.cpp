// Whole conic tasks: built through every put form, read back through every
// getter, cloned and changed.
#include <gtest/gtest.h>

#include <string>

#include "api/kovra.h"
#include "conictask.h"

namespace kovraclone_test {

class Whole : public conictask::TaskFixture {};

TEST_F(Whole, AConicTaskReadsBack) {
  conictask::build(task);
  std::string s = conictask::snapshot(task);
  EXPECT_EQ(s.find("failed"), std::string::npos) << s;
  const char *expected[] = {
      // barC_0 = 2 M0 + 3 M1 merged by position, barC_1 = 2 M2; barA_10 was put
      // twice and its latest entry counts.
      "barc triplets 5\n i: 0 0 0 0 0\n j: 0 0 0 1 1\n k: 0 1 1 2 1\n l: 0 0 1 0 1\n"
      " v: 2 2.5 4 -2 8\n",
      "bara positions: 2 1\n entry 2 at 1,0\n  sub: 0 1\n  w: 2 3\n",
      "bara triplets 5\n i: 1 1 1 0 0\n",
      // F, g and barF.
      "ftrip i: 0 0 3 5\nftrip j: 2 0 1 2\nftrip v: 1.5 -2 7 -1\n",
      "g: 0 0.25 0 0 -3 0\n",
      "afe 1 fnz 0\n fj:\n fv:\n barvar: 1 0\n ptr: 0 1\n cnt: 1 2\n mat: 2 0 1\n w: 3 2 3\n",
      "barf a: 1 1 1 4 4 4 1 1\nbarf j: 0 0 0 0 0 0 1 1\n",
      "barf v: 2 2.5 4 2 1 4 -3 12\n",
      // One domain of every type.
      "domain 0 type 0 n 2\ndomain 1 type 1 n 1\ndomain 2 type 2 n 1\ndomain 3 type 3 n 1\n"
      "domain 4 type 4 n 3\ndomain 5 type 5 n 3\ndomain 6 type 6 n 3\ndomain 7 type 7 n 3\n"
      "domain 8 type 8 n 3 alpha: 2 6\n\ndomain 9 type 9 n 3 alpha: 2 6\n\n"
      "domain 10 type 10 n 3\ndomain 11 type 11 n 3\ndomain 12 type 12 n 3\n",
      // ACCs and the views over their nine rows.
      "accs d: 4 12 2 0\naccs a: 0 1 1 3 4 5 5 4 2\naccs b: 0.5 0 -1 0 0 0 0 0 0\n"
      "acc g: 0 0.25 0.25 0 -3 0 0 -3 0\n",
      "accf r: 0 0 3 5 6\naccf c: 2 0 1 2 2\naccf v: 1.5 -2 7 -1 -1\n",
      "accbarf r: 1 1 1 1 1 2 2 2 2 2 4 4 4 7 7 7\n",
      "accbarf v: 2 2.5 4 -3 12 2 2.5 4 -3 12 2 1 4 2 1 4\n",
      // DJCs: 0 empty, 1 defined.
      "djc 0\n d:\n a:\n b:\n terms:\ndjc 1\n d: 2 3 1\n a: 0 0 3\n b: 1 -1 0\n terms: 1 2\n",
      "djcs n: 0 2\n",
      "domain name qcone\n",
      "acc name psd\n",
      "djc name empty\n",
  };
  for (const char *piece : expected) EXPECT_NE(s.find(piece), std::string::npos) << piece;
}

}  // namespace kovraclone_test
