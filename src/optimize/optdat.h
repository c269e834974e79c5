// LP optimizer data: short texts of bound keys, problem statuses and
// optimizer results, and the one-line bound print used in diagnostics.
#ifndef KOVRA_OPTIMIZE_OPTDAT_H
#define KOVRA_OPTIMIZE_OPTDAT_H

#include <cstdint>

struct sysenv;

// Buffer sizes the texts need, terminating zero included.
enum : int32_t {
  OPTDAT_BKNAMELEN = 3,
  OPTDAT_PROSTANAMELEN = 28,
  OPTDAT_RESTEXTLEN = 50
};

// Two letters: LO, UP, FX, FR, RA, and UN for any other key.
void optdat_bkname(int32_t bk, char *buffer);
// UNKNOWN, PDFEAS, PFEAS, DFEAS, PINFEAS, DINFEAS, PDINFE, ILLPOSED, or
// "UNKNOWN STATUS(<value>)".
void optdat_prostaname(int32_t prosta, char *buffer);
// The text of an internal optimizer result code followed by " [<code>]";
// returns the buffer.
char *optdat_restext(int32_t code, char *buffer);
// Violation of x against the bounds its key has: max(0, bl - x) with a lower
// side (LO, FX, RA), then at least x - bu with an upper side (UP, FX, RA); 0
// for FR and any other key.
double optdat_boundviol(int32_t bk, double x, double bl, double bu);
// One line: name and index, the key, the bounds the key has, and x.
void optdat_printbound(sysenv *sys, const char *name, int32_t index, int32_t bk, double x,
                       double bl, double bu);

#endif  // KOVRA_OPTIMIZE_OPTDAT_H
