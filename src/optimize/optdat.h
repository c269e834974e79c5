// LP optimizer data: the standard form of the LP flow (built in place in the
// problem's matrix, and undone by the back-mapping of its solution), the
// crossed-range check, products and objectives over the problem record;
// short texts of bound and status keys, problem and solution statuses and
// optimizer results, bound checks, and the one-line bound and status prints
// used in diagnostics.
//
// The standard form: minimize c'x + cfix subject to A x = b, where the
// rnumvar positions are, in this order, nblo - nbup with x >= 0, nbup with
// 0 <= x <= bu, and nfr free ones. Position k is column varidx[k] of acol,
// and every per-column array (c, x, z, skx) is indexed by column. In the
// primal form the kept variables are columns 0 .. numvarkept-1 (those with
// an upper bound only are flipped), followed by one slack column per row
// with key LO, UP or RA; a LO row reads a'x - s = blc, an UP row a'x + s =
// buc, a RA row one of the two with 0 <= s <= buc - blc.
#ifndef KOVRA_OPTIMIZE_OPTDAT_H
#define KOVRA_OPTIMIZE_OPTDAT_H

#include <cstdint>

struct sysenv;
struct spmat;
struct spmat_splitrec;
struct opttask;
struct optslv_param;

// A solution record of the LP flow over the caller's arrays (statuses are the
// KVR_PRO_STA_, KVR_SOL_STA_ and KVR_SK_ values).
struct optsol {
  int32_t prosta, solsta;
  int32_t maxnumcon, maxnumvar, numcon, numvar;
  int32_t *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
};

// The standard form and the maps back to the problem.
struct odat {
  int32_t isdual;  // 1: the dual standard form (optdual.h)
  int32_t rnumcon, rnumvar;
  double *c;  // rnumvar
  double cfix;
  spmat *arow, *acol;         // primal form: the problem's own two stores
  spmat_splitrec *acolcut;    // what was cut out of the problem's acol
  double *buf;                // owner of c, x, z, xu, zu, y, b, yu and bu
  int32_t nblo, nbup, nfr;
  int32_t *varidx;  // rnumvar
  double *b;        // rnumcon
  double *bu;       // nbup
  // Problem row i is standard row conmap[i] (below rnumcon), problem
  // variable j column varmap[j] (below numvarkept); coninv and varinv are
  // the inverses.
  int32_t *conmap, *coninv, *varmap, *varinv;
  int32_t numvarkept;
  // Dual form only.
  int32_t numycol, numyrow;
  int32_t *gly, *guy;
  double *ly, *uy;
  // The interior point's answer: keys 2 (away from the bound) or 3 (at it).
  int32_t *skx;  // rnumvar
  int32_t *skz;  // nbup: the upper bounds of the ranged block
  double *x, *xu, *y, *yu, *z, *zu;
  // Basis identification's answer.
  int32_t *bisk;
  double *bix, *biy, *biz1, *biz2;
  sysenv *sys;
};

// Builds the standard form of the problem (sol is required, bassol may be
// NULL): 0, also when a status was decided without a standard form, or 1
// when memory ran out. The record, possibly partly built, is stored in *out
// also on failure (NULL when the record itself could not be had); the
// problem's matrices are changed only by a build that succeeds.
int32_t optdat_create(const optslv_param *param, opttask *task, optsol *sol, optsol *bassol,
                      odat **out);
// The choice between the primal and the dual form, and the dual form's build
// when it is chosen (see optdual.h): 0, or 1 when memory ran out.
int32_t optdat_dualize(const optslv_param *param, opttask *task, optsol *sol, optsol *bassol,
                       odat *od);
void optdat_free(odat **od);
// The size in doubles of the one zeroed buffer of a form's vectors, and the
// slices of c, x, z, xu, zu, y, b, yu and bu carved out of it into od.
int64_t optdat_bufsize(int32_t rnumvar, int32_t rnumcon, int32_t nbup);
void optdat_carve(sysenv *sys, double *buf, int32_t rnumvar, int32_t rnumcon, int32_t nblo,
                  int32_t nbup, odat *od);
// Inverted ranges (buc below blc by more than the presolve tolerance) make
// the problem primal infeasible: the certificate goes into sol and bassol
// (either may be NULL). Every status key is reset first. 0.
int32_t optdat_checkranges(const optslv_param *param, const opttask *task, optsol *sol,
                           optsol *bassol);
// Maps the standard form's solution into sol and bassol (either may be NULL)
// and puts the problem's matrices back as they were before optdat_create.
// basrows lists nbasrow standard rows whose problem rows are basic in
// bassol. 0 (NULL od included).
int32_t optdat_getsolution(opttask *task, odat *od, optsol *sol, optsol *bassol, int32_t nbasrow,
                           const int32_t *basrows);

// The bound duals of a basic solution from its y and keys (a certificate,
// prosta 4 to 6, carries no costs).
void optdat_basicduals(const opttask *task, optsol *bas);

// y = alpha A x + beta y over the problem record's matrices; 0.
int32_t optdat_gemv(const opttask *task, const double *x, double *y, double alpha, double beta);
// y = A x; 0.
int32_t optdat_ax(const opttask *task, const double *x, double *y);
// c'xx + cc'xc + cfix (cfix left out when status is 5) into *obj; 0.
int32_t optdat_primalobj(const opttask *task, int32_t status, const double *xc, const double *xx,
                         double *obj);
// The bound terms slc blc - suc buc over the sides each row and variable has,
// plus cfix (left out when status is 6), into *obj; 0.
int32_t optdat_dualobj(const opttask *task, int32_t status, const double *slc, const double *suc,
                       const double *slx, const double *sux, double *obj);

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
