// Reductions of presolve on the affine conic constraints (ACCs), the few
// operations they change the problem through (bounds of a member, removal
// and appending of an ACC), and their undo steps in the postsolve of a
// solution. In presolve an ACC lists variables of the working problem; a
// removed ACC stays in the collection, inactive, with its slots in the
// solution's ACC arrays, which its undo fills.
#ifndef KOVRA_PRSLV_PRLOGACC_H
#define KOVRA_PRSLV_PRLOGACC_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

struct afcoco_par;

// Replaces cost, key and bounds of x_j, keeping the activity bounds of its
// rows, the per-key counts and the work sets in step. A fixing (new key FX)
// of a variable that still has rows takes it out of them as a fixing at a
// value does: the rows' bounds and cfix absorb a x_j, and varnz[j] becomes 0.
void prlog_chgvarbounds(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                        prslv_work *work, int32_t j, double cost, double lb, double ub,
                        int32_t key);
// Removes ACC k: its members are queued and lose one ACC each.
void prlog_accremove(prslv_ctx *ctx, prslv_work *work, int64_t k);
// Appends an ACC (room made by the caller; par now belongs to the collection).
void prlog_accappend(int32_t line, int32_t loglevel, prslv_ctx *ctx, prslv_work *work, int64_t n,
                     uint32_t type, afcoco_par *par, const int64_t *idx);

// Every reduction pushes its record first: a nonzero push result (1 out of
// space, 36 reduction limit) is returned with nothing changed.

// Tail member x_j, in no row and no other ACC, fixed at its lower bound
// (atlower), its upper bound (atupper) or 0 (kind 36); its cost goes to cfix.
int32_t prlog_accfixnormvar(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t j, int32_t atlower,
                            int32_t atupper);
// ACC k is replaced by a copy without its tail members fixed within tolx of
// zero (kind 55). 0 also when skipped for want of scratch; 1 out of space.
int32_t prlog_acccompress(const char *file, int32_t line, const prslv_param *param,
                          prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats, prslv_work *work,
                          int64_t k);
// ACC k, whose tail is all fixed at zero, goes; its heads get lower bound 0
// (kind 56).
int32_t prlog_accnormzero(const char *file, int32_t line, const prslv_param *param,
                          prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats, prslv_work *work,
                          int64_t k);
// ACC k, all of whose members are fixed, goes (kind 44).
int32_t prlog_accallfixed(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, int64_t k);
// ACC k goes because its members can move freely along the cone direction d
// (n values) into the cone (kind 63).
int32_t prlog_accredundant(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, int64_t k, const double *d);
// ACC k with one member not fixed becomes bounds on that member (kind 54),
// or primal infeasibility where the fixed members leave it no value. Cases
// without a sound derivation leave the ACC as it is.
int32_t prlog_accsingleton(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, int64_t k);

// ACC k, whose members are in no row and no other ACC, whose bounds admit 0
// and whose cost lies in the dual cone, is optimal at 0: the members are
// fixed there and the ACC goes (kind 53).
int32_t prlog_acczero(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, prslv_work *work, int64_t k);
// Heads of ACC k bounded above by zero force them and the tail to zero:
// those members are fixed at 0, out of their rows, and the ACC goes (kind 46
// for the quadratic cone, 47 for the power and geometric-mean cones, where
// the other heads keep the lower bound 0 the cone gave them). positions: the
// m listed heads (types 10 to 13).
int32_t prlog_acczerohead(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, int64_t k, int64_t m,
                          const int64_t *positions);

// The bounds of ACC k admit one point of the cone: every member is fixed
// there (side 2 at 0, 3 at its lower, 4 at its upper bound, 5 already fixed),
// out of its rows, and the ACC goes (kind 43). v: the cone's normal there.
int32_t prlog_accprimalforcing(const char *file, int32_t line, const prslv_param *param,
                               prslv_ctx *ctx, prslv_stats *stats, prslv_work *work, int64_t k,
                               const int32_t *side, const double *v);

