// Defaults of the simplex settings and the reset of the results.
#include "simplex/simplex.h"

#include "cpub/systime.h"

// Fills caller-owned settings and results records in place, allocating nothing and reporting no
// failure. Settings come first: the loop gives all four kinds identical limits and tolerances, so
// a value meant for one kind, say tolx[2], must be written after this call or it falls back to
// 1e-6. Phase-one choices, objective cut values and eliminatormaxfill are not assigned here and
// hold whatever the record held before; both cut flags start at 0. The results reset likewise
// overwrites the random state, so a seed has to be set after it.
void simplex_defaultparam(simplex_param *p) {
  p->optimizer = 0;
  p->cleanoptimizer = 0;
  p->hotstart = 0;
  p->degen = 1;
  p->reformulation = 0;
  p->scaling = 0;
  p->scalingmethod = 0;
  p->compress = 1;
  p->maximize = 0;
  p->savelu = 0;
  p->nonsingular = 1;
  p->solveform = 0;
  p->switchoptimizer = 0;
  p->reserved = 0;
  p->primalrestrictsel = 50;
  p->dualrestrictsel = 0;
  p->hotstartsk = 0;
  p->nofactoruse = 0;
  p->dupvec = 0;
  for (int32_t k = 0; k < 4; ++k) {
    p->crash[k] = 0;
    p->maxiter[k] = 10000000;
    p->maxtime[k] = 0.0;
    p->resetiter[k] = 0;
    p->maxrecheck[k] = 5;
    p->maxsetbacks[k] = 200;
    p->selectifmethod[k] = 0;
    p->selection[k] = 0;
    p->refactorfreq[k] = 0;
    p->tolx[k] = 1e-6;
    p->tols[k] = 1e-6;
    p->lutolrelpiv[k] = 1e-6;
    p->tolpiv[k] = 1e-6;
    p->logfreq[k] = 0;
  }
  p->lowerobjcutfinite = 0;
  p->upperobjcutfinite = 0;
  p->presolveloglevel = 0;
  p->presolveuse = 2;
  p->lindepuse = 0;
  p->lindepabsworktrh = 0;
  p->lindeprelworktrh = 0;
  p->eliminatormaxnumtries = -1;
  p->maxnumreductions = -1;
  p->presolvetolx = 1e-6;
  p->presolvetols = 1e-6;
  p->presolvetolaij = 1e-12;
  p->presolvetolabslindep = 1e-6;
  p->presolvetolrellindep = 1e-10;
  p->loglevel = 0;
  p->detaillog = 0;
  p->timinglevel = 0;
  p->tolabspiv = 0.001;
  p->flipmode = 0;
  p->dualinfstart = 0;
  p->basistolx = p->basistols = 1e-6;
  p->cleantol = p->cleanpivtol = p->cleandualtol = 1e-6;
}

// Not everything starts at zero: solvalid, logdue and perturbok begin at 1, dualchoice at 3 (no
// verdict yet), and randstate at a fixed number, so runs without their own seed start from the
// same state. Timers are cleared through sys and the work measures through workcount_init, so a
// new field of either sort needs the same treatment here. The time stamps in kindstart also keep
// their old values.
void simplex_resetinfo(sysenv *sys, simplex_info *s) {
  s->resp = 0;
  for (int32_t k = 0; k < 4; ++k) {
    sysenv_resettimer(sys, &s->kindtime[k]);
    s->kindcount[k] = simplex_kindcount{};
    s->quecount[k] = s->quelen[k] = 0;
    for (int32_t t = 0; t < SIMPLEX_NTIMERS; ++t) sysenv_resettimer(sys, &s->kindtimer[k][t]);
    for (int32_t c = 0; c < 3; ++c) s->kindlu[k][c] = 0;
    s->inithotstart[k] = s->initbasnum[k] = s->initbasrank[k] = s->initlufactored[k] = 0;
  }
  s->primobj = s->primfeas = s->dualobj = s->dualfeas = 0.0;
  s->negobj = 0;
  s->solvalid = 1;
  s->restrictrun = s->mergedsolve = s->nestedrun = s->presolved = 0;
  s->siftactive = 0;
  s->cbsel1 = s->dualcbsel1 = s->cbsel2 = s->dualcbsel2 = 0;
  s->cbval1 = s->dualcbval1 = s->cbval2 = s->dualcbval2 = 0.0;
  s->dualized = s->swapsign = s->sumiters = 0;
  s->logdue = 1;
  s->objref = 0.0;
  s->curkind = 0;
  s->mergedsetup = s->ownrowcopy = s->nohotstart = 0;
  s->dualchoice = 3;
  s->primalclean = s->primalafterdual = s->perturbed = s->wideproblem = s->primaldone = 0;
  s->perturbok = 1;
  s->objcuthigh = s->objcutlow = s->stopfeasible = s->skipobjcut = 0;
  s->longsteps = s->phaseonecode = 0;
  s->luupdstat[0] = s->luupdstat[1] = 0;
  s->lastrefresh = s->prevsetsize = s->prevpoolsize = 0;
  workcount_init(&s->btrannz);
  workcount_init(&s->pivrownz);
  workcount_init(&s->pricework);
  workcount_init(&s->colwork);
  s->randstate = 23456;
  s->costshifted = 0;
  s->senz = 0;
  workcount_init(&s->sework);
  s->seupd = s->secand = 0;
  s->entnz = 0;
  workcount_init(&s->entwork);
  s->sbfix = s->inphase1 = 0;
  s->dualform = s->cleanup = s->certifying = s->dualsgiven = 0;
  s->certobj = 0.0;
}

// Stores the seed unchanged, with zero and negative values accepted as they come; a later
// simplex_resetinfo on the same record puts 23456 back.
void simplex_setseed(simplex_info *info, int32_t seed) { info->randstate = seed; }
