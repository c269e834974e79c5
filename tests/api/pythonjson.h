// Whether documents load with Python's json module, the reference reader of
// the JSON tests; without python3 the check is skipped with a message.
#ifndef KOVRA_TESTS_API_PYTHONJSON_H
#define KOVRA_TESTS_API_PYTHONJSON_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pythonjson {

inline void expectloads(const std::vector<std::string> &files) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
    std::printf("python3 is missing: %zu documents not checked with its json module\n",
                files.size());
    return;
  }
  std::string cmd =
      "python3 -c 'import json, sys\n"
      "for n in sys.argv[1:]:\n"
      "    json.load(open(n, encoding=\"utf-8\"))'";
  for (const std::string &f : files) cmd += " '" + f + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace pythonjson

#endif  // KOVRA_TESTS_API_PYTHONJSON_H
