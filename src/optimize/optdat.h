// LP optimizer data: short texts of bound and status keys, problem and
// solution statuses and optimizer results, bound checks, and the one-line
// bound and status prints used in diagnostics.
#ifndef KOVRA_OPTIMIZE_OPTDAT_H
#define KOVRA_OPTIMIZE_OPTDAT_H

#include <cstdint>

struct sysenv;

// Buffer sizes the texts need, terminating zero included.
enum : int32_t {
  OPTDAT_BKNAMELEN = 3,
  OPTDAT_SKNAMELEN = 3,
  OPTDAT_PROSTANAMELEN = 28,
  OPTDAT_SOLSTANAMELEN = 13,
  OPTDAT_RESTEXTLEN = 50,
  OPTDAT_DUMPNAMELEN = 128
};

// A name safe inside file names: the characters of name (NULL: "") that are
// letters, digits, '_' or '-', at most OPTDAT_DUMPNAMELEN - 1 of them.
void optdat_dumpname(const char *name, char *buffer);

// Two letters: LO, UP, FX, FR, RA, and UN for any other key.
void optdat_bkname(int32_t bk, char *buffer);
// Two letters: UN, BS, SB, LO, UP, FX, IF, and @@ for any other key.
void optdat_skname(int32_t sk, char *buffer);
// The constant table "UN", "BS", "SB", "LO", "UP", "ZF", "FX" and its length.
int32_t optdat_numsknames();
const char *const *optdat_sknametable();
// UNKNOWN, PDFEAS, PFEAS, DFEAS, PINFEAS, DINFEAS, PDINFE, ILLPOSED, or
// "UNKNOWN STATUS(<value>)".
void optdat_prostaname(int32_t prosta, char *buffer);
// UNKNOWN, OPTIMAL, PRIFEAS, DUAFEAS, PRIINFEASCER, DUAINFEASCER, and
// UNDEFINED for any other value.
void optdat_solstaname(int32_t solsta, char *buffer);
// The text of an internal optimizer result code followed by " [<code>]";
// returns the buffer.
char *optdat_restext(int32_t code, char *buffer);
// Violation of x against the bounds its key has: max(0, bl - x) with a lower
// side (LO, FX, RA), then at least x - bu with an upper side (UP, FX, RA); 0
// for FR and any other key.
double optdat_boundviol(int32_t bk, double x, double bl, double bu);
// 1 when x meets the sides its key has within tol (FR always, unknown keys
// never; FX asks |bl - x| <= tol), else 0.
int32_t optdat_isboundok(int32_t bk, double x, double bl, double bu, double tol);
// One line: name and index, the key, the bounds the key has, and x.
void optdat_printbound(sysenv *sys, const char *name, int32_t index, int32_t bk, double x,
                       double bl, double bu);
// One line: name and index, the status key and the two bound duals (and a
// third dual with printstatus3).
void optdat_printstatus(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl,
                        double su);
void optdat_printstatus3(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl,
                         double su, double sn);

#endif  // KOVRA_OPTIMIZE_OPTDAT_H
