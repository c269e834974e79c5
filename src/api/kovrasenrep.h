// The sensitivity report: the items named by a sensitivity file (or every
// item), their ranges and shadow prices from the sensitivity analyses, and
// the three tables of the report on a stream or in a result file. The
// exported KVR_sensitivityreport is declared in kovra.h.
//
// A sensitivity file has sections "BOUNDS CONSTRAINTS", "BOUNDS
// VARIABLES" and "OBJECTIVE VARIABLES" starting in column 1; their body
// lines start with a blank and hold a mark (L, U, LU or UL; optional in the
// objective section) and items: indexes, quoted names and ranges first-last.
// "*" starts a comment.
#ifndef KOVRA_API_KOVRASENREP_H
#define KOVRA_API_KOVRASENREP_H

#include <cstdint>
#include <vector>

#include <kovra.h>

struct kvrtaskt;

// The listed items: bound items (index, mark 0 lower, 1 upper, 2 fixed) and
// objective variables.
struct kovrasenrep_items {
  std::vector<int32_t> subi, marki, subj, markj, obj;
};

// Parses a sensitivity file's text of n bytes (NUL-terminated, carriage returns
// already blanks) into items. The first error ends parsing, reported, with
// the items read so far kept.
KVRrescode_enum kovrasenrep_parse(kvrtaskt *task, const char *text, size_t n,
                                  kovrasenrep_items *items);

#endif  // KOVRA_API_KOVRASENREP_H
