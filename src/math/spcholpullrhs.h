// The sparse right-hand-side block in the pull updates: X = L^-1 B for a
// block B of nb columns stored by rows (one row per column of L), computed
// in the same sweep as L (mode ONLY_L_AND_B) or on a factored L (mode
// ONLY_B). The pulls that bring a panel its L updates also bring its rows of
// X the contributions of the earlier supernodes; after a supernode is
// factored its own rows are solved with dense blocks.
//
// During a run the rows of a supernode of total width at least 2 hold their
// values in the order of the last count entries of the supernode's column
// list (its record in grpdesc: R, the number of row runs, R column
// subscripts, then per row run its length and count); rows of
// single-column supernodes keep their own order.
#ifndef KOVRA_MATH_SPCHOLPULLRHS_H
#define KOVRA_MATH_SPCHOLPULLRHS_H

#include <cstdint>

struct spchol;
struct cottont;
struct spchol_pulljob;

// Task bodies (cotton form) of the two modes: leaf group t of the schedule.
void spcholpull_onlylbtask(int32_t t, void *job);
void spcholpull_onlybtask(int32_t t, void *job);
// Pulls into panel j: the L updates and the right-hand-side rows
// (ONLY_L_AND_B), or the right-hand-side rows alone (ONLY_B).
void spcholpull_onlylbpanel(const spchol_pulljob &job, int32_t j);
void spcholpull_onlybpanel(const spchol_pulljob &job, int32_t j);
// P (b x R_g, row-major) = rows a .. a + b - 1 of supernode g's first panel
// over g's columns, times g's rows of X over g's column list.
void spcholpull_rhsproduct(const spchol_pulljob &job, int32_t g, int32_t a, int32_t b, double *P);

#endif  // KOVRA_MATH_SPCHOLPULLRHS_H
