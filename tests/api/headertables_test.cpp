// The tables the library builds from its one list of response codes and its
// one table per enumeration agree with the interface header as written: every
// enumeration member of include/kovra.h is in the list of all public constants
// with its value (the language group aside), and the response codes stand in
// the code table and the report members in the header's order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/constnames.h"
#include "api/kovradef.h"
#include "api/rescode.h"

namespace headertables_test {

struct enumblock {
  std::string name;
  std::vector<std::pair<std::string, long>> members;
};

// The enumerations of the header: "typedef enum <name> ... {" to "} <name>;",
// one "  KVR_<member> = <value>," per line.
std::vector<enumblock> headerenums() {
  std::ifstream in(KOVRA_TEST_DATA "/../../include/kovra.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::vector<enumblock> out;
  const std::regex open(R"(typedef enum (\w+) KVR_ENUM_BASE \{)");
  const std::regex member(R"(^\s*(KVR_\w+) = (-?\d+),?\s*$)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), open); it != std::sregex_iterator();
       ++it) {
    enumblock b{(*it)[1].str(), {}};
    const size_t begin = static_cast<size_t>(it->position() + it->length());
    const size_t end = s.find("} " + b.name + ";", begin);
    std::istringstream lines(s.substr(begin, end - begin));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_match(line, m, member)) b.members.emplace_back(m[1], std::stol(m[2]));
    }
    out.push_back(std::move(b));
  }
  return out;
}

TEST(HeaderTables, ResponseCodesStandInTheHeadersOrder) {
  const std::vector<enumblock> enums = headerenums();
  const enumblock *codes = nullptr;
  for (const enumblock &b : enums)
    if (b.name == "KVRrescode_enum") codes = &b;
  ASSERT_NE(codes, nullptr);
  ASSERT_EQ(codes->members.size(), static_cast<size_t>(kovradef_numcodes));
  const kovradef_code *table = kovradef_codetable();
  const rescode_memberinfo *members = rescode_members();
  for (int32_t k = 0; k < kovradef_numcodes; ++k) {
    const auto &[name, value] = codes->members[k];
    SCOPED_TRACE(name);
    EXPECT_EQ(table[k].name, name);
    EXPECT_EQ(table[k].value, value);
    EXPECT_EQ(members[k].code, value);
    const char *bare = constnames_rescodetostr(static_cast<int32_t>(value));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ("KVR_RES_" + std::string(bare), name);
  }
}

TEST(HeaderTables, EveryHeaderConstantIsListedOnceWithItsValue) {
  std::map<std::string, int32_t> listed;
  for (int32_t i = 0; i < constnames_numsymcon; ++i)
    EXPECT_TRUE(listed.emplace(constnames_symconname(i), constnames_symconvalue(i)).second)
        << constnames_symconname(i);
  size_t inheader = 0;
  for (const enumblock &b : headerenums()) {
    if (b.name == "KVRlang_enum") continue;  // not in the list
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(b.members.empty());
    for (const auto &[name, value] : b.members) {
      auto it = listed.find(name);
      ASSERT_NE(it, listed.end()) << name;
      EXPECT_EQ(it->second, value) << name;
      ++inheader;
    }
  }
  EXPECT_EQ(inheader, listed.size());
}

}  // namespace headertables_test
