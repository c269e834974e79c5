/*
 * Turns three macro lists into constant parameter tables at compile time and answers questions
 * about them by type and name. Each list is expanded twice: once into table rows, once into the
 * interface constants of the same names, and static assertions compare the two, so a row in the
 * wrong place stops the build. A second set of tables holds the names sorted by plain bytes; a
 * search goes from name to position in that set, and from there to the parameter's index. Nothing
 * here is written at run time, so the functions need no setup and may be called in any order.
 */
#include "api/paramtable.h"

#include <array>
#include <cstring>

#include "cpub/containers.h"

namespace {

// Rows of this kind have only a lower limit; their maximum column holds 0 and must not be read as
// a limit. BI_MAX_ITERATIONS, for example, has minimum 0, maximum 0 and default 1000000.
constexpr int32_t kMin = PARAMTABLE_CHECK_MIN;
// Neither limit counts for these rows, so a default may lie below the 0 in the minimum column, as
// the -1 of PRESOLVE_LEVEL does.
constexpr int32_t kNone = PARAMTABLE_CHECK_NONE;
// This stands for PARAMTABLE_CHECK_RANGE (4), not PARAMTABLE_CHECK_BOTH (2). No row below carries
// kind 2, so code that tests the check field for a two-sided limit has to accept 4.
constexpr int32_t kBoth = PARAMTABLE_CHECK_RANGE;

// Integer parameters: name, check kind, minimum, maximum, default. Parameters
// that take the members of an enumeration have the minimum 0 and the largest
// member as maximum.
// clang-format off
#define KOVRA_INT_PARAMS(I) \
  I(ANA_SOL_BASIS, kBoth, 0, 1, KVR_ON) \
  I(ANA_SOL_PRINT_VIOLATED, kBoth, 0, 1, KVR_OFF) \
  I(AUTO_SORT_A_BEFORE_OPT, kBoth, 0, 1, KVR_OFF) \
  I(AUTO_UPDATE_SOL_INFO, kBoth, 0, 1, KVR_OFF) \
  I(BASIS_SOLVE_USE_PLUS_ONE, kBoth, 0, 1, KVR_OFF) \
  I(BI_CLEAN_OPTIMIZER, kBoth, 0, 6, KVR_OPTIMIZER_FREE) \
  I(BI_IGNORE_MAX_ITER, kBoth, 0, 1, KVR_OFF) \
  I(BI_IGNORE_NUM_ERROR, kBoth, 0, 1, KVR_OFF) \
  I(BI_MAX_ITERATIONS, kMin, 0, 0, 1000000) \
  I(CHECK_CONVEXITY, kBoth, 0, 2, KVR_CHECK_CONVEXITY_FULL) \
  I(COMPRESS_STATFILE, kBoth, 0, 1, KVR_ON) \
  I(INFEAS_GENERIC_NAMES, kBoth, 0, 1, KVR_OFF) \
  I(INFEAS_PREFER_PRIMAL, kBoth, 0, 1, KVR_ON) \
  I(INFEAS_REPORT_AUTO, kBoth, 0, 1, KVR_OFF) \
  I(INFEAS_REPORT_LEVEL, kMin, 0, 0, 1) \
  I(INTPNT_BASIS, kBoth, 0, 4, KVR_BI_ALWAYS) \
  I(INTPNT_DIFF_STEP, kBoth, 0, 1, KVR_ON) \
  I(INTPNT_HOTSTART, kBoth, 0, 3, KVR_INTPNT_HOTSTART_NONE) \
  I(INTPNT_MAX_ITERATIONS, kMin, 0, 0, 400) \
  I(INTPNT_MAX_NUM_COR, kMin, -1, 0, -1) \
  I(INTPNT_MAX_NUM_REFINEMENT_STEPS, kNone, 0, 0, -1) \
  I(INTPNT_OFF_COL_TRH, kMin, 0, 0, 40) \
  I(INTPNT_ORDER_GP_NUM_SEEDS, kMin, 0, 0, 0) \
  I(INTPNT_ORDER_METHOD, kBoth, 0, 5, KVR_ORDER_METHOD_FREE) \
  I(INTPNT_PURIFY, kBoth, 0, 4, KVR_PURIFY_NONE) \
  I(INTPNT_REGULARIZATION_USE, kBoth, 0, 1, KVR_ON) \
  I(INTPNT_SCALING, kBoth, 0, 1, KVR_SCALING_FREE) \
  I(INTPNT_SOLVE_FORM, kBoth, 0, 2, KVR_SOLVE_FREE) \
  I(INTPNT_STARTING_POINT, kBoth, 0, 3, KVR_STARTING_POINT_FREE) \
  I(LOG, kMin, 0, 0, 10) \
  I(LOG_ANA_PRO, kMin, 0, 0, 1) \
  I(LOG_BI, kMin, 0, 0, 1) \
  I(LOG_BI_FREQ, kMin, 0, 0, 2500) \
  I(LOG_CHECK_CONVEXITY, kMin, 0, 0, 0) \
  I(LOG_CUT_SECOND_OPT, kMin, 0, 0, 1) \
  I(LOG_EXPAND, kMin, 0, 0, 0) \
  I(LOG_FEAS_REPAIR, kMin, 0, 0, 1) \
  I(LOG_FILE, kMin, 0, 0, 1) \
  I(LOG_INCLUDE_SUMMARY, kBoth, 0, 1, KVR_OFF) \
  I(LOG_INFEAS_ANA, kMin, 0, 0, 1) \
  I(LOG_INTPNT, kMin, 0, 0, 1) \
  I(LOG_LOCAL_INFO, kBoth, 0, 1, KVR_ON) \
  I(LOG_MIO, kMin, 0, 0, 4) \
  I(LOG_MIO_FREQ, kNone, 0, 0, 10) \
  I(LOG_ORDER, kMin, 0, 0, 1) \
  I(LOG_PRESOLVE, kMin, 0, 0, 1) \
  I(LOG_RESPONSE, kMin, 0, 0, 0) \
  I(LOG_SENSITIVITY, kMin, 0, 0, 1) \
  I(LOG_SENSITIVITY_OPT, kMin, 0, 0, 0) \
  I(LOG_SIM, kMin, 0, 0, 4) \
  I(LOG_SIM_FREQ, kMin, 0, 0, 1000) \
  I(LOG_SIM_MINOR, kMin, 0, 0, 1) \
  I(LOG_STORAGE, kMin, 0, 0, 0) \
  I(MAX_NUM_WARNINGS, kNone, 0, 0, 10) \
  I(MIO_BRANCH_DIR, kBoth, 0, 7, KVR_BRANCH_DIR_FREE) \
  I(MIO_CONIC_OUTER_APPROXIMATION, kBoth, 0, 1, KVR_OFF) \
  I(MIO_CONSTRUCT_SOL, kBoth, 0, 1, KVR_OFF) \
  I(MIO_CUT_CLIQUE, kBoth, 0, 1, KVR_ON) \
  I(MIO_CUT_CMIR, kBoth, 0, 1, KVR_ON) \
  I(MIO_CUT_GMI, kBoth, 0, 1, KVR_ON) \
  I(MIO_CUT_IMPLIED_BOUND, kBoth, 0, 1, KVR_ON) \
  I(MIO_CUT_KNAPSACK_COVER, kBoth, 0, 1, KVR_OFF) \
  I(MIO_CUT_LIPRO, kBoth, 0, 1, KVR_OFF) \
  I(MIO_CUT_SELECTION_LEVEL, kBoth, -1, 1, -1) \
  I(MIO_DATA_PERMUTATION_METHOD, kBoth, 0, 2, KVR_MIO_DATA_PERMUTATION_METHOD_NONE) \
  I(MIO_FEASPUMP_LEVEL, kBoth, -1, 2, -1) \
  I(MIO_HEURISTIC_LEVEL, kNone, 0, 0, -1) \
  I(MIO_MAX_NUM_BRANCHES, kNone, 0, 0, -1) \
  I(MIO_MAX_NUM_RELAXS, kNone, 0, 0, -1) \
  I(MIO_MAX_NUM_ROOT_CUT_ROUNDS, kMin, 0, 0, 100) \
  I(MIO_MAX_NUM_SOLUTIONS, kNone, 0, 0, -1) \
  I(MIO_MEMORY_EMPHASIS_LEVEL, kBoth, 0, 1, 0) \
  I(MIO_MODE, kBoth, 0, 1, KVR_MIO_MODE_SATISFIED) \
  I(MIO_NODE_OPTIMIZER, kBoth, 0, 6, KVR_OPTIMIZER_FREE) \
  I(MIO_NODE_SELECTION, kBoth, 0, 3, KVR_MIO_NODE_SELECTION_FREE) \
  I(MIO_NUMERICAL_EMPHASIS_LEVEL, kBoth, 0, 2, 0) \
  I(MIO_PERSPECTIVE_REFORMULATE, kBoth, 0, 1, KVR_ON) \
  I(MIO_PRESOLVE_AGGREGATOR_USE, kBoth, 0, 1, KVR_ON) \
  I(MIO_PROBING_LEVEL, kBoth, -1, 3, -1) \
  I(MIO_PROPAGATE_OBJECTIVE_CONSTRAINT, kBoth, 0, 1, KVR_OFF) \
  I(MIO_QCQO_REFORMULATION_METHOD, kBoth, 0, 5, KVR_MIO_QCQO_REFORMULATION_METHOD_FREE) \
  I(MIO_RINS_MAX_NODES, kMin, -1, 0, -1) \
  I(MIO_ROOT_OPTIMIZER, kBoth, 0, 6, KVR_OPTIMIZER_FREE) \
  I(MIO_ROOT_REPEAT_PRESOLVE_LEVEL, kBoth, -1, 1, -1) \
  I(MIO_SEED, kMin, 0, 0, 42) \
  I(MIO_SYMMETRY_LEVEL, kBoth, -1, 4, -1) \
  I(MIO_VB_DETECTION_LEVEL, kBoth, -1, 2, -1) \
  I(MT_SPINCOUNT, kBoth, 0, 1000000000, 0) \
  I(NG, kBoth, 0, 1, KVR_OFF) \
  I(NUM_THREADS, kMin, 0, 0, 0) \
  I(OPF_WRITE_HEADER, kBoth, 0, 1, KVR_ON) \
  I(OPF_WRITE_HINTS, kBoth, 0, 1, KVR_ON) \
  I(OPF_WRITE_LINE_LENGTH, kMin, 0, 0, 80) \
  I(OPF_WRITE_PARAMETERS, kBoth, 0, 1, KVR_OFF) \
  I(OPF_WRITE_PROBLEM, kBoth, 0, 1, KVR_ON) \
  I(OPF_WRITE_SOL_BAS, kBoth, 0, 1, KVR_ON) \
  I(OPF_WRITE_SOL_ITG, kBoth, 0, 1, KVR_ON) \
  I(OPF_WRITE_SOL_ITR, kBoth, 0, 1, KVR_ON) \
  I(OPF_WRITE_SOLUTIONS, kBoth, 0, 1, KVR_OFF) \
  I(OPTIMIZER, kBoth, 0, 6, KVR_OPTIMIZER_FREE) \
  I(PARAM_READ_CASE_NAME, kBoth, 0, 1, KVR_ON) \
  I(PARAM_READ_IGN_ERROR, kBoth, 0, 1, KVR_OFF) \
  I(PRESOLVE_ELIMINATOR_MAX_FILL, kNone, 0, 0, -1) \
  I(PRESOLVE_ELIMINATOR_MAX_NUM_TRIES, kNone, 0, 0, -1) \
  I(PRESOLVE_LEVEL, kNone, 0, 0, -1) \
  I(PRESOLVE_LINDEP_ABS_WORK_TRH, kNone, 0, 0, 100) \
  I(PRESOLVE_LINDEP_REL_WORK_TRH, kNone, 0, 0, 100) \
  I(PRESOLVE_LINDEP_USE, kBoth, 0, 1, KVR_ON) \
  I(PRESOLVE_MAX_NUM_PASS, kNone, 0, 0, -1) \
  I(PRESOLVE_MAX_NUM_REDUCTIONS, kNone, 0, 0, -1) \
  I(PRESOLVE_USE, kBoth, 0, 2, KVR_PRESOLVE_MODE_FREE) \
  I(PRIMAL_REPAIR_OPTIMIZER, kBoth, 0, 6, KVR_OPTIMIZER_FREE) \
  I(PTF_WRITE_PARAMETERS, kBoth, 0, 1, KVR_OFF) \
  I(PTF_WRITE_SOLUTIONS, kBoth, 0, 1, KVR_OFF) \
  I(PTF_WRITE_TRANSFORM, kBoth, 0, 1, KVR_ON) \
  I(READ_DEBUG, kBoth, 0, 1, KVR_OFF) \
  I(READ_KEEP_FREE_CON, kBoth, 0, 1, KVR_OFF) \
  I(READ_MPS_FORMAT, kBoth, 0, 3, KVR_MPS_FORMAT_FREE) \
  I(READ_MPS_WIDTH, kMin, 80, 0, 1024) \
  I(READ_TASK_IGNORE_PARAM, kBoth, 0, 1, KVR_OFF) \
  I(REMOTE_USE_COMPRESSION, kBoth, 0, 3, KVR_COMPRESS_ZSTD) \
  I(REMOVE_UNUSED_SOLUTIONS, kBoth, 0, 1, KVR_OFF) \
  I(SENSITIVITY_ALL, kBoth, 0, 1, KVR_OFF) \
  I(SENSITIVITY_OPTIMIZER, kBoth, 0, 6, KVR_OPTIMIZER_FREE_SIMPLEX) \
  I(SENSITIVITY_TYPE, kBoth, 0, 0, KVR_SENSITIVITY_TYPE_BASIS) \
  I(SIM_BASIS_FACTOR_USE, kBoth, 0, 1, KVR_ON) \
  I(SIM_DEGEN, kBoth, 0, 4, KVR_SIM_DEGEN_FREE) \
  I(SIM_DETECT_PWL, kBoth, 0, 1, KVR_ON) \
  I(SIM_DUAL_CRASH, kMin, 0, 0, 90) \
  I(SIM_DUAL_PHASEONE_METHOD, kBoth, 0, 10, 0) \
  I(SIM_DUAL_RESTRICT_SELECTION, kBoth, 0, 100, 50) \
  I(SIM_DUAL_SELECTION, kBoth, 0, 5, KVR_SIM_SELECTION_FREE) \
  I(SIM_EXPLOIT_DUPVEC, kBoth, 0, 2, KVR_SIM_EXPLOIT_DUPVEC_OFF) \
  I(SIM_HOTSTART, kBoth, 0, 2, KVR_SIM_HOTSTART_FREE) \
  I(SIM_HOTSTART_LU, kBoth, 0, 1, KVR_ON) \
  I(SIM_MAX_ITERATIONS, kMin, 0, 0, 10000000) \
  I(SIM_MAX_NUM_SETBACKS, kMin, 0, 0, 250) \
  I(SIM_NON_SINGULAR, kBoth, 0, 1, KVR_ON) \
  I(SIM_PRIMAL_CRASH, kMin, 0, 0, 90) \
  I(SIM_PRIMAL_PHASEONE_METHOD, kBoth, 0, 10, 0) \
  I(SIM_PRIMAL_RESTRICT_SELECTION, kBoth, 0, 100, 50) \
  I(SIM_PRIMAL_SELECTION, kBoth, 0, 5, KVR_SIM_SELECTION_FREE) \
  I(SIM_REFACTOR_FREQ, kMin, 0, 0, 0) \
  I(SIM_REFORMULATION, kBoth, 0, 3, KVR_SIM_REFORMULATION_OFF) \
  I(SIM_SAVE_LU, kBoth, 0, 1, KVR_OFF) \
  I(SIM_SCALING, kBoth, 0, 1, KVR_SCALING_FREE) \
  I(SIM_SCALING_METHOD, kBoth, 0, 1, KVR_SCALING_METHOD_POW2) \
  I(SIM_SEED, kBoth, 0, 32749, 23456) \
  I(SIM_SOLVE_FORM, kBoth, 0, 2, KVR_SOLVE_FREE) \
  I(SIM_STABILITY_PRIORITY, kBoth, 0, 100, 50) \
  I(SIM_SWITCH_OPTIMIZER, kBoth, 0, 1, KVR_OFF) \
  I(SOL_FILTER_KEEP_BASIC, kBoth, 0, 1, KVR_OFF) \
  I(SOL_FILTER_KEEP_RANGED, kBoth, 0, 1, KVR_OFF) \
  I(SOL_READ_NAME_WIDTH, kNone, 0, 0, -1) \
  I(SOL_READ_WIDTH, kMin, 80, 0, 1024) \
  I(SOLUTION_CALLBACK, kBoth, 0, 1, KVR_OFF) \
  I(TIMING_LEVEL, kMin, 0, 0, 1) \
  I(WRITE_BAS_CONSTRAINTS, kBoth, 0, 1, KVR_ON) \
  I(WRITE_BAS_HEAD, kBoth, 0, 1, KVR_ON) \
  I(WRITE_BAS_VARIABLES, kBoth, 0, 1, KVR_ON) \
  I(WRITE_COMPRESSION, kMin, 0, 0, 9) \
  I(WRITE_DATA_PARAM, kBoth, 0, 1, KVR_OFF) \
  I(WRITE_FREE_CON, kBoth, 0, 1, KVR_ON) \
  I(WRITE_GENERIC_NAMES, kBoth, 0, 1, KVR_OFF) \
  I(WRITE_GENERIC_NAMES_IO, kMin, 0, 0, 1) \
  I(WRITE_IGNORE_INCOMPATIBLE_ITEMS, kBoth, 0, 1, KVR_OFF) \
  I(WRITE_INT_CONSTRAINTS, kBoth, 0, 1, KVR_ON) \
  I(WRITE_INT_HEAD, kBoth, 0, 1, KVR_ON) \
  I(WRITE_INT_VARIABLES, kBoth, 0, 1, KVR_ON) \
  I(WRITE_JSON_INDENTATION, kBoth, 0, 1, KVR_OFF) \
  I(WRITE_LP_FULL_OBJ, kBoth, 0, 1, KVR_ON) \
  I(WRITE_LP_LINE_WIDTH, kMin, 40, 0, 80) \
  I(WRITE_MPS_FORMAT, kBoth, 0, 3, KVR_MPS_FORMAT_FREE) \
  I(WRITE_MPS_INT, kBoth, 0, 1, KVR_ON) \
  I(WRITE_SOL_BARVARIABLES, kBoth, 0, 1, KVR_ON) \
  I(WRITE_SOL_CONSTRAINTS, kBoth, 0, 1, KVR_ON) \
  I(WRITE_SOL_HEAD, kBoth, 0, 1, KVR_ON) \
  I(WRITE_SOL_IGNORE_INVALID_NAMES, kBoth, 0, 1, KVR_OFF) \
  I(WRITE_SOL_VARIABLES, kBoth, 0, 1, KVR_ON) \
  I(WRITE_TASK_INC_SOL, kBoth, 0, 1, KVR_ON) \
  I(WRITE_XML_MODE, kBoth, 0, 1, KVR_WRITE_XML_MODE_ROW)

// Double parameters: name, check kind, minimum, maximum, default.
#define KOVRA_DOU_PARAMS(D) \
  D(ANA_SOL_INFEAS_TOL, kMin, 0.0, 0.0, 1.0e-6) \
  D(BASIS_REL_TOL_S, kMin, 0.0, 0.0, 1.0e-12) \
  D(BASIS_TOL_S, kMin, 1.0e-9, 0.0, 1.0e-6) \
  D(BASIS_TOL_X, kMin, 1.0e-9, 0.0, 1.0e-6) \
  D(CHECK_CONVEXITY_REL_TOL, kMin, 0.0, 0.0, 1.0e-10) \
  D(DATA_SYM_MAT_TOL, kBoth, 1.0e-16, 1.0e-6, 1.0e-12) \
  D(DATA_SYM_MAT_TOL_HUGE, kMin, 0.0, 0.0, 1.0e+20) \
  D(DATA_SYM_MAT_TOL_LARGE, kMin, 0.0, 0.0, 1.0e+10) \
  D(DATA_TOL_AIJ_HUGE, kMin, 0.0, 0.0, 1.0e+20) \
  D(DATA_TOL_AIJ_LARGE, kMin, 0.0, 0.0, 1.0e+10) \
  D(DATA_TOL_BOUND_INF, kMin, 0.0, 0.0, 1.0e+16) \
  D(DATA_TOL_BOUND_WRN, kMin, 0.0, 0.0, 1.0e+8) \
  D(DATA_TOL_C_HUGE, kMin, 0.0, 0.0, 1.0e+16) \
  D(DATA_TOL_CJ_LARGE, kMin, 0.0, 0.0, 1.0e+8) \
  D(DATA_TOL_QIJ, kMin, 0.0, 0.0, 1.0e-16) \
  D(DATA_TOL_X, kMin, 0.0, 0.0, 1.0e-8) \
  D(INTPNT_CO_TOL_DFEAS, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_CO_TOL_INFEAS, kBoth, 0.0, 1.0, 1.0e-12) \
  D(INTPNT_CO_TOL_MU_RED, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_CO_TOL_NEAR_REL, kMin, 1.0, 0.0, 1000.0) \
  D(INTPNT_CO_TOL_PFEAS, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_CO_TOL_REL_GAP, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_QO_TOL_DFEAS, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_QO_TOL_INFEAS, kBoth, 0.0, 1.0, 1.0e-12) \
  D(INTPNT_QO_TOL_MU_RED, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_QO_TOL_NEAR_REL, kMin, 1.0, 0.0, 1000.0) \
  D(INTPNT_QO_TOL_PFEAS, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_QO_TOL_REL_GAP, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_TOL_DFEAS, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_TOL_DSAFE, kMin, 1.0e-4, 0.0, 1.0) \
  D(INTPNT_TOL_INFEAS, kBoth, 0.0, 1.0, 1.0e-10) \
  D(INTPNT_TOL_MU_RED, kBoth, 0.0, 1.0, 1.0e-16) \
  D(INTPNT_TOL_PATH, kBoth, 0.0, 0.9999, 1.0e-8) \
  D(INTPNT_TOL_PFEAS, kBoth, 0.0, 1.0, 1.0e-8) \
  D(INTPNT_TOL_PSAFE, kMin, 1.0e-4, 0.0, 1.0) \
  D(INTPNT_TOL_REL_GAP, kMin, 1.0e-14, 0.0, 1.0e-8) \
  D(INTPNT_TOL_REL_STEP, kBoth, 1.0e-4, 0.999999, 0.9999) \
  D(INTPNT_TOL_STEP_SIZE, kBoth, 0.0, 1.0, 1.0e-6) \
  D(LOWER_OBJ_CUT, kNone, 0.0, 0.0, -1.0e+30) \
  D(LOWER_OBJ_CUT_FINITE_TRH, kNone, 0.0, 0.0, -5.0e+29) \
  D(MIO_DJC_MAX_BIGM, kMin, 0.0, 0.0, 1.0e+6) \
  D(MIO_MAX_TIME, kNone, 0.0, 0.0, -1.0) \
  D(MIO_REL_GAP_CONST, kMin, 1.0e-15, 0.0, 1.0e-10) \
  D(MIO_TOL_ABS_GAP, kMin, 0.0, 0.0, 0.0) \
  D(MIO_TOL_ABS_RELAX_INT, kMin, 1.0e-9, 0.0, 1.0e-5) \
  D(MIO_TOL_FEAS, kBoth, 1.0e-9, 1.0e-3, 1.0e-6) \
  D(MIO_TOL_REL_DUAL_BOUND_IMPROVEMENT, kBoth, 0.0, 1.0, 0.0) \
  D(MIO_TOL_REL_GAP, kMin, 0.0, 0.0, 1.0e-4) \
  D(OPTIMIZER_MAX_TIME, kNone, 0.0, 0.0, -1.0) \
  D(PRESOLVE_TOL_ABS_LINDEP, kMin, 0.0, 0.0, 1.0e-6) \
  D(PRESOLVE_TOL_AIJ, kMin, 1.0e-15, 0.0, 1.0e-12) \
  D(PRESOLVE_TOL_PRIMAL_INFEAS_PERTURBATION, kMin, 0.0, 0.0, 1.0e-6) \
  D(PRESOLVE_TOL_REL_LINDEP, kMin, 0.0, 0.0, 1.0e-10) \
  D(PRESOLVE_TOL_S, kMin, 0.0, 0.0, 1.0e-8) \
  D(PRESOLVE_TOL_X, kMin, 0.0, 0.0, 1.0e-8) \
  D(QCQO_REFORMULATE_REL_DROP_TOL, kMin, 0.0, 0.0, 1.0e-15) \
  D(SEMIDEFINITE_TOL_APPROX, kMin, 1.0e-15, 0.0, 1.0e-10) \
  D(SIM_LU_TOL_REL_PIV, kBoth, 1.0e-6, 0.999999, 0.01) \
  D(SIMPLEX_ABS_TOL_PIV, kMin, 1.0e-12, 0.0, 1.0e-7) \
  D(UPPER_OBJ_CUT, kNone, 0.0, 0.0, 1.0e+30) \
  D(UPPER_OBJ_CUT_FINITE_TRH, kNone, 0.0, 0.0, 5.0e+29)

// String parameters: name, default.
#define KOVRA_STR_PARAMS(S) \
  S(BAS_SOL_FILE_NAME, "") \
  S(DATA_FILE_NAME, "") \
  S(DEBUG_FILE_NAME, "") \
  S(INT_SOL_FILE_NAME, "") \
  S(ITR_SOL_FILE_NAME, "") \
  S(MIO_DEBUG_STRING, "") \
  S(PARAM_COMMENT_SIGN, "%%") \
  S(PARAM_READ_FILE_NAME, "") \
  S(PARAM_WRITE_FILE_NAME, "") \
  S(READ_MPS_BOU_NAME, "") \
  S(READ_MPS_OBJ_NAME, "") \
  S(READ_MPS_RAN_NAME, "") \
  S(READ_MPS_RHS_NAME, "") \
  S(REMOTE_TLS_CERT, "") \
  S(REMOTE_TLS_CERT_PATH, "") \
  S(REMOTE_ZELMAR_HOST, "") \
  S(SENSITIVITY_FILE_NAME, "") \
  S(SENSITIVITY_RES_FILE_NAME, "") \
  S(SOL_FILTER_XC_LOW, "") \
  S(SOL_FILTER_XC_UPR, "") \
  S(SOL_FILTER_XX_LOW, "") \
  S(SOL_FILTER_XX_UPR, "") \
  S(STAT_KEY, "") \
  S(STAT_NAME, "") \
  S(WRITE_LP_GEN_VAR_NAME, "XKVRGEN")
// clang-format on

#define INT_ENTRY(n, check, lo, hi, def) {#n, check, lo, hi, def},
// The name is turned into a string and the trailing comma separates the rows, so D(MIO_MAX_TIME,
// kNone, 0.0, 0.0, -1.0) becomes {"MIO_MAX_TIME", kNone, 0.0, 0.0, -1.0}, in the table. The order
// of the arguments must stay that of the fields in paramtable_dou.
#define DOU_ENTRY(n, check, lo, hi, def) {#n, check, lo, hi, def},
#define STR_ENTRY(n, def) {#n, def},
// Pastes the prefix onto the name and drops the other columns, so the row LOG yields KVR_IPAR_LOG.
// A listed name without a matching constant in the interface therefore fails to compile.
#define INT_INDEX(n, ...) KVR_IPAR_##n,
#define DOU_INDEX(n, ...) KVR_DPAR_##n,
#define STR_INDEX(n, ...) KVR_SPAR_##n,

// The arrays of constants take their size from the lists, unlike the tables below, whose size is
// fixed by the header. That makes them the true row counts for the assertions.
constexpr int32_t kIntIndex[] = {KOVRA_INT_PARAMS(INT_INDEX)};
constexpr int32_t kDouIndex[] = {KOVRA_DOU_PARAMS(DOU_INDEX)};
constexpr int32_t kStrIndex[] = {KOVRA_STR_PARAMS(STR_INDEX)};

}  // namespace