// Exponential ACCs (three members) that become bounds; each runs the
// settling of its members (crossing bounds, ranges narrower than tolx fixed)
// after the ACC goes. The primal cone (x0, x1, x2): x0 bounded above by zero
// leaves x0 >= 0, x1 = 0, x2 <= 0 (kind 49), or ends in an ill-posedness or
// infeasibility certificate; x1 bounded above by zero leaves x0, x1 >= 0,
// x2 <= 0 (kind 50); a free-standing cost-free x0 without upper bound leaves
// x1 >= 0 (kind 51), such an x2 without lower bound x0, x1 >= 0 (kind 52).
// The dual cone (s0, s1, s2): s0 bounded above by zero leaves s0 = 0,
// s1 >= 0, s2 = 0 (kind 64); s2 bounded below by zero leaves s0, s1 >= 0,
// s2 = 0 (kind 65); a free-standing cost-free s0 leaves s2 <= 0 (kind 66),
// such an s1 s0 >= 0 and s2 <= 0 (kind 67).
int32_t prlog_accpexpzerox0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);
int32_t prlog_accpexpzerox1(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);
int32_t prlog_accpexpfreex0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);
int32_t prlog_accpexpfreex2(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);
int32_t prlog_accdexpzeros0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);
int32_t prlog_accdexpzeros2(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);
int32_t prlog_accdexpfrees0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);
int32_t prlog_accdexpfrees1(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k);

// Rotated cone ACC k whose root j is bounded above by zero: j and the norm
// part are fixed at zero, out of their rows, the other root keeps x >= 0 and
// the ACC goes (kind 45); a norm part held away from zero proves primal
// infeasibility where a certificate exists, else the ACC stays.
int32_t prlog_rquadprimalzeroroot(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                  prslv_stats *stats, prslv_work *work, int64_t k, int32_t j);
// Root j of rotated cone ACC k, free-standing, without upper bound and at no
// cost, rises in postsolve until the cone holds: the ACC goes and both roots
// keep x >= 0 (kind 60).
int32_t prlog_rquaddualzeroroot(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                prslv_stats *stats, prslv_work *work, int64_t k, int32_t j);

// Two or more fixed heads of ACC k fold into one fixed head, whose ACC
// replaces k: a rotated cone with both roots fixed becomes a quadratic cone
// with head sqrt(2 x0 x1) (kind 59); a power or geometric-mean cone with
// every head fixed a quadratic cone (kind 57), with some heads free a power
// cone whose first head stands for the fixed ones (kind 58). The fixed heads
// must lie above tolx.
int32_t prlog_accprimalfixings(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, int64_t k);

// The costs of ACC k fix its dual: its heads get the lower bound 0 in place
// of the cone, but for the lone free cost-free ones (flag 1), and the ACC
// goes (kind 61); postsolve moves the members along d back into the cone.
int32_t prlog_accdualforcing(const char *file, int32_t line, const prslv_param *param,
                             prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats, prslv_work *work,
                             int64_t k, const int32_t *flag, const double *d);

// Undo steps (solution postsolve) of kinds 36, 43, 44, 46, 47, 53, 54, 55, 56 and 63,
// of the exponential kinds 49-52 and 64-67 (postsolv_accexp) and of the
// rotated zero roots 45 and 60 (postsolv_rquadzeroroot), and of the folded
// heads 57-59 (postsolv_accprimalfixings) and of dual forcing 61.
int32_t postsolv_accprimalforcing(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                                  const double *dbls);
int32_t postsolv_acczero(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                         const double *dbls);
int32_t postsolv_acczerohead(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                             const double *dbls);
int32_t postsolv_accfixnormvar(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                               const double *dbls);
int32_t postsolv_accallfixed(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                             const double *dbls);
int32_t postsolv_accsingleton(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                              const double *dbls);
int32_t postsolv_acccompress(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                             const double *dbls);
int32_t postsolv_accnormzero(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                             const double *dbls);
int32_t postsolv_accredundant(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                              const double *dbls);
int32_t postsolv_accexp(postsolv_frame *f, int32_t rtype, const int32_t *ints, const double *dbls);
int32_t postsolv_rquadzeroroot(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                               const double *dbls);
int32_t postsolv_accprimalfixings(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                                  const double *dbls);
int32_t postsolv_accdualforcing(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                                const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGACC_H
