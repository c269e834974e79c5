// Pricing of the primal simplex: the choice of the entering index among the
// nonbasic constraint activities and variables whose reduced cost says that
// moving them lowers the objective (phase 2) or the infeasibility (phase 1).
//
// Methods: 1 partial pricing (a cyclic scan that stops early, into a short
// sorted list), 2 largest |d| over everything, 3..5 largest d^2/w over
// everything, 6 largest |d| and 7..9 largest d^2/w over the constraints and
// the restricted column set. 3..5 (and 7..9) differ only in how the caller
// keeps the weights w. Methods 2..9 share one candidate pool whose keys go
// stale between refills; a stale pick is caught by an acceptance test on the
// current reduced cost. All random choices draw from info->randstate.
#ifndef KOVRA_SIMPLEX_PSIMPLEXPRICE_H
#define KOVRA_SIMPLEX_PSIMPLEXPRICE_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;
struct usimplex_candlist;
struct psimplex_setrows;

// entering = m + n when nothing qualifies (enteringd 0). direction -1: q
// decreases, +1: it increases, -2/+2 the same for a superbasic; unchanged
// when undecided. phase 0 prices with y1/djx1, else with y/djx. The
// restricted set (methods 6..9) is setsize, setlist, setflags, setstamp;
// its rebuild also rebuilds At over the set, empties the extra list and
// leaves setrows (when given) to be laid out again.
// keyfactor (m + n): the pool walk's factor on each item's key, 100 for a
// free column (bkx) and 1 for every other item.
void psimplex_price(sysenv *sys, const simplex_param *param, int32_t phaseonemethod,
                    int32_t select_method, int32_t selection, simplex_info *info, double tol,
                    usimplex_candlist *pool, int32_t m, int32_t n, const double *cc,
                    const double *cx, const spmat *A, spmat *At, int64_t *rowcopynnz,
                    const int32_t *bkc, const double *blc, const double *buc,
                    const int32_t *bkx, const double *blx, const double *bux,
                    int32_t *extracount, int32_t *extralist, int32_t *extramarks, int32_t phase,
                    const int32_t *skc, const int32_t *skx, const double *y1, double *djx1,
                    const double *xc, const double *xx, const double *y, double *djx,
                    const lu *o, const double *rowweights, double *colweights,
                    int32_t *entering, double *enteringd, int32_t *direction, int32_t *sbpos,
                    const int32_t *restrictsel, int32_t *setsize, int32_t *setlist,
                    int32_t *setflags, int32_t *setstamp, int32_t lastfactoriter,
                    const double *keyfactor, psimplex_setrows *setrows = nullptr);

// Target size of the restricted set before the work correction: from the
// pool count h, the factor density rho and the restrict-selection
// percentage p (at least 20).
int32_t psimplex_restricttarget(int32_t h, int32_t m, int32_t n, double rho, int32_t p);

// The pool walk's removal of the members whose score is 0, with the result
// of a backward pass over the list that moves the last member into each
// freed place. The walk took the list's positions from cut upwards round to
// it (back: from cut - 1 downwards round to it), stopped after the first
// visited, and put the positions of the zeros it met, in its order, in zpos,
// which has room for cap (nz may exceed cap: then the positions are not all
// there).
void psimplex_dropzeros(usimplex_candlist *pool, int32_t cut, bool back, int32_t visited,
                        int32_t *zpos, int32_t nz, int32_t cap);

#endif  // KOVRA_SIMPLEX_PSIMPLEXPRICE_H
