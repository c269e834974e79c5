#include "optimize/optdat.h"

#include <algorithm>
#include <cmath>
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

void optdat_skname(int32_t sk, char *buffer) {
  static const char *const names[] = {"UN", "BS", "SB", "LO", "UP", "FX", "IF"};
  std::strcpy(buffer, sk >= 0 && sk <= 6 ? names[sk] : "@@");
}

namespace {
const char *const kSkTable[] = {"UN", "BS", "SB", "LO", "UP", "ZF", "FX"};
}

int32_t optdat_numsknames() { return 7; }

const char *const *optdat_sknametable() { return kSkTable; }

void optdat_solstaname(int32_t solsta, char *buffer) {
  const char *text = "UNDEFINED";
  switch (solsta) {
    case 0: text = "UNKNOWN"; break;
    case 1: text = "OPTIMAL"; break;
    case 2: text = "PRIFEAS"; break;
    case 3: text = "DUAFEAS"; break;
    case 5: text = "PRIINFEASCER"; break;
    case 6: text = "DUAINFEASCER"; break;
    default: break;
  }
  std::strcpy(buffer, text);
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

int32_t optdat_isboundok(int32_t bk, double x, double bl, double bu, double tol) {
  switch (bk) {
    case KVR_BK_LO: return x >= bl - tol;
    case KVR_BK_UP: return x <= bu + tol;
    case KVR_BK_FX: return std::fabs(bl - x) <= tol;
    case KVR_BK_FR: return 1;
    case KVR_BK_RA: return x >= bl - tol && x <= bu + tol;
    default: return 0;
  }
}

namespace {

void statusline(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl, double su) {
  char key[OPTDAT_SKNAMELEN];
  optdat_skname(sk, key);
  sysenv_printf(sys, "%-8s: %-6u ", name, static_cast<unsigned>(index));
  sysenv_printf(sys, "sk: %-2s sl: ", key);
  sysenv_printf(sys, "%-14.6e ", sl);
  sysenv_printf(sys, "   %-14s ", "");
  sysenv_printf(sys, "su: ");
  sysenv_printf(sys, "%-14.6e ", su);
}

}  // namespace

void optdat_printstatus(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl,
                        double su) {
  statusline(sys, name, index, sk, sl, su);
  sysenv_printf(sys, "\n");
}

void optdat_printstatus3(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl,
                         double su, double sn) {
  statusline(sys, name, index, sk, sl, su);
  sysenv_printf(sys, "sn: ");
  sysenv_printf(sys, "%-14.6e ", sn);
  sysenv_printf(sys, "\n");
}

void optdat_dumpname(const char *name, char *buffer) {
  size_t k = 0;
  for (const char *p = name ? name : ""; *p && k + 1 < OPTDAT_DUMPNAMELEN; ++p) {
    const char ch = *p;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '_' || ch == '-')
      buffer[k++] = ch;
  }
  buffer[k] = '\0';
}
