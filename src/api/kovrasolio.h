// Solution files in binary form: the binary solution file, the solver-result
// archive and the JSON solution document, chosen by the file name.
// KVR_readsolutionfile and KVR_writesolutionfile are declared in kovra.h.
#ifndef KOVRA_API_KOVRASOLIO_H
#define KOVRA_API_KOVRASOLIO_H

#include <cstdint>

// The format (KVR_SOL_FORMAT_B, _TASK or _JSON_TASK) and the compression
// (KVR_COMPRESS_NONE, _GZIP or _ZSTD) of a solution file from its name: a
// last extension (from the last '.' anywhere in the name) of ".gz" or ".zst"
// gives the compression, and the extension before it, ".task" or ".jtask",
// the format; any other name is a binary solution file.
void kovrasolio_formatfromname(const char *name, int32_t *format, int32_t *compress);

#endif  // KOVRA_API_KOVRASOLIO_H
