// A small reader of semidefinite problems in the SDPA sparse format, for the
// whole-run tests of the interior point. The file states
//
//   minimize c'x subject to F1 x1 + ... + Fm xm - F0 semidefinite,
//
// whose dual, maximize <F0, Y> subject to <Fi, Y> = ci and Y semidefinite,
// is the interior point's form with objective -F0 and rows Fi: its optimal
// objective is minus the file's optimal value. Diagonal blocks (negative
// sizes) become linear columns with a lower bound of 0.
#ifndef KOVRA_TESTS_HOMO_SDPA_H
#define KOVRA_TESTS_HOMO_SDPA_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace sdpa {

struct Problem {
  int32_t m = 0;                 // constraints
  std::vector<int32_t> blocks;   // sizes as in the file (negative: diagonal)
  std::vector<double> c;         // m
  // (matrix, block, row, column) -> value, lower triangle, all zero-based
  // except the matrix number (0 is F0).
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, double> entries;
};

// Numbers of a line with the punctuation of the format ({, }, (, ), commas) as blanks.
inline std::istringstream numbers(std::string line) {
  for (char &ch : line)
    if (ch == '{' || ch == '}' || ch == '(' || ch == ')' || ch == ',') ch = ' ';
  return std::istringstream(line);
}

// False when the file cannot be read or is cut short.
inline bool read(const std::string &path, Problem *p) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line, all;
  bool header = true;
  while (std::getline(in, line)) {
    if (header && (line.empty() || line[0] == '"' || line[0] == '*')) continue;
    header = false;
    all += line + "\n";
  }
  std::istringstream s = numbers(all);
  int32_t nb = 0;
  if (!(s >> p->m >> nb) || p->m < 0 || nb < 0) return false;
  p->blocks.resize(nb);
  for (int32_t &b : p->blocks)
    if (!(s >> b)) return false;
  p->c.resize(p->m);
  for (double &v : p->c)
    if (!(s >> v)) return false;
  int32_t mat, blk, i, j;
  double v;
  while (s >> mat >> blk >> i >> j >> v) {
    if (mat < 0 || mat > p->m || blk < 1 || blk > nb) return false;
    const int32_t r = std::max(i, j) - 1, col = std::min(i, j) - 1;
    p->entries[{mat, blk - 1, r, col}] += v;
  }
  return true;
}

}  // namespace sdpa

#endif  // KOVRA_TESTS_HOMO_SDPA_H