// A constexpr variable at namespace scope would have internal linkage on its own; the extern
// declarations in the header make these tables visible to other sources. With too many rows the
// initializer is an error, but with too few the rest would silently be zero-filled, with null
// names, which is why the counts are asserted separately.
constexpr paramtable_int paramtable_ints[PARAMTABLE_NUMINT] = {KOVRA_INT_PARAMS(INT_ENTRY)};
constexpr paramtable_dou paramtable_dous[PARAMTABLE_NUMDOU] = {KOVRA_DOU_PARAMS(DOU_ENTRY)};
constexpr paramtable_str paramtable_strs[PARAMTABLE_NUMSTR] = {KOVRA_STR_PARAMS(STR_ENTRY)};

namespace {

// The order that defines the indexes: letters compared as lower case.
constexpr int indexorder(const char *a, const char *b) {
  // Only A to Z are changed, without regard to the locale: 'S' (83) becomes 's' (115), while '_'
  // stays 95. This puts the underscore before the letters instead of after them.
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The loop stops at the end of a, and also at the end of b, since a zero byte there differs from
  // the character in a. Neither string is read past its end.
  for (; *a && low(*a) == low(*b); ++a, ++b) {
  }
  // Negative, zero or positive as a comes before, equals or follows b. SOL_READ_WIDTH comes before
  // SOLUTION_CALLBACK because '_' (95) is less than 'u' (117); a name that is a prefix of another,
  // as LOG is of LOG_BI, comes first.
  return static_cast<unsigned char>(low(*a)) - static_cast<unsigned char>(low(*b));
}

// Plain byte order, the order of the lookup tables.
constexpr int byteorder(const char *a, const char *b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  // The casts make bytes above 127 compare as large values whether or not char is signed. Here
  // SOLUTION_CALLBACK comes before SOL_READ_WIDTH, the reverse of indexorder, because 'U' (85) is
  // less than '_' (95).
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// Counts by hand because the result is needed in a static assertion, and strlen is not guaranteed
// to be usable in a constant expression.
constexpr int32_t namelength(const char *s) {
  int32_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Each row stands at the index its constant gives, and the rows follow the
// index order strictly; so the constants of the interface and the table agree.
template <typename Row, size_t N>
constexpr bool wellordered(const Row (&rows)[N], const int32_t (&index)[N]) {
  for (size_t i = 0; i < N; ++i) {
    // A parameter inserted in the middle moves the index of each later one of its type, so the
    // interface constants have to move with it or this comparison fails.
    if (index[i] != static_cast<int32_t>(i)) return false;
    // 9 is the length of each of the three prefixes, such as "KVR_IPAR_". With the limit of 48 a
    // bare name may have up to 39 characters; PRESOLVE_TOL_PRIMAL_INFEAS_PERTURBATION has exactly
    // 39, so a longer one needs a larger PARAMTABLE_MAXFULLNAME.
    if (namelength(rows[i].name) + 9 > PARAMTABLE_MAXFULLNAME) return false;
    // Equality is refused as well, so two names of one type can't be the same or differ in case
    // alone.
    if (i > 0 && indexorder(rows[i - 1].name, rows[i].name) >= 0) return false;
  }
  return true;
}

// When a parameter is added or removed, the matching count in the header must change too. These
// checks come first so that a wrong count is reported as such.
static_assert(sizeof kIntIndex / sizeof kIntIndex[0] == PARAMTABLE_NUMINT);
static_assert(sizeof kDouIndex / sizeof kDouIndex[0] == PARAMTABLE_NUMDOU);
static_assert(sizeof kStrIndex / sizeof kStrIndex[0] == PARAMTABLE_NUMSTR);
// Both arrays must have the same length for N to be deduced, and the whole check runs in the
// compiler at no cost to the program.
static_assert(wellordered(paramtable_ints, kIntIndex));
static_assert(wellordered(paramtable_dous, kDouIndex));
static_assert(wellordered(paramtable_strs, kStrIndex));

// A lookup table: the names in byte order, and for each position the index.
template <size_t N>
struct lookup {
  // The names are kept apart from the indexes because the search takes a plain array of string
  // pointers. They point to the same literals as the table rows; no text is copied.
  std::array<const char *, N> names{};
  // Runs parallel to names: index[p] is the parameter index of names[p], so both arrays must be
  // permuted together.
  std::array<int32_t, N> index{};
};

// An insertion sort, simple enough to run as a constant expression. The rows come in index order,
// which differs from byte order only where an underscore meets a letter, so few entries have to
// move.
template <typename Row, size_t N>
constexpr lookup<N> makelookup(const Row (&rows)[N]) {
  // The empty initializers of the members matter here: a constexpr function can't read elements
  // that were never initialized, and before C++20 can't even declare such a variable.
  lookup<N> t;
  for (size_t i = 0; i < N; ++i) {
    size_t j = i;
    // Positions below i are already sorted, and larger names move up one place to open a gap.
    // SOLUTION_CALLBACK moves past the four integer parameters that begin with SOL_.
    for (; j > 0 && byteorder(t.names[j - 1], rows[i].name) > 0; --j) {
      t.names[j] = t.names[j - 1];
      t.index[j] = t.index[j - 1];
    }
    t.names[j] = rows[i].name;
    // The row number is stored, not the sorted position. In the double table SIMPLEX_ABS_TOL_PIV
    // has index 58 but lands at position 57, and SIM_LU_TOL_REL_PIV with index 57 lands at 58.
    t.index[j] = static_cast<int32_t>(i);
  }
  return t;
}

// Being constexpr, the sorted tables exist before any code runs, so a lookup during static
// initialization works too.
constexpr lookup<PARAMTABLE_NUMINT> kIntLookup = makelookup(paramtable_ints);
constexpr lookup<PARAMTABLE_NUMDOU> kDouLookup = makelookup(paramtable_dous);
constexpr lookup<PARAMTABLE_NUMSTR> kStrLookup = makelookup(paramtable_strs);

template <size_t N>
int32_t find(const lookup<N> &t, const char *name) {
  // The result is a position in byte order, which is not yet a parameter index.
  const int32_t pos = strtab_find(static_cast<int32_t>(N), t.names.data(), name);
  // Returning pos itself would be right for many names and wrong for those whose place differs in
  // the two orders: position 57 of the doubles has to give 58. Any negative answer becomes -1.
  return pos < 0 ? -1 : t.index[pos];
}

}  // namespace

// The strings are literals, so the caller must not free them. Another prefix of a different length
// would also break the 9 used in wellordered.
const char *paramtable_prefix(int32_t type) {
  switch (type) {
    case KVR_PAR_INT_TYPE:
      return "KVR_IPAR_";
    case KVR_PAR_DOU_TYPE:
      return "KVR_DPAR_";
    case KVR_PAR_STR_TYPE:
      return "KVR_SPAR_";
    default:
      return nullptr;
  }
}

int32_t paramtable_count(int32_t type) {
  switch (type) {
    case KVR_PAR_INT_TYPE:
      return PARAMTABLE_NUMINT;
    case KVR_PAR_DOU_TYPE:
      return PARAMTABLE_NUMDOU;
    case KVR_PAR_STR_TYPE:
      return PARAMTABLE_NUMSTR;
    default:
      // A loop from 0 up to this count does nothing for an unknown type, but a caller that uses it
      // as a size has to test for -1 first.
      return -1;
  }
}

// Each type is searched only in its own table, so LOG is found among the integers and gives -1
// among the doubles. The result can be used directly as a row number in the table of that type.
int32_t paramtable_find(int32_t type, const char *name) {
  // A null name counts as not found, and is caught here before it reaches the search.
  if (!name) return -1;
  switch (type) {
    case KVR_PAR_INT_TYPE:
      return find(kIntLookup, name);
    case KVR_PAR_DOU_TYPE:
      return find(kDouLookup, name);
    case KVR_PAR_STR_TYPE:
      return find(kStrLookup, name);
    default:
      // An unknown type gives the same -1 as an unknown name; a caller that must tell them apart
      // can ask paramtable_count.
      return -1;
  }
}
