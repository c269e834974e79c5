#include "optimize/optdat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <kovra.h>

#include "cpub/sysenv.h"

namespace {

bool haslower(int32_t bk) { return bk == 0 || bk == 2 || bk == 4; }
bool hasupper(int32_t bk) { return bk == 1 || bk == 2 || bk == 4; }

}  // namespace

void optdat_bkname(int32_t bk, char *buffer) {
  static const char *const names[] = {"LO", "UP", "FX", "FR", "RA"};
  std::strcpy(buffer, bk >= 0 && bk <= 4 ? names[bk] : "UN");
}

void optdat_prostaname(int32_t prosta, char *buffer) {
  static const char *const names[] = {"UNKNOWN", "PDFEAS",  "PFEAS",  "DFEAS",
                                      "PINFEAS", "DINFEAS", "PDINFE", "ILLPOSED"};
  if (prosta >= 0 && prosta <= 7)
    std::strcpy(buffer, names[prosta]);
  else
    std::snprintf(buffer, OPTDAT_PROSTANAMELEN, "UNKNOWN STATUS(%d)", prosta);
}

char *optdat_restext(int32_t code, char *buffer) {
  const char *text;
  switch (code) {
    case 0: text = "NORMAL"; break;
    case 1: text = "OUT OF SPACE"; break;
    case 2: text = "OUT OF REAL WORKSPACE"; break;
    case 3: text = "OUT OF INTEGER WORK SPACE"; break;
    case 4: text = "MAX ITERATIONS"; break;
    case 5: text = "MAX TIME"; break;
    case 6: text = "USER BREAK"; break;
    case 8: text = "STALLED"; break;
    case 9: text = "NUMERICAL INSTABILITY"; break;
    case 10: text = "FACTOR ERROR"; break;
    case 12: text = "ERROR"; break;
    case 15: text = "OPTIMAL OBJECTIVE VALUE IS OUTSIDE ITS RANGE"; break;
    case 18: text = "MODEL ERROR"; break;
    case 26: text = "SINGULAR BASIS"; break;
    case 33: text = "STOPPED BY USER CALLBACK"; break;
    default: text = "UNKNOWN ERROR"; break;
  }
  std::snprintf(buffer, OPTDAT_RESTEXTLEN, "%s [%d]", text, code);
  return buffer;
}

void optdat_printbound(sysenv *sys, const char *name, int32_t index, int32_t bk, double x,
                       double bl, double bu) {
  char key[OPTDAT_BKNAMELEN];
  optdat_bkname(bk, key);
  sysenv_printf(sys, "%-8s: %-6u ", name, static_cast<unsigned>(index));
  sysenv_printf(sys, "bk: %-2s bl: ", key);
  if (haslower(bk))
    sysenv_printf(sys, "%-14.6e ", bl);
  else
    sysenv_printf(sys, "%-14s ", "NONE");
  sysenv_printf(sys, "x: %-14.6e ", x);
  sysenv_printf(sys, "bu: ");
  if (hasupper(bk))
    sysenv_printf(sys, "%-14.6e ", bu);
  else
    sysenv_printf(sys, "%-14s ", "NONE");
  sysenv_printf(sys, "\n");
}

double optdat_boundviol(int32_t bk, double x, double bl, double bu) {
  double v = 0.0;
  if (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA) v = std::max(0.0, bl - x);
  if (bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA) v = std::max(v, x - bu);
  return v;
}
