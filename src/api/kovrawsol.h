// Human-readable result files of a task: the text solution file of one
// solution (header lines and fixed-layout tables of constraints, affine conic
// constraints, variables and matrix variables) and the statistics file (one
// comma-separated line per information item). KVR_writesolution and
// KVR_writestat are declared in kovra.h.
#ifndef KOVRA_API_KOVRAWSOL_H
#define KOVRA_API_KOVRAWSOL_H

#include <cstdint>
#include <string>
#include <string_view>

#include <kovra.h>

struct kvrtaskt;

// A solution filter as read from its parameter: off, or a value that is
// absolute or relative to the item's bound.
struct kovrawsol_filter {
  bool on;
  bool relative;
  double value;
};

// Reads a filter string; upper selects the sign of a relative filter ('-',
// else '+'). An empty text is no filter; a text that is no number reports
// KVR_RES_WRN_SOL_FILTER, leaves the filter off and answers the report's code.
KVRrescode_enum kovrawsol_readfilter(kvrtaskt *task, const char *text, bool upper,
                                     kovrawsol_filter *filter);
// Whether an item with the given activity and bounds passes a pair of filters.
bool kovrawsol_passes(const kovrawsol_filter &low, const kovrawsol_filter &upr, int32_t bk,
                      double lower, double upper, double activity);

// A field of the statistics file: as it is, or in double quotes (a quote
// doubled) when it holds a comma, a quote or a line end.
std::string kovrawsol_csvfield(std::string_view text);

#endif  // KOVRA_API_KOVRAWSOL_H
