// Reports of response codes: one member per code. A member formats the code's
// message template with its values into the task's text builder, hands the text
// to the task's response handler or writes it as one line to the error stream
// (warnings: the warning stream), records it as the task's last error and
// returns the code. Warnings are counted per task and code, capped by
// KVR_IPAR_MAX_NUM_WARNINGS, and become failures only when the response
// handler answers non-zero.
//
// Every member takes (source file, line, task) and then one value per
// conversion of the template, in template order; file and line name the
// caller's check and appear nowhere. The integers of a brace conversion such
// as "%{wjp}e" are constants of the member and are not passed.
#ifndef KOVRA_API_RESCODE_H
#define KOVRA_API_RESCODE_H

#include <cstdint>

#include <kovra.h>

// Expands one X-macro table of response codes into a family of typed report functions, so a code,
// its symbol, its description, its message template and the types of its values stay together in a
// single entry. The declaring macro uses just the member name and the value types; the code,
// description and template columns serve other expansions of the same table. A caller that finds a
// failed check calls the matching member with its source position, the task and the template's
// values, and gets the response code back to pass on. Warning counts are kept per task and can be
// read back by code. A second, data-only description of the members lets a test compare the built
// argument lists with the conversions in the templates.
struct kvrenvt;
// An incomplete type is enough here because the declarations below only take pointers to it; code
// that reads the task's members needs the full definition.
struct kvrtaskt;

// The response codes, one entry per code in increasing order of value, the
// one list behind the code table (kovradef), the report members below and the
// symbolic names (constnames):
//
//   X(member, code, description, message template, value types...)
//
// The report of a code is rescode_report_<member>; it takes the value types
// after (file, line, task), one per conversion of the template, in order.
// The description is the text KVR_getcodedesc returns.
// clang-format off
#define RESCODE_MEMBERS(X) \
  X(ok, KVR_RES_OK,                                                                                \
    "No error occurred.",                                                                          \
    "No error occurred.")                                                                          \
  X(wrn_open_param_file, KVR_RES_WRN_OPEN_PARAM_FILE,                                              \
    "The parameter file could not be opened.",                                                     \
    "Could not open the parameter file '%s'.",                                                     \
    const char *)                                                                                  \
  X(wrn_large_bound, KVR_RES_WRN_LARGE_BOUND,                                                      \
    "A numerically large bound value is specified.",                                               \
    "A numerically large bound value %{wjp}e is specified for %s '%s' (%i).",                      \
    double, const char *, const char *, int32_t)                                                   \
  X(wrn_large_lo_bound, KVR_RES_WRN_LARGE_LO_BOUND,                                                \
    "A numerically large lower bound value is specified.",                                         \
    "A numerically large lower bound value %{wjp}e is specified for %s '%s' (%i).",                \
    double, const char *, const char *, int32_t)                                                   \
  X(wrn_large_up_bound, KVR_RES_WRN_LARGE_UP_BOUND,                                                \
    "A numerically large upper bound value is specified.",                                         \
    "A numerically large upper bound value %{wjp}e is specified for %s '%s' (%i).",                \
    double, const char *, const char *, int32_t)                                                   \
  X(wrn_large_con_fx, KVR_RES_WRN_LARGE_CON_FX,                                                    \
    "An equality constraint is fixed to a numerically large value.",                               \
    "The constraint '%s' (%i) is fixed to the numerically large value %{wjp}e.",                   \
    const char *, int32_t, double)                                                                 \
  X(wrn_large_cj, KVR_RES_WRN_LARGE_CJ,                                                            \
    "A numerically large value is specified for one c_j.",                                         \
    "The objective coefficient %{wjp}e of variable '%s' (%i) is numerically large.",               \
    double, const char *, int32_t)                                                                 \
  X(wrn_large_aij, KVR_RES_WRN_LARGE_AIJ,                                                          \
    "A numerically large value is specified for an element in A.",                                 \
    "The A matrix contains a large value of %{wjp}e in constraint '%s' (%i) at variable '%s' (%i).", \
    double, const char *, int32_t, const char *, int32_t)                                          \
  X(wrn_zero_aij, KVR_RES_WRN_ZERO_AIJ,                                                            \
    "One or more zero elements are specified in A.",                                               \
    "%i zero element(s) are specified in the A matrix.",                                           \
    int32_t)                                                                                       \
  X(wrn_name_max_len, KVR_RES_WRN_NAME_MAX_LEN,                                                    \
    "A name is longer than the buffer that is supposed to hold it.",                               \
    "A name of length %l is longer than the buffer of length %l that is supposed to hold it.",     \
    int64_t, int64_t)                                                                              \
  X(wrn_spar_max_len, KVR_RES_WRN_SPAR_MAX_LEN,                                                    \
    "A value for a string parameter is longer than the buffer that is supposed to hold it.",       \
    "A value for a string parameter is longer than the buffer that is supposed to hold it.")       \
  X(wrn_mps_split_rhs_vector, KVR_RES_WRN_MPS_SPLIT_RHS_VECTOR,                                    \
    "An RHS vector is split into several nonadjacent parts in an MPS file.",                       \
    "The RHS vector '%s' is split into several nonadjacent parts.",                                \
    const char *)                                                                                  \
  X(wrn_mps_split_ran_vector, KVR_RES_WRN_MPS_SPLIT_RAN_VECTOR,                                    \
    "A RANGE vector is split into several nonadjacent parts in an MPS file.",                      \
    "The RANGE vector '%s' is split into several nonadjacent parts.",                              \
    const char *)                                                                                  \
  X(wrn_mps_split_bou_vector, KVR_RES_WRN_MPS_SPLIT_BOU_VECTOR,                                    \
    "A BOUNDS vector is split into several nonadjacent parts in an MPS file.",                     \
    "The BOUNDS vector '%s' is split into several nonadjacent parts.",                             \
    const char *)                                                                                  \
  X(wrn_lp_old_quad_format, KVR_RES_WRN_LP_OLD_QUAD_FORMAT,                                        \
    "Missing '/2' after quadratic expressions in bound or objective.",                             \
    "Missing '/2' after a quadratic expression; the old LP quadratic format is assumed.")          \
  X(wrn_lp_drop_variable, KVR_RES_WRN_LP_DROP_VARIABLE,                                            \
    "A variable is ignored because it was not previously defined.",                                \
    "The variable '%s' is ignored because it was not previously defined.",                         \
    const char *)                                                                                  \
  X(wrn_nz_in_upr_tri, KVR_RES_WRN_NZ_IN_UPR_TRI,                                                  \
    "Non-zero elements specified in the upper triangle of a matrix were ignored.",                 \
    "Non-zero elements in the upper triangle of the matrix '%s' were ignored.",                    \
    const char *)                                                                                  \
  X(wrn_dropped_nz_qobj, KVR_RES_WRN_DROPPED_NZ_QOBJ,                                              \
    "One or more non-zero elements were dropped in the Q matrix in the objective.",                \
    "%i non-zero element(s) were dropped from the Q matrix in the objective.",                     \
    int32_t)                                                                                       \
  X(wrn_ignore_integer, KVR_RES_WRN_IGNORE_INTEGER,                                                \
    "Ignored integer constraints.",                                                                \
    "The integer constraints are ignored.")                                                        \
  X(wrn_no_global_optimizer, KVR_RES_WRN_NO_GLOBAL_OPTIMIZER,                                      \
    "No global optimizer is available.",                                                           \
    "No global optimizer is available for the problem type %s.",                                   \
    const char *)                                                                                  \
  X(wrn_mio_infeasible_final, KVR_RES_WRN_MIO_INFEASIBLE_FINAL,                                    \
    "The final mixed-integer problem with all the integer variables fixed at their optimal values is infeasible.", \
    "The final problem with all integer variables fixed at their optimal values is infeasible (%s).", \
    const char *)                                                                                  \
  X(wrn_sol_filter, KVR_RES_WRN_SOL_FILTER,                                                        \
    "Invalid solution filter is specified.",                                                       \
    "The solution filter '%s' is invalid and is ignored.",                                         \
    const char *)                                                                                  \
  X(wrn_undef_sol_file_name, KVR_RES_WRN_UNDEF_SOL_FILE_NAME,                                      \
    "Undefined name occurred in a solution.",                                                      \
    "The %s name '%s' in the solution file is undefined.",                                         \
    const char *, const char *)                                                                    \
  X(wrn_sol_file_ignored_con, KVR_RES_WRN_SOL_FILE_IGNORED_CON,                                    \
    "One or more lines in the constraint section were ignored when reading a solution file.",      \
    "%i line(s) in the constraint section of the solution file were ignored.",                     \
    int32_t)                                                                                       \
  X(wrn_sol_file_ignored_var, KVR_RES_WRN_SOL_FILE_IGNORED_VAR,                                    \
    "One or more lines in the variable section were ignored when reading a solution file.",        \
    "%i line(s) in the variable section of the solution file were ignored.",                       \
    int32_t)                                                                                       \
  X(wrn_too_few_basis_vars, KVR_RES_WRN_TOO_FEW_BASIS_VARS,                                        \
    "An incomplete basis has been specified. Too few basis variables are specified.",              \
    "Too few basis variables are specified: %i are given and %i are expected.",                    \
    int32_t, int32_t)                                                                              \
  X(wrn_too_many_basis_vars, KVR_RES_WRN_TOO_MANY_BASIS_VARS,                                      \
    "A basis with too many variables has been specified.",                                         \
    "Too many basis variables are specified: %i are given and %i are expected.",                   \
    int32_t, int32_t)                                                                              \
  X(wrn_empty_name, KVR_RES_WRN_EMPTY_NAME,                                                        \
    "A variable or constraint name is empty. The output file may be invalid.",                     \
    "A variable or constraint name is empty. The output file may be invalid.")                     \
  X(wrn_using_generic_names, KVR_RES_WRN_USING_GENERIC_NAMES,                                      \
    "Generic names are used because a name is invalid or missing.",                                \
    "Generic names are used because a name is not valid.")                                         \
  X(wrn_invalid_mps_name, KVR_RES_WRN_INVALID_MPS_NAME,                                            \
    "A name, for example a row name, is not a valid MPS name.",                                    \
    "A name e.g. a row name is not a valid MPS name.")                                             \
  X(wrn_invalid_mps_obj_name, KVR_RES_WRN_INVALID_MPS_OBJ_NAME,                                    \
    "The objective name is not a valid MPS name.",                                                 \
    "The objective name is not a valid MPS name.")                                                 \
  X(wrn_param_name_dou, KVR_RES_WRN_PARAM_NAME_DOU,                                                \
    "The parameter name is not recognized as a double parameter.",                                 \
    "The parameter name '%s' is not recognized as a double parameter.",                            \
    const char *)                                                                                  \
  X(wrn_param_name_int, KVR_RES_WRN_PARAM_NAME_INT,                                                \
    "The parameter name is not recognized as an integer parameter.",                               \
    "The parameter name '%s' is not recognized as an integer parameter.",                          \
    const char *)                                                                                  \
  X(wrn_param_name_str, KVR_RES_WRN_PARAM_NAME_STR,                                                \
    "The parameter name is not recognized as a string parameter.",                                 \
    "The parameter name '%s' is not recognized as a string parameter.",                            \
    const char *)                                                                                  \
  X(wrn_param_str_value, KVR_RES_WRN_PARAM_STR_VALUE,                                              \
    "A parameter value string is not recognized.",                                                 \
    "The parameter value string '%s' for parameter %s is not recognized and is ignored.",          \
    const char *, const char *)                                                                    \
  X(wrn_param_ignored_cmio, KVR_RES_WRN_PARAM_IGNORED_CMIO,                                        \
    "A parameter was ignored by the mixed-integer optimizer.",                                     \
    "The parameter '%s' is ignored by the mixed-integer optimizer.",                               \
    const char *)                                                                                  \
  X(wrn_zeros_in_sparse_row, KVR_RES_WRN_ZEROS_IN_SPARSE_ROW,                                      \
    "One or more (near) zero elements are specified in a sparse row of a matrix.",                 \
    "%l (near) zero element(s) are specified in the sparse row '%s' (%i) of the matrix '%s'.",     \
    int64_t, const char *, int32_t, const char *)                                                  \
  X(wrn_zeros_in_sparse_col, KVR_RES_WRN_ZEROS_IN_SPARSE_COL,                                      \
    "One or more (near) zero elements are specified in a sparse column of a matrix.",              \
    "%l (near) zero element(s) are specified in the sparse column '%s' (%i) of the matrix '%s'.",  \
    int64_t, const char *, int32_t, const char *)                                                  \
  X(wrn_incomplete_linear_dependency_check, KVR_RES_WRN_INCOMPLETE_LINEAR_DEPENDENCY_CHECK,        \
    "The linear dependency check(s) is incomplete.",                                               \
    "The linear dependency check(s) is incomplete. Either it was too costly or numerical problems prevented it.") \
  X(wrn_eliminator_space, KVR_RES_WRN_ELIMINATOR_SPACE,                                            \
    "The eliminator is skipped at least once due to lack of space.",                               \
    "The eliminator is skipped at least once due to lack of space.")                               \
  X(wrn_presolve_outofspace, KVR_RES_WRN_PRESOLVE_OUTOFSPACE,                                      \
    "The presolve is incomplete due to lack of space.",                                            \
    "The presolve is incomplete due to lack of space.")                                            \
  X(wrn_presolve_primal_pertubations, KVR_RES_WRN_PRESOLVE_PRIMAL_PERTUBATIONS,                    \
    "The presolve perturbed the bounds of the primal problem. This is an indication that the problem is nearly infeasible.", \
    "The bounds of the constraints and variables was perturbed. The number of perturbations was %i and the total pertubation was %{p}e.", \
    int32_t, double)                                                                               \
  X(wrn_write_changed_names, KVR_RES_WRN_WRITE_CHANGED_NAMES,                                      \
    "Some names were changed because they were invalid for the output file format.",               \
    "Some names were changed because they were invalid for the output file format.")               \
  X(wrn_write_discarded_cfix, KVR_RES_WRN_WRITE_DISCARDED_CFIX,                                    \
    "The fixed objective term could not be converted to a variable and was discarded in the output file.", \
    "The fixed objective term could not be converted to a variable and was discarded in the output file.") \
  X(wrn_duplicate_constraint_names, KVR_RES_WRN_DUPLICATE_CONSTRAINT_NAMES,                        \
    "Two constraint names are identical.",                                                         \
    "The constraints %i and %i have the same name '%s'.",                                          \
    int32_t, int32_t, const char *)                                                                \
  X(wrn_duplicate_variable_names, KVR_RES_WRN_DUPLICATE_VARIABLE_NAMES,                            \
    "Two variable names are identical.",                                                           \
    "The variables %i and %i have the same name '%s'.",                                            \
    int32_t, int32_t, const char *)                                                                \
  X(wrn_duplicate_barvariable_names, KVR_RES_WRN_DUPLICATE_BARVARIABLE_NAMES,                      \
    "Two symmetric matrix variable names are identical.",                                          \
    "The symmetric matrix variables %i and %i have the same name '%s'.",                           \
    int32_t, int32_t, const char *)                                                                \
  X(wrn_duplicate_cone_names, KVR_RES_WRN_DUPLICATE_CONE_NAMES,                                    \
    "Two cone names are identical.",                                                               \
    "The cones %i and %i have the same name '%s'.",                                                \
    int32_t, int32_t, const char *)                                                                \
  X(wrn_write_lp_invalid_var_names, KVR_RES_WRN_WRITE_LP_INVALID_VAR_NAMES,                        \
    "The LP file will be written with generic variable names.",                                    \
    "Variable name '%s' (%i) is not a valid LP name: Writing generic variable names.",             \
    const char *, int32_t)                                                                         \
  X(wrn_write_lp_duplicate_var_names, KVR_RES_WRN_WRITE_LP_DUPLICATE_VAR_NAMES,                    \
    "The LP file will be written with generic variable names.",                                    \
    "Variable %i and %i have the same name ('%s'): Writing generic variable names.",               \
    int32_t, int32_t, const char *)                                                                \
  X(wrn_write_lp_invalid_con_names, KVR_RES_WRN_WRITE_LP_INVALID_CON_NAMES,                        \
    "The LP file will be written with generic constraint names.",                                  \
    "Constraint name '%s' (%i) is not a valid LP name: Writing generic constraint names.",         \
    const char *, int32_t)                                                                         \
  X(wrn_write_lp_duplicate_con_names, KVR_RES_WRN_WRITE_LP_DUPLICATE_CON_NAMES,                    \
    "The LP file will be written with generic constraint names.",                                  \
    "Constraint %i and %i have the same name ('%s'): Writing generic constraint names.",           \
    int32_t, int32_t, const char *)                                                                \
  X(wrn_ana_large_bounds, KVR_RES_WRN_ANA_LARGE_BOUNDS,                                            \
    "The problem analyzer found one or more very large constraint or variable bounds.",            \
    "The problem analyzer found %i very large %s bound(s), for example on '%s'.",                  \
    int32_t, const char *, const char *)                                                           \
  X(wrn_ana_c_zero, KVR_RES_WRN_ANA_C_ZERO,                                                        \
    "The problem analyzer found that all coefficients in the linear part of the objective are zero.", \
    "All the coefficients in the linear part of the objective are zero.")                          \
  X(wrn_ana_empty_cols, KVR_RES_WRN_ANA_EMPTY_COLS,                                                \
    "The problem analyzer found columns in which all coefficients are zero.",                      \
    "The problem analyzer found %i empty column(s), for example '%s'.",                            \
    int32_t, const char *)                                                                         \
  X(wrn_ana_close_bounds, KVR_RES_WRN_ANA_CLOSE_BOUNDS,                                            \
    "The problem analyzer found ranged constraints or variables with very close upper and lower bounds.", \
    "The problem analyzer found %i ranged item(s) with very close bounds, for example '%s' with a range of %e.", \
    int32_t, const char *, double)                                                                 \
  X(wrn_ana_almost_int_bounds, KVR_RES_WRN_ANA_ALMOST_INT_BOUNDS,                                  \
    "The problem analyzer found bounds that are nearly integral.",                                 \
    "The problem analyzer found %i bound(s) that are almost integral, for example %e.",            \
    int32_t, double)                                                                               \
  X(wrn_no_infeasibility_report_when_matrix_variables, KVR_RES_WRN_NO_INFEASIBILITY_REPORT_WHEN_MATRIX_VARIABLES, \
    "An infeasibility report is not available when the problem contains matrix variables.",        \
    "An infeasibility report is not available when the problem contains matrix variables.")        \
  X(wrn_no_dualizer, KVR_RES_WRN_NO_DUALIZER,                                                      \
    "No automatic dualizer is available for the specified problem.",                               \
    "No automatic dualizer is available for the problem; the primal form is solved.")              \
  X(wrn_sym_mat_large, KVR_RES_WRN_SYM_MAT_LARGE,                                                  \
    "A numerically large value is specified for an element in a symmetric matrix.",                \
    "At row %i and column %i the symmetric matrix contains the large value %{wjp}e.",              \
    int32_t, int32_t, double)                                                                      \
  X(wrn_modified_double_parameter, KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER,                          \
    "A double parameter related to solver tolerances has a non-default value.",                    \
    "The double parameter %s has value %{jp}e instead of default value %{jp}e.",                   \
    const char *, double, double)                                                                  \
  X(wrn_large_fij, KVR_RES_WRN_LARGE_FIJ,                                                          \
    "A numerically large value is specified for an element in F.",                                 \
    "The F matrix contains a large value of %{wjp}e in affine expression %l at variable %i.",      \
    double, int64_t, int32_t)                                                                      \
  X(err_older_dll, KVR_RES_ERR_OLDER_DLL,                                                          \
    "The dynamic link library is older than the specified version.",                               \
    "The dynamic link library version %i.%i.%i.%i is older than expected version %i.%i.%i.%i.",    \
    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)                        \
  X(err_newer_dll, KVR_RES_ERR_NEWER_DLL,                                                          \
    "The dynamic link library is newer than the specified version.",                               \
    "The dynamic link library version %i.%i.%i.%i is newer than version %i.%i.%i.%i.",             \
    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)                        \
  X(err_link_file_dll, KVR_RES_ERR_LINK_FILE_DLL,                                                  \
    "A file cannot be linked to a stream in this build of the library.",                           \
    "A file cannot be linked to a stream in this build of the library.")                           \
  X(err_thread_mutex_init, KVR_RES_ERR_THREAD_MUTEX_INIT,                                          \
    "Could not initialize a mutex.",                                                               \
    "Could not initialize a mutex.")                                                               \
  X(err_thread_mutex_lock, KVR_RES_ERR_THREAD_MUTEX_LOCK,                                          \
    "Could not lock a mutex.",                                                                     \
    "Could not lock a mutex.")                                                                     \
  X(err_thread_mutex_unlock, KVR_RES_ERR_THREAD_MUTEX_UNLOCK,                                      \
    "Could not unlock a mutex.",                                                                   \
    "Could not unlock a mutex.")                                                                   \
  X(err_thread_create, KVR_RES_ERR_THREAD_CREATE,                                                  \
    "Could not create a thread.",                                                                  \
    "Could not create a thread. System error code: %i",                                            \
    int32_t)                                                                                       \
  X(err_thread_cond_init, KVR_RES_ERR_THREAD_COND_INIT,                                            \
    "Could not initialize a condition variable.",                                                  \
    "Could not initialize a condition variable.")                                                  \
  X(err_unknown, KVR_RES_ERR_UNKNOWN,                                                              \
    "Unknown error.",                                                                              \
    "Unknown error.")                                                                              \
  X(err_space, KVR_RES_ERR_SPACE,                                                                  \
    "Out of space.",                                                                               \
    "A (potentially) large memory allocation has failed.")                                         \
  X(err_file_open, KVR_RES_ERR_FILE_OPEN,                                                          \
    "An error occurred while opening a file.",                                                     \
    "An error occurred while opening file '%s'.",                                                  \
    const char *)                                                                                  \
  X(err_file_read, KVR_RES_ERR_FILE_READ,                                                          \
    "An error occurred while reading file.",                                                       \
    "An error occurred while reading file '%s'.",                                                  \
    const char *)                                                                                  \
  X(err_file_write, KVR_RES_ERR_FILE_WRITE,                                                        \
    "An error occurred while writing to a file.",                                                  \
    "An error occurred while writing to file '%s'.",                                               \
    const char *)                                                                                  \
  X(err_data_file_ext, KVR_RES_ERR_DATA_FILE_EXT,                                                  \
    "The data file format cannot be determined from the file name.",                               \
    "The data file format cannot be determined from the file name '%s'.",                          \
    const char *)                                                                                  \
  X(err_invalid_file_name, KVR_RES_ERR_INVALID_FILE_NAME,                                          \
    "An invalid file name has been specified.",                                                    \
    "'%s' is an invalid file name.",                                                               \
    const char *)                                                                                  \
  X(err_invalid_sol_file_name, KVR_RES_ERR_INVALID_SOL_FILE_NAME,                                  \
    "An invalid solution file name has been specified.",                                           \
    "'%s' is an invalid solution file name.",                                                      \
    const char *)                                                                                  \
  X(err_end_of_file, KVR_RES_ERR_END_OF_FILE,                                                      \
    "End of file reached.",                                                                        \
    "End of file reached.")                                                                        \
  X(err_null_env, KVR_RES_ERR_NULL_ENV,                                                            \
    "env is a null pointer.",                                                                      \
    "env is a null pointer.")                                                                      \
  X(err_null_task, KVR_RES_ERR_NULL_TASK,                                                          \
    "task is a null pointer.",                                                                     \
    "task is a null pointer.")                                                                     \
  X(err_invalid_stream, KVR_RES_ERR_INVALID_STREAM,                                                \
    "An invalid stream is referenced.",                                                            \
    "%i is an invalid stream.",                                                                    \
    int32_t)                                                                                       \
  X(err_no_init_env, KVR_RES_ERR_NO_INIT_ENV,                                                      \
    "env is not initialized.",                                                                     \
    "env is not initialized.")                                                                     \
  X(err_invalid_task, KVR_RES_ERR_INVALID_TASK,                                                    \
    "The task is invalid.",                                                                        \
    "The task is invalid.")                                                                        \
  X(err_null_pointer, KVR_RES_ERR_NULL_POINTER,                                                    \
    "An argument to a function is unexpectedly a null pointer.",                                   \
    "Argument '%s' is unexpectedly a null pointer.",                                               \
    const char *)                                                                                  \
  X(err_living_tasks, KVR_RES_ERR_LIVING_TASKS,                                                    \
    "Not all tasks associated with the environment have been deleted.",                            \
    "Not all tasks associated with the environment have been deleted.")                            \
  X(err_blank_name, KVR_RES_ERR_BLANK_NAME,                                                        \
    "An all blank name has been specified.",                                                       \
    "An all blank name has been specified.")                                                       \
  X(err_dup_name, KVR_RES_ERR_DUP_NAME,                                                            \
    "The same name was used multiple times for the same problem item type.",                       \
    "The name '%s' is already used by another %s.",                                                \
    const char *, const char *)                                                                    \
  X(err_format_string, KVR_RES_ERR_FORMAT_STRING,                                                  \
    "The name format string is invalid.",                                                          \
    "The format string '%s' is invalid at position %i in argument '%s'.",                          \
    const char *, int32_t, const char *)                                                           \
  X(err_sparsity_specification, KVR_RES_ERR_SPARSITY_SPECIFICATION,                                \
    "The sparsity included an index that was out of bounds of the shape.",                         \
    "The sparsity specification is invalid.")                                                      \
  X(err_mismatching_dimension, KVR_RES_ERR_MISMATCHING_DIMENSION,                                  \
    "Mismatching dimensions specified in arguments",                                               \
    "Mismatching dimensions specified in %s and %s.",                                              \
    const char *, const char *)                                                                    \
  X(err_invalid_obj_name, KVR_RES_ERR_INVALID_OBJ_NAME,                                            \
    "An invalid objective name is specified.",                                                     \
    "'%s' is an invalid objective name.",                                                          \
    const char *)                                                                                  \
  X(err_invalid_con_name, KVR_RES_ERR_INVALID_CON_NAME,                                            \
    "An invalid constraint name is used.",                                                         \
    "The constraint name '%s' (%i) is invalid.",                                                   \
    const char *, int32_t)                                                                         \
  X(err_invalid_var_name, KVR_RES_ERR_INVALID_VAR_NAME,                                            \
    "An invalid variable name is used.",                                                           \
    "The variable name '%s' (%i) is invalid.",                                                     \
    const char *, int32_t)                                                                         \
  X(err_invalid_cone_name, KVR_RES_ERR_INVALID_CONE_NAME,                                          \
    "An invalid cone name is used.",                                                               \
    "The cone name '%s' (%i) is invalid.",                                                         \
    const char *, int32_t)                                                                         \
  X(err_invalid_barvar_name, KVR_RES_ERR_INVALID_BARVAR_NAME,                                      \
    "An invalid symmetric matrix variable name is used.",                                          \
    "The symmetric matrix variable name '%s' (%i) is invalid.",                                    \
    const char *, int32_t)                                                                         \
  X(err_space_leaking, KVR_RES_ERR_SPACE_LEAKING,                                                  \
    "KOVRA is leaking memory.",                                                                    \
    "KOVRA is leaking memory.")                                                                    \
  X(err_space_no_info, KVR_RES_ERR_SPACE_NO_INFO,                                                  \
    "No available information about the space usage.",                                             \
    "No available information about the space usage.")                                             \
  X(err_dimension_specification, KVR_RES_ERR_DIMENSION_SPECIFICATION,                              \
    "Invalid dimension specification",                                                             \
    "Invalid dimension specification in %s.",                                                      \
    const char *)                                                                                  \
  X(err_axis_name_specification, KVR_RES_ERR_AXIS_NAME_SPECIFICATION,                              \
    "Invalid axis names specification",                                                            \
    "Invalid axis names specification.")                                                           \
  X(err_read_format, KVR_RES_ERR_READ_FORMAT,                                                      \
    "The specified format cannot be read.",                                                        \
    "The specified format cannot be read. The format code is %i.",                                 \
    int32_t)                                                                                       \
  X(err_mps_file, KVR_RES_ERR_MPS_FILE,                                                            \
    "An error occurred while reading an MPS file.",                                                \
    "An error occurred while reading an MPS file.")                                                \
  X(err_mps_inv_field, KVR_RES_ERR_MPS_INV_FIELD,                                                  \
    "A field in the MPS file is invalid. Probably it is too wide.",                                \
    "Field number %i is invalid.",                                                                 \
    int32_t)                                                                                       \
  X(err_mps_inv_marker, KVR_RES_ERR_MPS_INV_MARKER,                                                \
    "An invalid marker has been specified in the MPS file.",                                       \
    "An invalid marker has been specified in the MPS file.")                                       \
  X(err_mps_null_con_name, KVR_RES_ERR_MPS_NULL_CON_NAME,                                          \
    "An empty constraint name is used in an MPS file.",                                            \
    "An empty constraint name is used in an MPS file.")                                            \
  X(err_mps_null_var_name, KVR_RES_ERR_MPS_NULL_VAR_NAME,                                          \
    "An empty variable name is used in an MPS file.",                                              \
    "An empty variable name is used in an MPS file.")                                              \
  X(err_mps_undef_con_name, KVR_RES_ERR_MPS_UNDEF_CON_NAME,                                        \
    "An undefined constraint name occurred in an MPS file.",                                       \
    "'%s' is an undefined constraint name.",                                                       \
    const char *)                                                                                  \
  X(err_mps_undef_var_name, KVR_RES_ERR_MPS_UNDEF_VAR_NAME,                                        \
    "An undefined variable name occurred in an MPS file.",                                         \
    "'%s' is an undefined variable name.",                                                         \
    const char *)                                                                                  \
  X(err_mps_invalid_con_key, KVR_RES_ERR_MPS_INVALID_CON_KEY,                                      \
    "An invalid constraint key occurred in an MPS file.",                                          \
    "'%s' is an invalid constraint key for constraint '%s'.",                                      \
    const char *, const char *)                                                                    \
  X(err_mps_invalid_bound_key, KVR_RES_ERR_MPS_INVALID_BOUND_KEY,                                  \
    "An invalid bound key occurred in an MPS file.",                                               \
    "'%s' is an invalid bound key.",                                                               \
    const char *)                                                                                  \
  X(err_mps_invalid_sec_name, KVR_RES_ERR_MPS_INVALID_SEC_NAME,                                    \
    "An invalid section name occurred in an MPS file.",                                            \
    "An invalid section name occurred in an MPS file.")                                            \
  X(err_mps_no_objective, KVR_RES_ERR_MPS_NO_OBJECTIVE,                                            \
    "No objective is defined in an MPS file.",                                                     \
    "No objective was defined.")                                                                   \
  X(err_mps_splitted_var, KVR_RES_ERR_MPS_SPLITTED_VAR,                                            \
    "All elements in a column of the A matrix must be specified consecutively.",                   \
    "The non-zero elements in a column of A for variable '%s' is not specified consecutively.",    \
    const char *)                                                                                  \
  X(err_mps_mul_con_name, KVR_RES_ERR_MPS_MUL_CON_NAME,                                            \
    "A constraint name occurs more than once in the ROWS section.",                                \
    "The constraint name '%s' appears more than once in the ROWS section.",                        \
    const char *)                                                                                  \
  X(err_mps_mul_qsec, KVR_RES_ERR_MPS_MUL_QSEC,                                                    \
    "Multiple QSECTIONs are specified for a constraint in the MPS data file.",                     \
    "Multiple QSECTIONs are specified for a constraint '%s'.",                                     \
    const char *)                                                                                  \
  X(err_mps_mul_qobj, KVR_RES_ERR_MPS_MUL_QOBJ,                                                    \
    "The Q term in the objective is specified multiple times in the MPS data file.",               \
    "The Q term in the objective is specified multiple times in the MPS data file.")               \
  X(err_mps_inv_sec_order, KVR_RES_ERR_MPS_INV_SEC_ORDER,                                          \
    "The sections in the MPS data file are not in the correct order.",                             \
    "Section '%s' was not expected.",                                                              \
    const char *)                                                                                  \
  X(err_mps_mul_csec, KVR_RES_ERR_MPS_MUL_CSEC,                                                    \
    "Multiple CSECTIONs are given the same name.",                                                 \
    "Multiple CSECTIONs are given the name '%s'.",                                                 \
    const char *)                                                                                  \
  X(err_mps_cone_type, KVR_RES_ERR_MPS_CONE_TYPE,                                                  \
    "Invalid cone type specified in a CSECTION.",                                                  \
    "'%s' is an invalid cone type in a CSECTION.",                                                 \
    const char *)                                                                                  \
  X(err_mps_cone_overlap, KVR_RES_ERR_MPS_CONE_OVERLAP,                                            \
    "A variable is specified to be a member of several cones.",                                    \
    "The variable '%s' is a member of both cone '%s' and cone '%s'.",                              \
    const char *, const char *, const char *)                                                      \
  X(err_mps_cone_repeat, KVR_RES_ERR_MPS_CONE_REPEAT,                                              \
    "A variable is repeated within the CSECTION.",                                                 \
    "The variable '%s' is repeated in the cone '%s'.",                                             \
    const char *, const char *)                                                                    \
  X(err_mps_non_symmetric_q, KVR_RES_ERR_MPS_NON_SYMMETRIC_Q,                                      \
    "A non-symmetric matrix has been specified.",                                                  \
    "A Q matrix is not symmetric at row '%s' and column '%s'.",                                    \
    const char *, const char *)                                                                    \
  X(err_mps_duplicate_q_element, KVR_RES_ERR_MPS_DUPLICATE_Q_ELEMENT,                              \
    "Duplicate elements are specified in a Q matrix.",                                             \
    "An element at row '%s' and column '%s' is specfied twice.",                                   \
    const char *, const char *)                                                                    \
  X(err_mps_invalid_objsense, KVR_RES_ERR_MPS_INVALID_OBJSENSE,                                    \
    "An invalid objective sense is specified.",                                                    \
    "'%s' is an invalid objective sense.",                                                         \
    const char *)                                                                                  \
  X(err_mps_tab_in_field2, KVR_RES_ERR_MPS_TAB_IN_FIELD2,                                          \
    "A tab character occurred in field 2.",                                                        \
    "A tab char occurred in field 2.")                                                             \
  X(err_mps_tab_in_field3, KVR_RES_ERR_MPS_TAB_IN_FIELD3,                                          \
    "A tab character occurred in field 3.",                                                        \
    "A tab char occurred in field 3.")                                                             \
  X(err_mps_tab_in_field5, KVR_RES_ERR_MPS_TAB_IN_FIELD5,                                          \
    "A tab character occurred in field 5.",                                                        \
    "A tab char occurred in field 5.")                                                             \
  X(err_mps_invalid_obj_name, KVR_RES_ERR_MPS_INVALID_OBJ_NAME,                                    \
    "An invalid objective name is specified.",                                                     \
    "'%s' is an invalid objective name is specified.",                                             \
    const char *)                                                                                  \
  X(err_mps_invalid_key, KVR_RES_ERR_MPS_INVALID_KEY,                                              \
    "An invalid indicator key occurred in an MPS file.",                                           \
    "'%s' is an invalid indicator key.",                                                           \
    const char *)                                                                                  \
  X(err_mps_invalid_indicator_constraint, KVR_RES_ERR_MPS_INVALID_INDICATOR_CONSTRAINT,            \
    "An invalid indicator constraint is used. It must not be a ranged constraint.",                \
    "Constraint '%i' is an invalid indicator constraint.",                                         \
    int32_t)                                                                                       \
  X(err_mps_invalid_indicator_variable, KVR_RES_ERR_MPS_INVALID_INDICATOR_VARIABLE,                \
    "An invalid indicator variable is specified. It must be a binary variable.",                   \
    "Variable '%s' (index=%i) is an invalid indicator.",                                           \
    const char *, int32_t)                                                                         \
  X(err_mps_invalid_indicator_value, KVR_RES_ERR_MPS_INVALID_INDICATOR_VALUE,                      \
    "An invalid indicator value is specified. It must be either 0 or 1.",                          \
    "'%e' is an invalid indicator value.",                                                         \
    double)                                                                                        \
  X(err_mps_invalid_indicator_quadratic_constraint, KVR_RES_ERR_MPS_INVALID_INDICATOR_QUADRATIC_CONSTRAINT, \
    "A quadratic constraint cannot be an indicator constraint.",                                   \
    "Constraint '%i' is quadratic which is invalid for an indicator constraint.",                  \
    int32_t)                                                                                       \
  X(err_opf_syntax, KVR_RES_ERR_OPF_SYNTAX,                                                        \
    "Syntax error in an OPF file.",                                                                \
    "Syntax error in an OPF file at : %i:%i.",                                                       \
    int32_t, int32_t)                                                                              \
  X(err_opf_premature_eof, KVR_RES_ERR_OPF_PREMATURE_EOF,                                          \
    "Premature end of file in an OPF file.",                                                       \
    "Premature end of file in an OPF file.")                                                       \
  X(err_opf_mismatched_tag, KVR_RES_ERR_OPF_MISMATCHED_TAG,                                        \
    "Mismatched end tag in an OPF file.",                                                          \
    "Mismatched end-tag in an OPF file at : %i:%i.",                                                 \
    int32_t, int32_t)                                                                              \
  X(err_opf_duplicate_bound, KVR_RES_ERR_OPF_DUPLICATE_BOUND,                                      \
    "Either the upper or the lower bound is given twice in an OPF file.",                          \
    "Either upper or lower bound already specified at : %i:%i.",                                         \
    int32_t, int32_t)                                                                              \
  X(err_opf_duplicate_constraint_name, KVR_RES_ERR_OPF_DUPLICATE_CONSTRAINT_NAME,                  \
    "A duplicate constraint name is used in an OPF file.",                                         \
    "Constraint name re-defined in OPF at : %i:%i.",                                    \
    int32_t, int32_t)                                                                              \
  X(err_opf_invalid_cone_type, KVR_RES_ERR_OPF_INVALID_CONE_TYPE,                                  \
    "Invalid cone type in an OPF file.",                                                           \
    "Invalid cone type in OPF at : %i:%i.",                                                  \
    int32_t, int32_t)                                                                              \
  X(err_opf_incorrect_tag_param, KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM,                              \
    "Invalid number of parameters in a start tag in an OPF file.",                                 \
    "Invalid number of parameters in start-tag in OPF at : %i:%i.",                        \
    int32_t, int32_t)                                                                              \
  X(err_opf_invalid_tag, KVR_RES_ERR_OPF_INVALID_TAG,                                              \
    "Invalid start tag in an OPF file.",                                                           \
    "Invalid start-tag in OPF at : %i:%i.",                                                  \
    int32_t, int32_t)                                                                              \
  X(err_opf_duplicate_cone_entry, KVR_RES_ERR_OPF_DUPLICATE_CONE_ENTRY,                            \
    "The same variable appears in multiple cones in an OPF file.",                                 \
    "Variable already member of a cone OPF at : %i:%i.",                           \
    int32_t, int32_t)                                                                              \
  X(err_opf_too_large, KVR_RES_ERR_OPF_TOO_LARGE,                                                  \
    "The problem is too large to be correctly loaded.",                                            \
    "The problem contains too many %s to load correctly.",                                                  \
    const char *)                                                                                  \
  X(err_opf_dual_integer_solution, KVR_RES_ERR_OPF_DUAL_INTEGER_SOLUTION,                          \
    "Dual solution values are not allowed in an OPF file.",                                        \
    "Dual solution values are not allowed in OPF file at : %i:%i.",       \
    int32_t, int32_t)                                                                              \
  X(err_lp_incompatible, KVR_RES_ERR_LP_INCOMPATIBLE,                                              \
    "The problem cannot be written to an LP formatted file.",                                      \
    "The problem cannot be written to an LP file: %s.",                                            \
    const char *)                                                                                  \
  X(err_lp_empty, KVR_RES_ERR_LP_EMPTY,                                                            \
    "The problem cannot be written to an LP formatted file because it is empty.",                  \
    "A problem with no variables or constraints cannot be written to a LP formatted file.")        \
  X(err_lp_dup_slack_name, KVR_RES_ERR_LP_DUP_SLACK_NAME,                                          \
    "The name of the slack variable added to a ranged constraint already exists.",                 \
    "The slack variable name '%s' of the ranged constraint '%s' already exists.",                  \
    const char *, const char *)                                                                    \
  X(err_write_mps_invalid_name, KVR_RES_ERR_WRITE_MPS_INVALID_NAME,                                \
    "An invalid name is created while writing an MPS file.",                                       \
    "The name '%s' is invalid in an MPS file.",                                                    \
    const char *)                                                                                  \
  X(err_lp_invalid_var_name, KVR_RES_ERR_LP_INVALID_VAR_NAME,                                      \
    "A variable name is invalid when used in an LP formatted file.",                               \
    "The variable name '%s' is invalid in an LP file.",                                            \
    const char *)                                                                                  \
  X(err_lp_free_constraint, KVR_RES_ERR_LP_FREE_CONSTRAINT,                                        \
    "Free constraints cannot be written in an LP file.",                                           \
    "Free constraints cannot be written in an LP file.")                                           \
  X(err_write_opf_invalid_var_name, KVR_RES_ERR_WRITE_OPF_INVALID_VAR_NAME,                        \
    "Empty variable names cannot be written to OPF files.",                                        \
    "The variable %i has an empty name, which cannot be written to an OPF file.",                  \
    int32_t)                                                                                       \
  X(err_lp_file_format, KVR_RES_ERR_LP_FILE_FORMAT,                                                \
    "Syntax error in an LP file.",                                                                 \
    "Syntax error in an LP file at: %L:%L.",                                                       \
    uint64_t, uint64_t)                                                                            \
  X(err_write_lp_format, KVR_RES_ERR_WRITE_LP_FORMAT,                                              \
    "The problem cannot be written as an LP file.",                                                \
    "The LP file cannot be written: %s.",                                                          \
    const char *)                                                                                  \
  X(err_read_lp_missing_end_tag, KVR_RES_ERR_READ_LP_MISSING_END_TAG,                              \
    "Syntax error in an LP file. Possibly the End tag is missing.",                                \
    "Syntax error in LP file on line: %i. Missing End tag?",                                       \
    int32_t)                                                                                       \
  X(err_lp_indicator_var, KVR_RES_ERR_LP_INDICATOR_VAR,                                            \
    "An indicator variable was not declared binary.",                                              \
    "The indicator variable '%s' (%U) was not declared binary.",                                   \
    const char *, uint64_t)                                                                        \
  X(err_write_lp_non_unique_name, KVR_RES_ERR_WRITE_LP_NON_UNIQUE_NAME,                            \
    "An automatically generated name is not unique.",                                              \
    "The generated name '%s' is not unique.",                                                      \
    const char *)                                                                                  \
  X(err_read_lp_nonexisting_name, KVR_RES_ERR_READ_LP_NONEXISTING_NAME,                            \
    "A variable never occurred in the objective or in the constraints.",                           \
    "The variable '%s' occurs neither in the objective nor in a constraint.",                      \
    const char *)                                                                                  \
  X(err_lp_write_conic_problem, KVR_RES_ERR_LP_WRITE_CONIC_PROBLEM,                                \
    "The problem contains cones that cannot be written to an LP formatted file.",                  \
    "The problem contains cones that cannot be written to an LP file: %s.",                        \
    const char *)                                                                                  \
  X(err_lp_write_geco_problem, KVR_RES_ERR_LP_WRITE_GECO_PROBLEM,                                  \
    "The problem contains general convex terms that cannot be written to an LP formatted file.",   \
    "The problem contains general convex terms that cannot be written to an LP file: %s.",         \
    const char *)                                                                                  \
  X(err_writing_file, KVR_RES_ERR_WRITING_FILE,                                                    \
    "An error occurred while writing a file.",                                                     \
    "An error occurred while writing a file.")                                                     \
  X(err_invalid_name_in_sol_file, KVR_RES_ERR_INVALID_NAME_IN_SOL_FILE,                            \
    "An invalid name occurred in a solution file.",                                                \
    "'%s' is an invalid name in the solution file.",                                               \
    const char *)                                                                                  \
  X(err_lp_invalid_con_name, KVR_RES_ERR_LP_INVALID_CON_NAME,                                      \
    "A constraint name is invalid when used in an LP formatted file.",                             \
    "The constraint name '%s' is invalid in an LP file.",                                          \
    const char *)                                                                                  \
  X(err_json_syntax, KVR_RES_ERR_JSON_SYNTAX,                                                      \
    "Syntax error in an JSON data",                                                                \
    "Syntax error at %i:%i.",                                                                      \
    int32_t, int32_t)                                                                              \
  X(err_json_string, KVR_RES_ERR_JSON_STRING,                                                      \
    "Error in a JSON string.",                                                                     \
    "Invalid string at %i:%i.",                                                                    \
    int32_t, int32_t)                                                                              \
  X(err_json_number_overflow, KVR_RES_ERR_JSON_NUMBER_OVERFLOW,                                    \
    "Invalid number entry: wrong type or value overflow.",                                         \
    "Invalid number entry at %i:%i: wrong type or value overflow.",                                \
    int32_t, int32_t)                                                                              \
  X(err_json_format, KVR_RES_ERR_JSON_FORMAT,                                                      \
    "Error in an JSON Task file",                                                                  \
    "Error in JSON Task file at %i:%i.",                                                           \
    int32_t, int32_t)                                                                              \
  X(err_json_data, KVR_RES_ERR_JSON_DATA,                                                          \
    "Inconsistent data in a JSON Task file.",                                                      \
    "Inconsistent data in a JSON Task file: %s.",                                                  \
    const char *)                                                                                  \
  X(err_json_missing_data, KVR_RES_ERR_JSON_MISSING_DATA,                                          \
    "Missing data section in a JSON Task file.",                                                   \
    "The data item '%s' is missing in the section '%s'.",                                          \
    const char *, const char *)                                                                    \
  X(err_ptf_incompatibility, KVR_RES_ERR_PTF_INCOMPATIBILITY,                                      \
    "An item is incompatible with the PTF format.",                                                \
    "The item '%s' is incompatible with the PTF format.",                                          \
    const char *)                                                                                  \
  X(err_ptf_undefined_item, KVR_RES_ERR_PTF_UNDEFINED_ITEM,                                        \
    "An undefined symbol is referenced.",                                                          \
    "Undefined symbol '%s' referenced in PTF file.",                                              \
    const char *)                                                                                  \
  X(err_ptf_inconsistency, KVR_RES_ERR_PTF_INCONSISTENCY,                                          \
    "The size of an item is inconsistent.",                                                        \
    "Inconsistent size of '%s' in PTF file.",                                                  \
    const char *)                                                                                  \
  X(err_ptf_format, KVR_RES_ERR_PTF_FORMAT,                                                        \
    "Syntax error in a PTF file.",                                                                 \
    "Syntax error in an PTF file: %i:%i.",                                                        \
    int32_t, int32_t)                                                                              \
  X(err_argument_lenneq, KVR_RES_ERR_ARGUMENT_LENNEQ,                                              \
    "Incorrect length of arguments.",                                                              \
    "The arguments '%s' and '%s' do not have the same length.",                                    \
    const char *, const char *)                                                                    \
  X(err_argument_type, KVR_RES_ERR_ARGUMENT_TYPE,                                                  \
    "Incorrect argument type.",                                                                    \
    "The argument '%s' (number %i) has an incorrect type.",                                        \
    const char *, int32_t)                                                                         \
  X(err_num_arguments, KVR_RES_ERR_NUM_ARGUMENTS,                                                  \
    "Incorrect number of function arguments.",                                                     \
    "The function '%s' takes %i arguments, but %i were given.",                                    \
    const char *, int32_t, int32_t)                                                                \
  X(err_in_argument, KVR_RES_ERR_IN_ARGUMENT,                                                      \
    "A function argument is incorrect.",                                                           \
    "The argument '%s' is incorrect.",                                                             \
    const char *)                                                                                  \
  X(err_argument_dimension, KVR_RES_ERR_ARGUMENT_DIMENSION,                                        \
    "A function argument is of incorrect dimension.",                                              \
    "The argument '%s' has an incorrect dimension.",                                               \
    const char *)                                                                                  \
  X(err_shape_is_too_large, KVR_RES_ERR_SHAPE_IS_TOO_LARGE,                                        \
    "The size of the n-dimensional shape is too large.",                                           \
    "The size of the shape in argument '%s' is too large.",                                        \
    const char *)                                                                                  \
  X(err_index_is_too_small, KVR_RES_ERR_INDEX_IS_TOO_SMALL,                                        \
    "An index in an argument is too small.",                                                       \
    "The index value %l occurring in argument '%s' is too small.",                                 \
    int64_t, const char *)                                                                         \
  X(err_index_is_too_large, KVR_RES_ERR_INDEX_IS_TOO_LARGE,                                        \
    "An index in an argument is too large.",                                                       \
    "The index value %l occurring in argument '%s' is too large.",                                 \
    int64_t, const char *)                                                                         \
  X(err_index_is_not_unique, KVR_RES_ERR_INDEX_IS_NOT_UNIQUE,                                      \
    "An index in an argument is not unique.",                                                      \
    "The index value %l occurring in argument '%s' is not unique.",                                \
    int64_t, const char *)                                                                         \
  X(err_param_name, KVR_RES_ERR_PARAM_NAME,                                                        \
    "A parameter name is not correct.",                                                            \
    "The parameter name '%s' is invalid.",                                                         \
    const char *)                                                                                  \
  X(err_param_name_dou, KVR_RES_ERR_PARAM_NAME_DOU,                                                \
    "A parameter name is not correct.",                                                            \
    "The parameter name '%s' is invalid for a double parameter.",                                  \
    const char *)                                                                                  \
  X(err_param_name_int, KVR_RES_ERR_PARAM_NAME_INT,                                                \
    "A parameter name is not correct.",                                                            \
    "The parameter name '%s' is invalid for an int parameter.",                                    \
    const char *)                                                                                  \
  X(err_param_name_str, KVR_RES_ERR_PARAM_NAME_STR,                                                \
    "A parameter name is not correct.",                                                            \
    "The parameter name '%s' is invalid for a string parameter.",                                  \
    const char *)                                                                                  \
  X(err_param_index, KVR_RES_ERR_PARAM_INDEX,                                                      \
    "Parameter index is out of range.",                                                            \
    "The parameter index %i is invalid for a parameter of type %s.",                               \
    int32_t, const char *)                                                                         \
  X(err_param_is_too_large, KVR_RES_ERR_PARAM_IS_TOO_LARGE,                                        \
    "A parameter value is too large.",                                                             \
    "The parameter value %s is too large for parameter '%s'.",                                     \
    const char *, const char *)                                                                    \
  X(err_param_is_too_small, KVR_RES_ERR_PARAM_IS_TOO_SMALL,                                        \
    "A parameter value is too small.",                                                             \
    "The parameter value %s is too small for parameter '%s'.",                                     \
    const char *, const char *)                                                                    \
  X(err_param_value_str, KVR_RES_ERR_PARAM_VALUE_STR,                                              \
    "A parameter value string is incorrect.",                                                      \
    "The parameter value string '%s' for parameter %s is incorrect.",                              \
    const char *, const char *)                                                                    \
  X(err_param_type, KVR_RES_ERR_PARAM_TYPE,                                                        \
    "A parameter type is invalid.",                                                                \
    "The parameter type %i is invalid.",                                                           \
    int32_t)                                                                                       \
  X(err_inf_dou_index, KVR_RES_ERR_INF_DOU_INDEX,                                                  \
    "A double information index is out of range for the specified type.",                          \
    "The double information index %i is out of range.",                                            \
    int32_t)                                                                                       \
  X(err_inf_int_index, KVR_RES_ERR_INF_INT_INDEX,                                                  \
    "An integer information index is out of range for the specified type.",                        \
    "The integer information index %i is out of range.",                                           \
    int32_t)                                                                                       \
  X(err_index_arr_is_too_small, KVR_RES_ERR_INDEX_ARR_IS_TOO_SMALL,                                \
    "An index in an array argument is too small.",                                                 \
    "The index value %i occurring in argument '%s[%i]' is too small(>=%i).",                       \
    int32_t, const char *, int32_t, int32_t)                                                       \
  X(err_index_arr_is_too_large, KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE,                                \
    "An index in an array argument is too large.",                                                 \
    "The index value %i occurring in argument '%s[%i]' is too large(<%i).",                        \
    int32_t, const char *, int32_t, int32_t)                                                       \
  X(err_inf_lint_index, KVR_RES_ERR_INF_LINT_INDEX,                                                \
    "A long integer information index is out of range for the specified type.",                    \
    "The long integer information index %i is out of range.",                                      \
    int32_t)                                                                                       \
  X(err_arg_is_too_small, KVR_RES_ERR_ARG_IS_TOO_SMALL,                                            \
    "The value of a argument is too small.",                                                       \
    "The value %l of argument %s is too small.",                                                   \
    int64_t, const char *)                                                                         \
  X(err_arg_is_too_large, KVR_RES_ERR_ARG_IS_TOO_LARGE,                                            \
    "The value of a argument is too large.",                                                       \
    "The value %l of argument %s is too large.",                                                   \
    int64_t, const char *)                                                                         \
  X(err_invalid_whichsol, KVR_RES_ERR_INVALID_WHICHSOL,                                            \
    "whichsol is invalid.",                                                                        \
    "The code %i is an invalid value for whichsol.",                                               \
    int32_t)                                                                                       \
  X(err_inf_dou_name, KVR_RES_ERR_INF_DOU_NAME,                                                    \
    "A double information name is invalid.",                                                       \
    "The  double information name '%s' is invalid.",                                               \
    const char *)                                                                                  \
  X(err_inf_int_name, KVR_RES_ERR_INF_INT_NAME,                                                    \
    "An integer information name is invalid.",                                                     \
    "The  integer information name '%s' is invalid.",                                              \
    const char *)                                                                                  \
  X(err_inf_type, KVR_RES_ERR_INF_TYPE,                                                            \
    "The information type is invalid.",                                                            \
    "The information type %i is invalid.",                                                         \
    int32_t)                                                                                       \
  X(err_inf_lint_name, KVR_RES_ERR_INF_LINT_NAME,                                                  \
    "A long integer information name is invalid.",                                                 \
    "The long integer information name '%s' is invalid.",                                          \
    const char *)                                                                                  \
  X(err_index, KVR_RES_ERR_INDEX,                                                                  \
    "An index is out of range.",                                                                   \
    "An index is out of range.")                                                                   \
  X(err_whichsol, KVR_RES_ERR_WHICHSOL,                                                            \
    "The solution defined by whichsol does not exists.",                                           \
    "%i is not a valid solution code.",                                                            \
    int32_t)                                                                                       \
  X(err_solitem, KVR_RES_ERR_SOLITEM,                                                              \
    "The solution item number solitem is invalid.",                                                \
    "The solution item %i is invalid for the solution type %i.",                                   \
    int32_t, int32_t)                                                                              \
  X(err_whichitem_not_allowed, KVR_RES_ERR_WHICHITEM_NOT_ALLOWED,                                  \
    "whichitem is unacceptable.",                                                                  \
    "The item %i is not allowed here.",                                                            \
    int32_t)                                                                                       \
  X(err_maxnumcon, KVR_RES_ERR_MAXNUMCON,                                                          \
    "The maximum number of constraints specified is smaller than the number of constraints in the task.", \
    "The maximum number of constraints %i is smaller than the number of constraints %i in the task.", \
    int32_t, int32_t)                                                                              \
  X(err_maxnumvar, KVR_RES_ERR_MAXNUMVAR,                                                          \
    "The maximum number of variables specified is smaller than the number of variables in the task.", \
    "The maximum number of variables %i is smaller than the number of variables %i in the task.",  \
    int32_t, int32_t)                                                                              \
  X(err_maxnumbarvar, KVR_RES_ERR_MAXNUMBARVAR,                                                    \
    "The maximum number of symmetric matrix variables specified is smaller than the number in the task.", \
    "The maximum number of symmetric matrix variables %i is smaller than the number %i in the task.", \
    int32_t, int32_t)                                                                              \
  X(err_maxnumqnz, KVR_RES_ERR_MAXNUMQNZ,                                                          \
    "The maximum number of non-zeros specified for the Q matrices is smaller than the number of non-zeros in them.", \
    "The maximum number of non-zeros specified for the Q matrices is smaller than the number of non-zeros in them.") \
  X(err_too_small_max_num_nz, KVR_RES_ERR_TOO_SMALL_MAX_NUM_NZ,                                    \
    "The maximum number of non-zeros specified is too small.",                                     \
    "The maximum number of non-zeros %l is smaller than the required %l.",                         \
    int64_t, int64_t)                                                                              \
  X(err_invalid_idx, KVR_RES_ERR_INVALID_IDX,                                                      \
    "A specified index is invalid.",                                                               \
    "The index %l is invalid.",                                                                    \
    int64_t)                                                                                       \
  X(err_invalid_max_num, KVR_RES_ERR_INVALID_MAX_NUM,                                              \
    "A specified maximum number is invalid.",                                                      \
    "The maximum number %l is invalid.",                                                           \
    int64_t)                                                                                       \
  X(err_unallowed_whichsol, KVR_RES_ERR_UNALLOWED_WHICHSOL,                                        \
    "The value of whichsol is not allowed.",                                                       \
    "The value %i of whichsol is not allowed here.",                                               \
    int32_t)                                                                                       \
  X(err_numconlim, KVR_RES_ERR_NUMCONLIM,                                                          \
    "The maximum number of constraints is exceeded.",                                              \
    "The maximum number of constraints is exceeded.")                                              \
  X(err_numvarlim, KVR_RES_ERR_NUMVARLIM,                                                          \
    "The maximum number of variables is exceeded.",                                                \
    "The maximum number of variables is exceeded.")                                                \
  X(err_too_small_maxnumanz, KVR_RES_ERR_TOO_SMALL_MAXNUMANZ,                                      \
    "The maximum number of non-zeros specified for A is smaller than the number of non-zeros in the current A.", \
    "The maximum number of non-zeros %l specified for A is smaller than the number of non-zeros in A.", \
    int64_t)                                                                                       \
  X(err_inv_aptre, KVR_RES_ERR_INV_APTRE,                                                          \
    "aptre[j] is strictly smaller than aptrb[j] for some j.",                                      \
    "aptre[j] is strictly smaller than aptrb[j] for j = %i.",                                      \
    int32_t)                                                                                       \
  X(err_mul_a_element, KVR_RES_ERR_MUL_A_ELEMENT,                                                  \
    "An element in A is defined multiple times.",                                                  \
    "The element of A in row %i and column %i is defined more than once.",                         \
    int32_t, int32_t)                                                                              \
  X(err_inv_bk, KVR_RES_ERR_INV_BK,                                                                \
    "Invalid bound key.",                                                                          \
    "%i is an invalid bound key.",                                                                 \
    int32_t)                                                                                       \
  X(err_inv_bkc, KVR_RES_ERR_INV_BKC,                                                              \
    "An invalid bound key is specified for a constraint.",                                         \
    "The bound key %i of constraint '%s' is invalid.",                                             \
    int32_t, const char *)                                                                         \
  X(err_inv_bkx, KVR_RES_ERR_INV_BKX,                                                              \
    "An invalid bound key is specified for a variable.",                                           \
    "The bound key %i of variable '%s' is invalid.",                                               \
    int32_t, const char *)                                                                         \
  X(err_inv_var_type, KVR_RES_ERR_INV_VAR_TYPE,                                                    \
    "An invalid variable type is specified for a variable.",                                       \
    "The variable type %i given in '%s' for variable %i ('%s') is invalid.",                       \
    int32_t, const char *, int32_t, const char *)                                                  \
  X(err_solver_probtype, KVR_RES_ERR_SOLVER_PROBTYPE,                                              \
    "The problem type does not match the chosen optimizer.",                                       \
    "The problem type does not match the chosen optimizer.")                                       \
  X(err_objective_range, KVR_RES_ERR_OBJECTIVE_RANGE,                                              \
    "Empty objective range.",                                                                      \
    "The objective range is empty.")                                                               \
  X(err_basis, KVR_RES_ERR_BASIS,                                                                  \
    "Invalid basis is specified.",                                                                 \
    "%i number of basis variables are specified. %i are expected.",                                \
    int32_t, int32_t)                                                                              \
  X(err_inv_skc, KVR_RES_ERR_INV_SKC,                                                              \
    "Invalid value in skc.",                                                                       \
    "'%i' is an invalid status key in skc.",                                                       \
    int32_t)                                                                                       \
  X(err_inv_skx, KVR_RES_ERR_INV_SKX,                                                              \
    "Invalid value in skx.",                                                                       \
    "'%i' is an invalid status key in skx.",                                                       \
    int32_t)                                                                                       \
  X(err_inv_sk_str, KVR_RES_ERR_INV_SK_STR,                                                        \
    "Invalid status key string encountered.",                                                      \
    "'%s' is an invalid status key string.",                                                       \
    const char *)                                                                                  \
  X(err_inv_sk, KVR_RES_ERR_INV_SK,                                                                \
    "Invalid status key code encountered.",                                                        \
    "'%i' is an invalid status key code.",                                                         \
    int32_t)                                                                                       \
  X(err_inv_cone_type_str, KVR_RES_ERR_INV_CONE_TYPE_STR,                                          \
    "Invalid cone type string encountered.",                                                       \
    "'%s' is an invalid cone type string.",                                                        \
    const char *)                                                                                  \
  X(err_inv_cone_type, KVR_RES_ERR_INV_CONE_TYPE,                                                  \
    "Invalid cone type code encountered.",                                                         \
    "%i is an invalid cone type code.",                                                            \
    int32_t)                                                                                       \
  X(err_inv_skn, KVR_RES_ERR_INV_SKN,                                                              \
    "Invalid value in skn.",                                                                       \
    "'%i' is an invalid status key in skn.",                                                       \
    int32_t)                                                                                       \
  X(err_invalid_surplus, KVR_RES_ERR_INVALID_SURPLUS,                                              \
    "Invalid surplus.",                                                                            \
    "Invalid surplus.")                                                                            \
  X(err_inv_name_item, KVR_RES_ERR_INV_NAME_ITEM,                                                  \
    "An invalid name item code is used.",                                                          \
    "'%i' is an invalid name item code.",                                                          \
    int32_t)                                                                                       \
  X(err_pro_item, KVR_RES_ERR_PRO_ITEM,                                                            \
    "An invalid problem item is used.",                                                            \
    "'%i' is an invalid problem item.",                                                            \
    int32_t)                                                                                       \
  X(err_invalid_format_type, KVR_RES_ERR_INVALID_FORMAT_TYPE,                                      \
    "Invalid format type.",                                                                        \
    "%i is an invalid format type.",                                                               \
    int32_t)                                                                                       \
  X(err_firsti, KVR_RES_ERR_FIRSTI,                                                                \
    "Invalid firsti.",                                                                             \
    "Invalid index firsti. A given index was out of expected range, firsti was %l.",               \
    int64_t)                                                                                       \
  X(err_lasti, KVR_RES_ERR_LASTI,                                                                  \
    "Invalid lasti.",                                                                              \
    "Invalid index lasti. A given index was out of expected range, lasti was %i.",                 \
    int32_t)                                                                                       \
  X(err_firstj, KVR_RES_ERR_FIRSTJ,                                                                \
    "Invalid firstj.",                                                                             \
    "Invalid index firstj. A given index was out of expected range, firstj was %i.",               \
    int32_t)                                                                                       \
  X(err_lastj, KVR_RES_ERR_LASTJ,                                                                  \
    "Invalid lastj.",                                                                              \
    "Invalid index lastj. A given index was out of expected range, lastj was %i.",                 \
    int32_t)                                                                                       \
  X(err_max_len_is_too_small, KVR_RES_ERR_MAX_LEN_IS_TOO_SMALL,                                    \
    "A maximum length that is too small has been specified.",                                      \
    "%l specified by '%s' is too small.",                                                          \
    int64_t, const char *)                                                                         \
  X(err_nonlinear_equality, KVR_RES_ERR_NONLINEAR_EQUALITY,                                        \
    "The model contains a nonlinear equality, which defines a nonconvex set.",                     \
    "The constraint '%s' (%i) is a nonlinear equality, which defines a nonconvex set.",            \
    const char *, int32_t)                                                                         \
  X(err_nonconvex, KVR_RES_ERR_NONCONVEX,                                                          \
    "The optimization problem is nonconvex.",                                                      \
    "The optimization problem is nonconvex.")                                                      \
  X(err_nonlinear_ranged, KVR_RES_ERR_NONLINEAR_RANGED,                                            \
    "The model contains a nonlinear ranged constraint, which by definition defines a nonconvex set.", \
    "The constraint '%s' (%i) is a nonlinear ranged constraint, which defines a nonconvex set.",   \
    const char *, int32_t)                                                                         \
  X(err_con_q_not_psd, KVR_RES_ERR_CON_Q_NOT_PSD,                                                  \
    "The quadratic constraint matrix is not positive semidefinite.",                               \
    "The quadratic term of constraint '%s' (%i) is not positive semidefinite as expected for a constraint with a finite upper bound.", \
    const char *, int32_t)                                                                         \
  X(err_con_q_not_nsd, KVR_RES_ERR_CON_Q_NOT_NSD,                                                  \
    "The quadratic constraint matrix is not negative semidefinite.",                               \
    "The quadratic term of constraint '%s' (%i) is not negative semidefinite as expected for a constraint with a finite lower bound.", \
    const char *, int32_t)                                                                         \
  X(err_obj_q_not_psd, KVR_RES_ERR_OBJ_Q_NOT_PSD,                                                  \
    "The quadratic coefficient matrix in the objective is not positive semidefinite.",             \
    "The quadratic coefficient matrix in the objective is not positive semidefinite as expected for a minimization problem.") \
  X(err_obj_q_not_nsd, KVR_RES_ERR_OBJ_Q_NOT_NSD,                                                  \
    "The quadratic coefficient matrix in the objective is not negative semidefinite.",             \
    "The quadratic coefficient matrix in the objective is not negative semidefinite as expected for a maximization problem.") \
  X(err_argument_perm_array, KVR_RES_ERR_ARGUMENT_PERM_ARRAY,                                      \
    "An invalid permutation array is specified.",                                                  \
    "The argument '%s' is not a valid permutation: position %i holds %i.",                         \
    const char *, int32_t, int32_t)                                                                \
  X(err_cone_index, KVR_RES_ERR_CONE_INDEX,                                                        \
    "An index of a non-existing cone has been specified.",                                         \
    "%i is the index of a non-existing cone.",                                                     \
    int32_t)                                                                                       \
  X(err_cone_size, KVR_RES_ERR_CONE_SIZE,                                                          \
    "A cone with an incorrect number of members is specified.",                                    \
    "The cone '%s' (%i) has an incorrect number of members for a cone of type %s.",                \
    const char *, int32_t, const char *)                                                           \
  X(err_cone_overlap, KVR_RES_ERR_CONE_OVERLAP,                                                    \
    "One or more of the variables in the cone to be added is already a member of another cone.",   \
    "The variable '%s' (%i) of cone '%s' (%i) is already a member of cone '%s' (%i).",             \
    const char *, int32_t, const char *, int32_t, const char *, int32_t)                           \
  X(err_cone_rep_var, KVR_RES_ERR_CONE_REP_VAR,                                                    \
    "A variable is included multiple times in the cone.",                                          \
    "The variable '%s' (%i) is included more than once in the cone.",                              \
    const char *, int32_t)                                                                         \
  X(err_maxnumcone, KVR_RES_ERR_MAXNUMCONE,                                                        \
    "The value specified for maxnumcone is too small.",                                            \
    "The value %i specified for maxnumcone is smaller than the number of cones in the task.",      \
    int32_t)                                                                                       \
  X(err_cone_type, KVR_RES_ERR_CONE_TYPE,                                                          \
    "Invalid cone type specified.",                                                                \
    "%i is an invalid cone type specified.",                                                       \
    int32_t)                                                                                       \
  X(err_cone_type_str, KVR_RES_ERR_CONE_TYPE_STR,                                                  \
    "Invalid cone type specified.",                                                                \
    "%i is an invalid cone type specified.",                                                       \
    int32_t)                                                                                       \
  X(err_cone_overlap_append, KVR_RES_ERR_CONE_OVERLAP_APPEND,                                      \
    "The cone to be appended has a variable which is already a member of another cone.",           \
    "The variable '%s' (%i) of the cone to be appended is already a member of cone '%s' (%i).",    \
    const char *, int32_t, const char *, int32_t)                                                  \
  X(err_remove_cone_variable, KVR_RES_ERR_REMOVE_CONE_VARIABLE,                                    \
    "A variable cannot be removed because it would make a cone invalid.",                          \
    "The variable %i ('%s') cannot be removed because it would make cone %i ('%s') invalid.",      \
    int32_t, const char *, int32_t, const char *)                                                  \
  X(err_appending_too_big_cone, KVR_RES_ERR_APPENDING_TOO_BIG_CONE,                                \
    "Trying to append a cone that is too big.",                                                    \
    "Trying to append a cone that is too big.")                                                    \
  X(err_cone_parameter, KVR_RES_ERR_CONE_PARAMETER,                                                \
    "An invalid cone parameter.",                                                                  \
    "%e is an invalid cone parameter.",                                                            \
    double)                                                                                        \
  X(err_sol_file_invalid_number, KVR_RES_ERR_SOL_FILE_INVALID_NUMBER,                              \
    "An invalid number is specified in a solution file.",                                          \
    "'%s' is an invalid number in the solution file.",                                             \
    const char *)                                                                                  \
  X(err_huge_c, KVR_RES_ERR_HUGE_C,                                                                \
    "A huge value in absolute size is specified for one c_j.",                                     \
    "The objective coefficient %{wjp}e of variable '%s' (%i) is huge in absolute size.",           \
    double, const char *, int32_t)                                                                 \
  X(err_huge_aij, KVR_RES_ERR_HUGE_AIJ,                                                            \
    "A numerically huge value is specified for an element in A.",                                  \
    "The A matrix contains a huge value of %{wjp}e in constraint '%s' (%i) at variable '%s' (%i).", \
    double, const char *, int32_t, const char *, int32_t)                                          \
  X(err_duplicate_aij, KVR_RES_ERR_DUPLICATE_AIJ,                                                  \
    "An element in the A matrix is specified twice.",                                              \
    "The A matrix element in constraint '%s' (%i) at variable '%s' (%i) is specified twice.",      \
    const char *, int32_t, const char *, int32_t)                                                  \
  X(err_lower_bound_is_a_nan, KVR_RES_ERR_LOWER_BOUND_IS_A_NAN,                                    \
    "The lower bound specified is not a number (nan).",                                            \
    "The lower bound specified is not a number (nan).")                                            \
  X(err_upper_bound_is_a_nan, KVR_RES_ERR_UPPER_BOUND_IS_A_NAN,                                    \
    "The upper bound specified is not a number (nan).",                                            \
    "The upper bound specified is not a number (nan).")                                            \
  X(err_infinite_bound, KVR_RES_ERR_INFINITE_BOUND,                                                \
    "A numerically huge bound value is specified.",                                                \
    "A numerically huge bound value is specified.")                                                \
  X(err_inv_qobj_subi, KVR_RES_ERR_INV_QOBJ_SUBI,                                                  \
    "Invalid value in qosubi.",                                                                    \
    "The entry qosubi[%i] = %i is invalid.",                                                       \
    int32_t, int32_t)                                                                              \
  X(err_inv_qobj_subj, KVR_RES_ERR_INV_QOBJ_SUBJ,                                                  \
    "Invalid value in qosubj.",                                                                    \
    "The entry qosubj[%i] = %i is invalid.",                                                       \
    int32_t, int32_t)                                                                              \
  X(err_inv_qobj_val, KVR_RES_ERR_INV_QOBJ_VAL,                                                    \
    "Invalid value in qoval.",                                                                     \
    "The value %e in qoval[%i] is invalid.",                                                       \
    double, int32_t)                                                                               \
  X(err_inv_qcon_subk, KVR_RES_ERR_INV_QCON_SUBK,                                                  \
    "Invalid value in qcsubk.",                                                                    \
    "The entry qcsubk[%i] = %i is invalid.",                                                       \
    int32_t, int32_t)                                                                              \
  X(err_inv_qcon_subi, KVR_RES_ERR_INV_QCON_SUBI,                                                  \
    "Invalid value in qcsubi.",                                                                    \
    "The entry qcsubi[%i] = %i is invalid.",                                                       \
    int32_t, int32_t)                                                                              \
  X(err_inv_qcon_subj, KVR_RES_ERR_INV_QCON_SUBJ,                                                  \
    "Invalid value in qcsubj.",                                                                    \
    "The entry qcsubj[%i] = %i is invalid.",                                                       \
    int32_t, int32_t)                                                                              \
  X(err_inv_qcon_val, KVR_RES_ERR_INV_QCON_VAL,                                                    \
    "Invalid value in qcval.",                                                                     \
    "The value %e in qcval[%i] is invalid.",                                                       \
    double, int32_t)                                                                               \
  X(err_qcon_subi_too_small, KVR_RES_ERR_QCON_SUBI_TOO_SMALL,                                      \
    "Invalid value in qcsubi.",                                                                    \
    "The entry qcsubi[%i] = %i is too small; it must be at least %i.",                             \
    int32_t, int32_t, int32_t)                                                                     \
  X(err_qcon_subi_too_large, KVR_RES_ERR_QCON_SUBI_TOO_LARGE,                                      \
    "Invalid value in qcsubi.",                                                                    \
    "The entry qcsubi[%i] = %i is too large; it must be less than %i.",                            \
    int32_t, int32_t, int32_t)                                                                     \
  X(err_qobj_upper_triangle, KVR_RES_ERR_QOBJ_UPPER_TRIANGLE,                                      \
    "An element in the upper triangle of the quadratic term in the objective is specified.",       \
    "The element in row %i and column %i of the quadratic term in the objective is in the upper triangle.", \
    int32_t, int32_t)                                                                              \
  X(err_qcon_upper_triangle, KVR_RES_ERR_QCON_UPPER_TRIANGLE,                                      \
    "An element in the upper triangle of a quadratic term in a constraint is specified.",          \
    "Constraint %i has an element in row %i and column %i of its quadratic term in the upper triangle.", \
    int32_t, int32_t, int32_t)                                                                     \
  X(err_fixed_bound_values, KVR_RES_ERR_FIXED_BOUND_VALUES,                                        \
    "A fixed constraint or variable has different numerical values for its lower and upper bound.", \
    "A fixed bound has the different lower and upper values %{wjp}e and %{wjp}e.",                 \
    double, double)                                                                                \
  X(err_too_small_a_truncation_value, KVR_RES_ERR_TOO_SMALL_A_TRUNCATION_VALUE,                    \
    "A too small value for the A truncation value is specified.",                                  \
    "The truncation value %e for A is too small; it must be at least %e.",                         \
    double, double)                                                                                \
  X(err_invalid_objective_sense, KVR_RES_ERR_INVALID_OBJECTIVE_SENSE,                              \
    "An invalid objective sense is specified.",                                                    \
    "%i is an invalid objective sense.",                                                           \
    int32_t)                                                                                       \
  X(err_undefined_objective_sense, KVR_RES_ERR_UNDEFINED_OBJECTIVE_SENSE,                          \
    "The objective sense has not been specified.",                                                 \
    "The objective sense has not been specified.")                                                 \
  X(err_y_is_undefined, KVR_RES_ERR_Y_IS_UNDEFINED,                                                \
    "The solution item y is undefined.",                                                           \
    "The solution item y is undefined.")                                                           \
  X(err_nan_in_double_data, KVR_RES_ERR_NAN_IN_DOUBLE_DATA,                                        \
    "An invalid floating point value was used in some double data.",                               \
    "The argument '%s' contains a NaN value.",                                                     \
    const char *)                                                                                  \
  X(err_inf_in_double_data, KVR_RES_ERR_INF_IN_DOUBLE_DATA,                                        \
    "An infinite floating point value was used in some double data.",                              \
    "The argument '%s' contains an infinite value.",                                               \
    const char *)                                                                                  \
  X(err_nan_in_blc, KVR_RES_ERR_NAN_IN_BLC,                                                        \
    "blc contains an invalid floating point value, i.e. a NaN.",                                   \
    "The lower bound of constraint '%s' (%i) is a NaN.",                                           \
    const char *, int32_t)                                                                         \
  X(err_nan_in_buc, KVR_RES_ERR_NAN_IN_BUC,                                                        \
    "buc contains an invalid floating point value, i.e. a NaN.",                                   \
    "The upper bound of constraint '%s' (%i) is a NaN.",                                           \
    const char *, int32_t)                                                                         \
  X(err_invalid_cfix, KVR_RES_ERR_INVALID_CFIX,                                                    \
    "An invalid fixed term in the objective is specified.",                                        \
    "An invalid fixed term in the objective is specified.")                                        \
  X(err_nan_in_c, KVR_RES_ERR_NAN_IN_C,                                                            \
    "c contains an invalid floating point value, i.e. a NaN.",                                     \
    "The objective coefficient of variable '%s' (%i) is a NaN.",                                   \
    const char *, int32_t)                                                                         \
  X(err_nan_in_blx, KVR_RES_ERR_NAN_IN_BLX,                                                        \
    "blx contains an invalid floating point value, i.e. a NaN.",                                   \
    "The lower bound of variable '%s' (%i) is a NaN.",                                             \
    const char *, int32_t)                                                                         \
  X(err_nan_in_bux, KVR_RES_ERR_NAN_IN_BUX,                                                        \
    "bux contains an invalid floating point value, i.e. a NaN.",                                   \
    "The upper bound of variable '%s' (%i) is a NaN.",                                             \
    const char *, int32_t)                                                                         \
  X(err_invalid_aij, KVR_RES_ERR_INVALID_AIJ,                                                      \
    "a_{i,j} contains an invalid floating point value, i.e. a NaN or an infinite value.",          \
    "The A matrix element in constraint '%s' (%i) at variable '%s' (%i) is a NaN or an infinite value.", \
    const char *, int32_t, const char *, int32_t)                                                  \
  X(err_invalid_cj, KVR_RES_ERR_INVALID_CJ,                                                        \
    "c_j contains an invalid floating point value, i.e. a NaN or an infinite value.",              \
    "The objective coefficient of variable '%s' (%i) is a NaN or an infinite value.",              \
    const char *, int32_t)                                                                         \
  X(err_sym_mat_invalid, KVR_RES_ERR_SYM_MAT_INVALID,                                              \
    "A symmetric matrix contains an invalid floating point value.",                                \
    "The symmetric matrix %i contains an invalid floating point value at entry %i.",               \
    int32_t, int32_t)                                                                              \
  X(err_sym_mat_huge, KVR_RES_ERR_SYM_MAT_HUGE,                                                    \
    "A numerically huge value is specified for an element in a symmetric matrix.",                 \
    "At row %i and column %i the symmetric matrix contains the huge value %{wjp}e.",               \
    int32_t, int32_t, double)                                                                      \
  X(err_inv_problem, KVR_RES_ERR_INV_PROBLEM,                                                      \
    "Invalid problem type.",                                                                       \
    "Invalid problem type.")                                                                       \
  X(err_mixed_conic_and_nl, KVR_RES_ERR_MIXED_CONIC_AND_NL,                                        \
    "The problem contains both conic and nonlinear constraints.",                                  \
    "The problem contains both conic and nonlinear constraints.")                                  \
  X(err_global_inv_conic_problem, KVR_RES_ERR_GLOBAL_INV_CONIC_PROBLEM,                            \
    "The global optimizer can only be applied to problems without semidefinite variables.",        \
    "The global optimizer can only be applied to problems without semidefinite variables.")        \
  X(err_inv_optimizer, KVR_RES_ERR_INV_OPTIMIZER,                                                  \
    "An invalid optimizer has been chosen for the problem.",                                       \
    "An invalid optimizer (index=%i) has been chosen for the problem.",                            \
    int32_t)                                                                                       \
  X(err_mio_no_optimizer, KVR_RES_ERR_MIO_NO_OPTIMIZER,                                            \
    "No optimizer is available for the current class of integer optimization problems.",           \
    "No optimizer is available for the current class of integer optimization problems.")           \
  X(err_no_optimizer_var_type, KVR_RES_ERR_NO_OPTIMIZER_VAR_TYPE,                                  \
    "No optimizer is available for this class of optimization problems.",                          \
    "No optimizer is available for problems with %s variables.",                                   \
    const char *)                                                                                  \
  X(err_final_solution, KVR_RES_ERR_FINAL_SOLUTION,                                                \
    "An error occurred during the solution finalization.",                                         \
    "An error occurred during the solution finalization.")                                         \
  X(err_first, KVR_RES_ERR_FIRST,                                                                  \
    "Invalid first.",                                                                              \
    "Invalid index first. A given index as out of expected range, first was %i.",                  \
    int32_t)                                                                                       \
  X(err_last, KVR_RES_ERR_LAST,                                                                    \
    "Invalid last.",                                                                               \
    "Invalid index last. A given index was out of expected range, last was %i.",                   \
    int32_t)                                                                                       \
  X(err_slice_size, KVR_RES_ERR_SLICE_SIZE,                                                        \
    "Invalid slice size specified.",                                                               \
    "The slice size %l is invalid.",                                                               \
    int64_t)                                                                                       \
  X(err_negative_surplus, KVR_RES_ERR_NEGATIVE_SURPLUS,                                            \
    "Negative surplus.",                                                                           \
    "Negative surplus.")                                                                           \
  X(err_negative_append, KVR_RES_ERR_NEGATIVE_APPEND,                                              \
    "Cannot append a negative number.",                                                            \
    "Cannot append %l of %s. The number must be nonnegative.",                                     \
    int64_t, const char *)                                                                         \
  X(err_postsolve, KVR_RES_ERR_POSTSOLVE,                                                          \
    "An error occurred during the postsolve.",                                                     \
    "An error occurred during the postsolve.")                                                     \
  X(err_overflow, KVR_RES_ERR_OVERFLOW,                                                            \
    "A computation produced an overflow, i.e. a very large number.",                               \
    "A computation produced an overflow, i.e. a very large number.")                               \
  X(err_no_basis_sol, KVR_RES_ERR_NO_BASIS_SOL,                                                    \
    "No basic solution is defined.",                                                               \
    "No basic solution is defined.")                                                               \
  X(err_basis_factor, KVR_RES_ERR_BASIS_FACTOR,                                                    \
    "The factorization of the basis is invalid.",                                                  \
    "The factorization of the basis is invalid.")                                                  \
  X(err_basis_singular, KVR_RES_ERR_BASIS_SINGULAR,                                                \
    "The basis is singular.",                                                                      \
    "The basis is singular.")                                                                      \
  X(err_factor, KVR_RES_ERR_FACTOR,                                                                \
    "An error occurred while factorizing a matrix.",                                               \
    "An error occurred while factorizing a matrix.")                                               \
  X(err_feasrepair_cannot_relax, KVR_RES_ERR_FEASREPAIR_CANNOT_RELAX,                              \
    "An optimization problem cannot be relaxed.",                                                  \
    "The optimization problem cannot be relaxed.")                                                 \
  X(err_feasrepair_solving_relaxed, KVR_RES_ERR_FEASREPAIR_SOLVING_RELAXED,                        \
    "The relaxed problem could not be solved to optimality.",                                      \
    "The relaxed problem could not be solved to optimality.")                                      \
  X(err_feasrepair_inconsistent_bound, KVR_RES_ERR_FEASREPAIR_INCONSISTENT_BOUND,                  \
    "The upper bound is less than the lower bound for a variable or a constraint.",                \
    "The upper bound is less than the lower bound for %s '%s' (%i).",                              \
    const char *, const char *, int32_t)                                                           \
  X(err_repair_invalid_problem, KVR_RES_ERR_REPAIR_INVALID_PROBLEM,                                \
    "The feasibility repair does not support the specified problem type.",                         \
    "The feasibility repair does not support the specified problem type.")                         \
  X(err_repair_optimization_failed, KVR_RES_ERR_REPAIR_OPTIMIZATION_FAILED,                        \
    "Computing the optimal relaxation failed.",                                                    \
    "Computing the optimal relaxation failed.")                                                    \
  X(err_name_max_len, KVR_RES_ERR_NAME_MAX_LEN,                                                    \
    "A name is longer than the buffer that is supposed to hold it.",                               \
    "A name('%s') of length %l is longer than the buffer of length %l that is supposed to hold it.", \
    const char *, int64_t, int64_t)                                                                \
  X(err_name_is_null, KVR_RES_ERR_NAME_IS_NULL,                                                    \
    "The name buffer is a null pointer.",                                                          \
    "The name buffer is a null pointer.")                                                          \
  X(err_invalid_compression, KVR_RES_ERR_INVALID_COMPRESSION,                                      \
    "Invalid compression type.",                                                                   \
    "%i is an invalid compression type.",                                                          \
    int32_t)                                                                                       \
  X(err_invalid_iomode, KVR_RES_ERR_INVALID_IOMODE,                                                \
    "Invalid input/output mode.",                                                                  \
    "%i is an invalid input/output mode.",                                                         \
    int32_t)                                                                                       \
  X(err_no_primal_infeas_cer, KVR_RES_ERR_NO_PRIMAL_INFEAS_CER,                                    \
    "A certificate of primal infeasibility is not available.",                                     \
    "A certificate of primal infeasibility is not available.")                                     \
  X(err_no_dual_infeas_cer, KVR_RES_ERR_NO_DUAL_INFEAS_CER,                                        \
    "A certificate of dual infeasibility is not available.",                                       \
    "A certificate of dual infeasibility is not available.")                                       \
  X(err_no_solution_in_callback, KVR_RES_ERR_NO_SOLUTION_IN_CALLBACK,                              \
    "The required solution is not available.",                                                     \
    "The required solution is not available in the callback.")                                     \
  X(err_inv_marki, KVR_RES_ERR_INV_MARKI,                                                          \
    "Invalid value in marki.",                                                                     \
    "%i is an invalid value in marki.",                                                            \
    int32_t)                                                                                       \
  X(err_inv_markj, KVR_RES_ERR_INV_MARKJ,                                                          \
    "Invalid value in markj.",                                                                     \
    "%i is an invalid value in markj.",                                                            \
    int32_t)                                                                                       \
  X(err_inv_numi, KVR_RES_ERR_INV_NUMI,                                                            \
    "Invalid numi.",                                                                               \
    "Invalid numi.")                                                                               \
  X(err_inv_numj, KVR_RES_ERR_INV_NUMJ,                                                            \
    "Invalid numj.",                                                                               \
    "Invalid numj.")                                                                               \
  X(err_task_incompatible, KVR_RES_ERR_TASK_INCOMPATIBLE,                                          \
    "The Task file is incompatible with this platform.",                                           \
    "The Task file is incompatible with this platform.")                                           \
  X(err_task_invalid, KVR_RES_ERR_TASK_INVALID,                                                    \
    "The Task file is invalid.",                                                                   \
    "The Task file is invalid.")                                                                   \
  X(err_task_write, KVR_RES_ERR_TASK_WRITE,                                                        \
    "Failed to write the task file.",                                                              \
    "Failed to write the task file.")                                                              \
  X(err_lu_max_num_tries, KVR_RES_ERR_LU_MAX_NUM_TRIES,                                            \
    "Could not compute the LU factors of the matrix within the maximum number of allowed tries.",  \
    "Could not compute the LU factors of the matrix within the maximum number of allowed tries.")  \
  X(err_invalid_utf8, KVR_RES_ERR_INVALID_UTF8,                                                    \
    "An invalid UTF8 string is encountered.",                                                      \
    "An invalid UTF8 string is encountered.")                                                      \
  X(err_invalid_wchar, KVR_RES_ERR_INVALID_WCHAR,                                                  \
    "An invalid wchar string is encountered.",                                                     \
    "An invalid wchar string is encountered.")                                                     \
  X(err_no_dual_for_itg_sol, KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL,                                      \
    "No dual information is available for the integer solution.",                                  \
    "No dual information is available for the integer solution.")                                  \
  X(err_no_snx_for_bas_sol, KVR_RES_ERR_NO_SNX_FOR_BAS_SOL,                                        \
    "snx is not available for the basic solution.",                                                \
    "snx is not available for the basic solution.")                                                \
  X(err_internal, KVR_RES_ERR_INTERNAL,                                                            \
    "An internal error occurred.",                                                                 \
    "An internal error occurred '%s'.",                                                            \
    const char *)                                                                                  \
  X(err_api_array_too_small, KVR_RES_ERR_API_ARRAY_TOO_SMALL,                                      \
    "An input array was too short.",                                                               \
    "The array argument '%s' is shorter than required by '%s'.",                                   \
    const char *, const char *)                                                                    \
  X(err_api_cb_connect, KVR_RES_ERR_API_CB_CONNECT,                                                \
    "Failed to connect a callback object.",                                                        \
    "Failed to connect a callback object.")                                                        \
  X(err_api_fatal_error, KVR_RES_ERR_API_FATAL_ERROR,                                              \
    "An internal error occurred in the API. Please report this problem.",                          \
    "An internal error occurred in the API function '%s': %s.",                                    \
    const char *, const char *)                                                                    \
  X(err_sen_format, KVR_RES_ERR_SEN_FORMAT,                                                        \
    "Syntax error in a sensitivity analysis file.",                                                \
    "Syntax error in the sensitivity analysis file at line %i: %s.",                               \
    int32_t, const char *)                                                                         \
  X(err_sen_undef_name, KVR_RES_ERR_SEN_UNDEF_NAME,                                                \
    "An undefined name was encountered in the sensitivity analysis file.",                         \
    "The name '%s' on line %i of the sensitivity analysis file is undefined.",                     \
    const char *, int32_t)                                                                         \
  X(err_sen_index_range, KVR_RES_ERR_SEN_INDEX_RANGE,                                              \
    "Index out of range in the sensitivity analysis file.",                                        \
    "The index %i on line %i of the sensitivity analysis file is out of range.",                   \
    int32_t, int32_t)                                                                              \
  X(err_sen_bound_invalid_up, KVR_RES_ERR_SEN_BOUND_INVALID_UP,                                    \
    "Analysis of an upper bound requested for an index where no upper bound exists.",              \
    "Analysis of an upper bound is requested for index %i on line %i, where no upper bound exists.", \
    int32_t, int32_t)                                                                              \
  X(err_sen_bound_invalid_lo, KVR_RES_ERR_SEN_BOUND_INVALID_LO,                                    \
    "Analysis of a lower bound requested for an index where no lower bound exists.",               \
    "Analysis of a lower bound is requested for index %i on line %i, where no lower bound exists.", \
    int32_t, int32_t)                                                                              \
  X(err_sen_index_invalid, KVR_RES_ERR_SEN_INDEX_INVALID,                                          \
    "Invalid range given in the sensitivity analysis file.",                                       \
    "The index range %i to %i on line %i of the sensitivity analysis file is invalid.",            \
    int32_t, int32_t, int32_t)                                                                     \
  X(err_sen_invalid_regexp, KVR_RES_ERR_SEN_INVALID_REGEXP,                                        \
    "Syntax error in a regular expression or a regular expression longer than 1024 characters.",   \
    "Line %i of the sensitivity analysis file has the invalid regular expression '%s'.",           \
    int32_t, const char *)                                                                         \
  X(err_sen_solution_status, KVR_RES_ERR_SEN_SOLUTION_STATUS,                                      \
    "No optimal solution found to the original problem given for sensitivity analysis.",           \
    "The solution status %i is not optimal, so sensitivity analysis cannot be performed.",         \
    int32_t)                                                                                       \
  X(err_sen_numerical, KVR_RES_ERR_SEN_NUMERICAL,                                                  \
    "Numerical difficulties encountered performing the sensitivity analysis.",                     \
    "Numerical difficulties encountered performing the sensitivity analysis.")                     \
  X(err_sen_unhandled_problem_type, KVR_RES_ERR_SEN_UNHANDLED_PROBLEM_TYPE,                        \
    "Sensitivity analysis cannot be performed for the specified problem.",                         \
    "Sensitivity analysis cannot be performed for the specified problem type.")                    \
  X(err_unb_step_size, KVR_RES_ERR_UNB_STEP_SIZE,                                                  \
    "A step-size in an optimizer was unexpectedly unbounded.",                                     \
    "A step-size in an optimizer was unexpectedly unbounded.")                                     \
  X(err_identical_tasks, KVR_RES_ERR_IDENTICAL_TASKS,                                              \
    "Some tasks related to this function call were identical. Unique tasks were expected.",        \
    "Some tasks related to this function call were identical. Unique tasks were expected.")        \
  X(err_ad_invalid_codelist, KVR_RES_ERR_AD_INVALID_CODELIST,                                      \
    "The code list data was invalid.",                                                             \
    "The code list data was invalid.")                                                             \
  X(err_internal_test_failed, KVR_RES_ERR_INTERNAL_TEST_FAILED,                                    \
    "An internal unit test function failed.",                                                      \
    "Internal unit test function failed.")                                                         \
  X(err_xml_invalid_problem_type, KVR_RES_ERR_XML_INVALID_PROBLEM_TYPE,                            \
    "The problem type is not supported by the XML format.",                                        \
    "The problem type %s is not supported by the XML format.",                                     \
    const char *)                                                                                  \
  X(err_invalid_ampl_stub, KVR_RES_ERR_INVALID_AMPL_STUB,                                          \
    "Invalid AMPL stub.",                                                                          \
    "Invalid AMPL stub.")                                                                          \
  X(err_int64_to_int32_cast, KVR_RES_ERR_INT64_TO_INT32_CAST,                                      \
    "A 64 bit integer could not be cast to a 32 bit integer.",                                     \
    "A 64 bit integer could not be cast to a 32 bit integer.")                                     \
  X(err_infeas_undefined, KVR_RES_ERR_INFEAS_UNDEFINED,                                            \
    "The requested value is not defined for this solution type.",                                  \
    "The value '%s' is not defined for this solution type.",                                       \
    const char *)                                                                                  \
  X(err_no_barx_for_solution, KVR_RES_ERR_NO_BARX_FOR_SOLUTION,                                    \
    "There is no barx available for the solution specified.",                                      \
    "There is no barx available for the solution type %i.",                                        \
    int32_t)                                                                                       \
  X(err_no_bars_for_solution, KVR_RES_ERR_NO_BARS_FOR_SOLUTION,                                    \
    "There is no bars available for the solution specified.",                                      \
    "There is no bars available for the solution type %i.",                                        \
    int32_t)                                                                                       \
  X(err_bar_var_dim, KVR_RES_ERR_BAR_VAR_DIM,                                                      \
    "The dimension of a symmetric matrix variable has to be greater than 0.",                      \
    "The dimension %i of a symmetric matrix variable must be greater than 0.",                     \
    int32_t)                                                                                       \
  X(err_sym_mat_invalid_row_index, KVR_RES_ERR_SYM_MAT_INVALID_ROW_INDEX,                          \
    "A row index specified for a sparse symmetric matrix is invalid.",                             \
    "The row index %i at position %i is invalid for a symmetric matrix of dimension %i.",          \
    int32_t, int32_t, int32_t)                                                                     \
  X(err_sym_mat_invalid_col_index, KVR_RES_ERR_SYM_MAT_INVALID_COL_INDEX,                          \
    "A column index specified for a sparse symmetric matrix is invalid.",                          \
    "The column index %i at position %i is invalid for a symmetric matrix of dimension %i.",       \
    int32_t, int32_t, int32_t)                                                                     \
  X(err_sym_mat_not_lower_tringular, KVR_RES_ERR_SYM_MAT_NOT_LOWER_TRINGULAR,                      \
    "Only the lower triangular part of a sparse symmetric matrix should be specified.",            \
    "The element in row %i and column %i is not in the lower triangular part.",                    \
    int32_t, int32_t)                                                                              \
  X(err_sym_mat_invalid_value, KVR_RES_ERR_SYM_MAT_INVALID_VALUE,                                  \
    "The numerical value specified in a sparse symmetric matrix is not a floating point value.",   \
    "The value in row %i and column %i of the symmetric matrix is not a valid floating point value.", \
    int32_t, int32_t)                                                                              \
  X(err_sym_mat_duplicate, KVR_RES_ERR_SYM_MAT_DUPLICATE,                                          \
    "A value in a symmetric matrix has been specified more than once.",                            \
    "The element in row %i and column %i is specified at both position %l and position %l.",       \
    int32_t, int32_t, int64_t, int64_t)                                                            \
  X(err_invalid_sym_mat_dim, KVR_RES_ERR_INVALID_SYM_MAT_DIM,                                      \
    "A sparse symmetric matrix of invalid dimension is specified.",                                \
    "The symmetric matrix %i has the invalid dimension %i.",                                       \
    int32_t, int32_t)                                                                              \
  X(err_api_internal, KVR_RES_ERR_API_INTERNAL,                                                    \
    "An internal fatal error occurred in an interface function.",                                  \
    "An internal fatal error occurred in an interface function.")                                  \
  X(err_invalid_file_format_for_sym_mat, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_SYM_MAT,              \
    "The file format does not support a problem with symmetric matrix variables.",                 \
    "The specified file format does not support a problem with symmetric matrix variables.")       \
  X(err_invalid_file_format_for_cfix, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_CFIX,                    \
    "The file format does not support a problem with a nonzero fixed term in c.",                  \
    "The file format does not support a problem with a nonzero fixed term in c.")                  \
  X(err_invalid_file_format_for_ranged_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_RANGED_CONSTRAINTS, \
    "The specified file format does not support a problem with ranged constraints.",               \
    "The specified file format does not support a problem with ranged constraints.")               \
  X(err_invalid_file_format_for_free_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_FREE_CONSTRAINTS, \
    "The specified file format does not support a problem with free constraints.",                 \
    "The specified file format does not support a problem with free constraints.")                 \
  X(err_invalid_file_format_for_cones, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_CONES,                  \
    "The file format does not support a problem with old-style cones.",                            \
    "The specified file format does not support a problem with conic constraints.")                \
  X(err_invalid_file_format_for_quadratic_terms, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_QUADRATIC_TERMS, \
    "The file format does not support a problem with quadratic terms.",                            \
    "The specified file format does not support a problem with quadratic terms (QO, QCQO).")       \
  X(err_invalid_file_format_for_nonlinear, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_NONLINEAR,          \
    "The file format does not support a problem with nonlinear terms.",                            \
    "The file format does not support a problem with nonlinear terms.")                            \
  X(err_invalid_file_format_for_disjunctive_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_DISJUNCTIVE_CONSTRAINTS, \
    "The file format does not support a problem with disjunctive constraints.",                    \
    "The file format does not support a problem with disjunctive constraints. Use the PTF format instead.") \
  X(err_invalid_file_format_for_affine_conic_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_AFFINE_CONIC_CONSTRAINTS, \
    "The file format does not support a problem with affine conic constraints.",                   \
    "The file format does not support a problem with affine conic constraints. Use the PTF format instead.") \
  X(err_duplicate_constraint_names, KVR_RES_ERR_DUPLICATE_CONSTRAINT_NAMES,                        \
    "Two constraint names are identical.",                                                         \
    "The constraints %l and %l have the same name '%s'.",                                          \
    int64_t, int64_t, const char *)                                                                \
  X(err_duplicate_variable_names, KVR_RES_ERR_DUPLICATE_VARIABLE_NAMES,                            \
    "Two variable names are identical.",                                                           \
    "The variables %l and %l have the same name '%s'.",                                            \
    int64_t, int64_t, const char *)                                                                \
  X(err_duplicate_barvariable_names, KVR_RES_ERR_DUPLICATE_BARVARIABLE_NAMES,                      \
    "Two symmetric matrix variable names are identical.",                                          \
    "The symmetric matrix variables %l and %l have the same name '%s'.",                           \
    int64_t, int64_t, const char *)                                                                \
  X(err_duplicate_cone_names, KVR_RES_ERR_DUPLICATE_CONE_NAMES,                                    \
    "Two cone names are identical.",                                                               \
    "The cones %l and %l have the same name '%s'.",                                                \
    int64_t, int64_t, const char *)                                                                \
  X(err_duplicate_domain_names, KVR_RES_ERR_DUPLICATE_DOMAIN_NAMES,                                \
    "Two domain names are identical.",                                                             \
    "The domains %l and %l have the same name '%s'.",                                              \
    int64_t, int64_t, const char *)                                                                \
  X(err_duplicate_djc_names, KVR_RES_ERR_DUPLICATE_DJC_NAMES,                                      \
    "Two disjunctive constraint names are identical.",                                             \
    "The disjunctive constraints %l and %l have the same name '%s'.",                              \
    int64_t, int64_t, const char *)                                                                \
  X(err_non_unique_array, KVR_RES_ERR_NON_UNIQUE_ARRAY,                                            \
    "An array does not contain unique elements.",                                                  \
    "The array '%s' does not contain unique elements.",                                            \
    const char *)                                                                                  \
  X(err_argument_is_too_small, KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL,                                  \
    "The value of a function argument is too small.",                                              \
    "The value %l of argument '%s' is too small.",                                                 \
    int64_t, const char *)                                                                         \
  X(err_argument_is_too_large, KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE,                                  \
    "The value of a function argument is too large.",                                              \
    "The value %l of argument '%s' is too large.",                                                 \
    int64_t, const char *)                                                                         \
  X(err_mio_internal, KVR_RES_ERR_MIO_INTERNAL,                                                    \
    "A fatal error occurred in the mixed-integer optimizer.",                                      \
    "A fatal error occurred in the mixed-integer optimizer.")                                      \
  X(err_invalid_problem_type, KVR_RES_ERR_INVALID_PROBLEM_TYPE,                                    \
    "An invalid problem type.",                                                                    \
    "An invalid problem type.")                                                                    \
  X(err_unhandled_solution_status, KVR_RES_ERR_UNHANDLED_SOLUTION_STATUS,                          \
    "Unhandled solution status.",                                                                  \
    "The solution status %i is not handled.",                                                      \
    int32_t)                                                                                       \
  X(err_upper_triangle, KVR_RES_ERR_UPPER_TRIANGLE,                                                \
    "An element in the upper triangle of a lower triangular matrix is specified.",                 \
    "The element in row %i and column %i is in the upper triangle of a lower triangular matrix.",  \
    int32_t, int32_t)                                                                              \
  X(err_lau_singular_matrix, KVR_RES_ERR_LAU_SINGULAR_MATRIX,                                      \
    "A matrix is singular.",                                                                       \
    "A matrix is singular.")                                                                       \
  X(err_lau_not_positive_definite, KVR_RES_ERR_LAU_NOT_POSITIVE_DEFINITE,                          \
    "A matrix is not positive definite.",                                                          \
    "A matrix is not positive definite.")                                                          \
  X(err_lau_invalid_lower_triangular_matrix, KVR_RES_ERR_LAU_INVALID_LOWER_TRIANGULAR_MATRIX,      \
    "An invalid lower triangular matrix.",                                                         \
    "The lower triangular matrix is invalid.")                                                     \
  X(err_lau_unknown, KVR_RES_ERR_LAU_UNKNOWN,                                                      \
    "An unknown error.",                                                                           \
    "An unknown error occurred in a dense linear algebra function.")                               \
  X(err_lau_arg_m, KVR_RES_ERR_LAU_ARG_M,                                                          \
    "Invalid argument m.",                                                                         \
    "Invalid argument m.")                                                                         \
  X(err_lau_arg_n, KVR_RES_ERR_LAU_ARG_N,                                                          \
    "Invalid argument n.",                                                                         \
    "Invalid argument n.")                                                                         \
  X(err_lau_arg_k, KVR_RES_ERR_LAU_ARG_K,                                                          \
    "Invalid argument k.",                                                                         \
    "Invalid argument k.")                                                                         \
  X(err_lau_arg_transa, KVR_RES_ERR_LAU_ARG_TRANSA,                                                \
    "Invalid argument transa.",                                                                    \
    "Invalid argument transa.")                                                                    \
  X(err_lau_arg_transb, KVR_RES_ERR_LAU_ARG_TRANSB,                                                \
    "Invalid argument transb.",                                                                    \
    "Invalid argument transb.")                                                                    \
  X(err_lau_arg_uplo, KVR_RES_ERR_LAU_ARG_UPLO,                                                    \
    "Invalid argument uplo.",                                                                      \
    "Invalid argument uplo.")                                                                      \
  X(err_lau_arg_trans, KVR_RES_ERR_LAU_ARG_TRANS,                                                  \
    "Invalid argument trans.",                                                                     \
    "Invalid argument trans.")                                                                     \
  X(err_lau_invalid_sparse_symmetric_matrix, KVR_RES_ERR_LAU_INVALID_SPARSE_SYMMETRIC_MATRIX,      \
    "An invalid sparse symmetric matrix is specified.",                                            \
    "An invalid sparse symmetric matrix is specified.")                                            \
  X(err_cbf_parse, KVR_RES_ERR_CBF_PARSE,                                                          \
    "An error occurred while parsing an CBF file.",                                                \
    "(line=%l) Parse error.",                                                                      \
    int64_t)                                                                                       \
  X(err_cbf_obj_sense, KVR_RES_ERR_CBF_OBJ_SENSE,                                                  \
    "An invalid objective sense is specified.",                                                    \
    "(line=%l) An invalid objective sense is specified.",                                          \
    int64_t)                                                                                       \
  X(err_cbf_no_variables, KVR_RES_ERR_CBF_NO_VARIABLES,                                            \
    "No variables are specified.",                                                                 \
    "(line=%l) No variables are specified.",                                                       \
    int64_t)                                                                                       \
  X(err_cbf_too_many_constraints, KVR_RES_ERR_CBF_TOO_MANY_CONSTRAINTS,                            \
    "Too many constraints specified.",                                                             \
    "(line=%l) Too many constraints are specified.",                                               \
    int64_t)                                                                                       \
  X(err_cbf_too_many_variables, KVR_RES_ERR_CBF_TOO_MANY_VARIABLES,                                \
    "Too many variables specified.",                                                               \
    "(line=%l) Too many variables are specified.",                                                 \
    int64_t)                                                                                       \
  X(err_cbf_no_version_specified, KVR_RES_ERR_CBF_NO_VERSION_SPECIFIED,                            \
    "No version specified.",                                                                       \
    "No version is specified in the CBF file.")                                                    \
  X(err_cbf_syntax, KVR_RES_ERR_CBF_SYNTAX,                                                        \
    "Invalid syntax.",                                                                             \
    "(line=%l) Invalid syntax.",                                                                   \
    int64_t)                                                                                       \
  X(err_cbf_duplicate_obj, KVR_RES_ERR_CBF_DUPLICATE_OBJ,                                          \
    "Duplicate OBJ keyword.",                                                                      \
    "(line=%l) Duplicate OBJ keyword.",                                                            \
    int64_t)                                                                                       \
  X(err_cbf_duplicate_con, KVR_RES_ERR_CBF_DUPLICATE_CON,                                          \
    "Duplicate CON keyword.",                                                                      \
    "(line=%l) Duplicate CON keyword.",                                                            \
    int64_t)                                                                                       \
  X(err_cbf_duplicate_var, KVR_RES_ERR_CBF_DUPLICATE_VAR,                                          \
    "Duplicate VAR keyword.",                                                                      \
    "(line=%l) Duplicate VAR keyword.",                                                            \
    int64_t)                                                                                       \
  X(err_cbf_duplicate_int, KVR_RES_ERR_CBF_DUPLICATE_INT,                                          \
    "Duplicate INT keyword.",                                                                      \
    "(line=%l) Duplicate INT keyword.",                                                            \
    int64_t)                                                                                       \
  X(err_cbf_invalid_var_type, KVR_RES_ERR_CBF_INVALID_VAR_TYPE,                                    \
    "Invalid variable type.",                                                                      \
    "(line=%l) Invalid variable type.",                                                            \
    int64_t)                                                                                       \
  X(err_cbf_invalid_con_type, KVR_RES_ERR_CBF_INVALID_CON_TYPE,                                    \
    "Invalid constraint type.",                                                                    \
    "(line=%l) Invalid constraint type.",                                                          \
    int64_t)                                                                                       \
  X(err_cbf_invalid_domain_dimension, KVR_RES_ERR_CBF_INVALID_DOMAIN_DIMENSION,                    \
    "Invalid domain dimension.",                                                                   \
    "(line=%l) Invalid domain dimension.",                                                         \
    int64_t)                                                                                       \
  X(err_cbf_duplicate_objacoord, KVR_RES_ERR_CBF_DUPLICATE_OBJACOORD,                              \
    "Duplicate index in OBJACOORD.",                                                               \
    "Duplicate index %i in OBJACOORD.",                                                            \
    int32_t)                                                                                       \
  X(err_cbf_duplicate_bcoord, KVR_RES_ERR_CBF_DUPLICATE_BCOORD,                                    \
    "Duplicate index in BCOORD.",                                                                  \
    "Duplicate index %i in BCOORD.",                                                               \
    int32_t)                                                                                       \
  X(err_cbf_duplicate_acoord, KVR_RES_ERR_CBF_DUPLICATE_ACOORD,                                    \
    "Duplicate index in ACOORD.",                                                                  \
    "Duplicate index (%i,%i) in ACOORD.",                                                          \
    int32_t, int32_t)                                                                              \
  X(err_cbf_too_few_variables, KVR_RES_ERR_CBF_TOO_FEW_VARIABLES,                                  \
    "Too few variables defined.",                                                                  \
    "Too few variables are defined: %i are given and %i are expected.",                            \
    int32_t, int32_t)                                                                              \
  X(err_cbf_too_few_constraints, KVR_RES_ERR_CBF_TOO_FEW_CONSTRAINTS,                              \
    "Too few constraints defined.",                                                                \
    "Too few constraints are defined: %i are given and %i are expected.",                          \
    int32_t, int32_t)                                                                              \
  X(err_cbf_too_few_ints, KVR_RES_ERR_CBF_TOO_FEW_INTS,                                            \
    "Too few integer variables defined.",                                                          \
    "Too few integer variables are defined: %i are given and %i are expected.",                    \
    int32_t, int32_t)                                                                              \
  X(err_cbf_too_many_ints, KVR_RES_ERR_CBF_TOO_MANY_INTS,                                          \
    "Too many integer variables defined.",                                                         \
    "Too many integer variables are defined: %i are given and at most %i are expected.",           \
    int32_t, int32_t)                                                                              \
  X(err_cbf_invalid_int_index, KVR_RES_ERR_CBF_INVALID_INT_INDEX,                                  \
    "Invalid INT index.",                                                                          \
    "(line=%l) The INT index %i is invalid.",                                                      \
    int64_t, int32_t)                                                                              \
  X(err_cbf_unsupported, KVR_RES_ERR_CBF_UNSUPPORTED,                                              \
    "An unsupported feature is present.",                                                          \
    "(line=%l) An unsupported feature is present.",                                                \
    int64_t)                                                                                       \
  X(err_cbf_duplicate_psdvar, KVR_RES_ERR_CBF_DUPLICATE_PSDVAR,                                    \
    "Duplicate PSDVAR keyword.",                                                                   \
    "(line=%l) Duplicate PSDVAR keyword.",                                                         \
    int64_t)                                                                                       \
  X(err_cbf_invalid_psdvar_dimension, KVR_RES_ERR_CBF_INVALID_PSDVAR_DIMENSION,                    \
    "Invalid PSDVAR dimension.",                                                                   \
    "(line=%l) The PSDVAR dimension %l is invalid.",                                               \
    int64_t, int64_t)                                                                              \
  X(err_cbf_too_few_psdvar, KVR_RES_ERR_CBF_TOO_FEW_PSDVAR,                                        \
    "Too few PSD variables defined.",                                                              \
    "Too few PSD variables are defined: %i are given and %i are expected.",                        \
    int32_t, int32_t)                                                                              \
  X(err_cbf_invalid_exp_dimension, KVR_RES_ERR_CBF_INVALID_EXP_DIMENSION,                          \
    "Invalid dimension of an exponential cone.",                                                   \
    "An exponential cone must have dimension 3.")                                                  \
  X(err_cbf_duplicate_pow_cones, KVR_RES_ERR_CBF_DUPLICATE_POW_CONES,                              \
    "Multiple POWCONES specified.",                                                                \
    "Multiple POWCONES specified.")                                                                \
  X(err_cbf_duplicate_pow_star_cones, KVR_RES_ERR_CBF_DUPLICATE_POW_STAR_CONES,                    \
    "Multiple POW*CONES specified.",                                                               \
    "Multiple POW*CONES specified.")                                                               \
  X(err_cbf_invalid_power, KVR_RES_ERR_CBF_INVALID_POWER,                                          \
    "Invalid power specified.",                                                                    \
    "%e is an invalid power.",                                                                     \
    double)                                                                                        \
  X(err_cbf_power_cone_is_too_long, KVR_RES_ERR_CBF_POWER_CONE_IS_TOO_LONG,                        \
    "A power cone is too long.",                                                                   \
    "A power cone is too long.")                                                                   \
  X(err_cbf_invalid_power_cone_index, KVR_RES_ERR_CBF_INVALID_POWER_CONE_INDEX,                    \
    "Invalid power cone index.",                                                                   \
    "%i is an invalid power cone index.",                                                          \
    int32_t)                                                                                       \
  X(err_cbf_invalid_power_star_cone_index, KVR_RES_ERR_CBF_INVALID_POWER_STAR_CONE_INDEX,          \
    "Invalid power star cone index.",                                                              \
    "%i is an invalid power star cone index.",                                                     \
    int32_t)                                                                                       \
  X(err_cbf_unhandled_power_cone_type, KVR_RES_ERR_CBF_UNHANDLED_POWER_CONE_TYPE,                  \
    "An unhandled power cone type.",                                                               \
    "The power cone type %i is not handled.",                                                      \
    int32_t)                                                                                       \
  X(err_cbf_unhandled_power_star_cone_type, KVR_RES_ERR_CBF_UNHANDLED_POWER_STAR_CONE_TYPE,        \
    "An unhandled power star cone type.",                                                          \
    "The power star cone type %i is not handled.",                                                 \
    int32_t)                                                                                       \
  X(err_cbf_power_cone_mismatch, KVR_RES_ERR_CBF_POWER_CONE_MISMATCH,                              \
    "The power cone does not match its definition.",                                               \
    "The power cone %i does not match its definition.",                                            \
    int32_t)                                                                                       \
  X(err_cbf_power_star_cone_mismatch, KVR_RES_ERR_CBF_POWER_STAR_CONE_MISMATCH,                    \
    "The power star cone does not match its definition.",                                          \
    "The power star cone %i does not match its definition.",                                       \
    int32_t)                                                                                       \
  X(err_cbf_invalid_number_of_cones, KVR_RES_ERR_CBF_INVALID_NUMBER_OF_CONES,                      \
    "Invalid number of cones.",                                                                    \
    "%i is an invalid number of cones.",                                                           \
    int32_t)                                                                                       \
  X(err_cbf_invalid_dimension_of_cones, KVR_RES_ERR_CBF_INVALID_DIMENSION_OF_CONES,                \
    "Invalid dimension of cones.",                                                                 \
    "%i is an invalid total dimension of the cones.",                                              \
    int32_t)                                                                                       \
  X(err_cbf_invalid_num_psdcon, KVR_RES_ERR_CBF_INVALID_NUM_PSDCON,                                \
    "Invalid number of PSDCON.",                                                                   \
    "(line=%l) Invalid number of PSDCON.",                                                         \
    int64_t)                                                                                       \
  X(err_cbf_duplicate_psdcon, KVR_RES_ERR_CBF_DUPLICATE_PSDCON,                                    \
    "Duplicate PSDCON keyword.",                                                                   \
    "(line=%l) Duplicate PSDCON keyword.",                                                         \
    int64_t)                                                                                       \
  X(err_cbf_invalid_dimension_of_psdcon, KVR_RES_ERR_CBF_INVALID_DIMENSION_OF_PSDCON,              \
    "Invalid PSDCON dimension.",                                                                   \
    "(line=%l) Invalid PSDCON dimension.",                                                         \
    int64_t)                                                                                       \
  X(err_cbf_invalid_psdcon_index, KVR_RES_ERR_CBF_INVALID_PSDCON_INDEX,                            \
    "Invalid PSDCON index.",                                                                       \
    "(line=%l) The PSDCON index %l is invalid.",                                                   \
    int64_t, int64_t)                                                                              \
  X(err_cbf_invalid_psdcon_variable_index, KVR_RES_ERR_CBF_INVALID_PSDCON_VARIABLE_INDEX,          \
    "Invalid PSDCON variable index.",                                                              \
    "(line=%l) The PSDCON variable index %l is invalid.",                                          \
    int64_t, int64_t)                                                                              \
  X(err_cbf_invalid_psdcon_block_index, KVR_RES_ERR_CBF_INVALID_PSDCON_BLOCK_INDEX,                \
    "Invalid PSDCON block index.",                                                                 \
    "(line=%l) The PSDCON block index %l is invalid.",                                             \
    int64_t, int64_t)                                                                              \
  X(err_cbf_unsupported_change, KVR_RES_ERR_CBF_UNSUPPORTED_CHANGE,                                \
    "The CHANGE section is not supported.",                                                        \
    "The CHANGE section is not supported.")                                                        \
  X(err_mio_invalid_root_optimizer, KVR_RES_ERR_MIO_INVALID_ROOT_OPTIMIZER,                        \
    "An invalid root optimizer was selected for the problem type.",                                \
    "An invalid root optimizer was selected for the problem type.")                                \
  X(err_mio_invalid_node_optimizer, KVR_RES_ERR_MIO_INVALID_NODE_OPTIMIZER,                        \
    "An invalid node optimizer was selected for the problem type.",                                \
    "An invalid node optimizer was selected for the problem type.")                                \
  X(err_mps_write_cplex_invalid_cone_type, KVR_RES_ERR_MPS_WRITE_CPLEX_INVALID_CONE_TYPE,          \
    "An invalid cone type occurs when writing a CPLEX formatted MPS file.",                        \
    "An invalid cone type ('%i') occurs when writing a CPLEX formatted MPS file.",                 \
    int32_t)                                                                                       \
  X(err_toconic_constr_q_not_psd, KVR_RES_ERR_TOCONIC_CONSTR_Q_NOT_PSD,                            \
    "The matrix defining the quadratic part of a constraint is not positive semidefinite.",        \
    "The quadratic part of constraint %l is not positive semidefinite.",                           \
    int64_t)                                                                                       \
  X(err_toconic_constraint_fx, KVR_RES_ERR_TOCONIC_CONSTRAINT_FX,                                  \
    "The quadratic constraint is an equality, thus not convex.",                                   \
    "The quadratic constraint %l is an equality and so not convex.",                               \
    int64_t)                                                                                       \
  X(err_toconic_constraint_ra, KVR_RES_ERR_TOCONIC_CONSTRAINT_RA,                                  \
    "The quadratic constraint is ranged, thus not convex.",                                        \
    "The quadratic constraint %l is ranged and so not convex.",                                    \
    int64_t)                                                                                       \
  X(err_toconic_constr_not_conic, KVR_RES_ERR_TOCONIC_CONSTR_NOT_CONIC,                            \
    "The constraint is not conic representable.",                                                  \
    "The constraint %l is not conic representable.",                                               \
    int64_t)                                                                                       \
  X(err_toconic_objective_not_psd, KVR_RES_ERR_TOCONIC_OBJECTIVE_NOT_PSD,                          \
    "The matrix defining the quadratic part of the objective function is not positive semidefinite.", \
    "The matrix defining the quadratic part of the objective function is not positive semidefinite.") \
  X(err_server_connect, KVR_RES_ERR_SERVER_CONNECT,                                                \
    "Failed to connect to the remote solver server.",                                              \
    "Failed to connect to the server '%s': %s.",                                                   \
    const char *, const char *)                                                                    \
  X(err_server_protocol, KVR_RES_ERR_SERVER_PROTOCOL,                                              \
    "Unexpected message or data from the solver server.",                                          \
    "Unexpected message or data from the solver server.")                                          \
  X(err_server_status, KVR_RES_ERR_SERVER_STATUS,                                                  \
    "Server returned non-ok status code",                                                          \
    "Server returned status: %i %s.",                                                              \
    int32_t, const char *)                                                                         \
  X(err_server_token, KVR_RES_ERR_SERVER_TOKEN,                                                    \
    "The job token specified is incorrect or invalid.",                                            \
    "The job token '%s' is incorrect or invalid.",                                                 \
    const char *)                                                                                  \
  X(err_server_address, KVR_RES_ERR_SERVER_ADDRESS,                                                \
    "Invalid address",                                                                             \
    "Invalid address string '%s'",                                                                 \
    const char *)                                                                                  \
  X(err_server_certificate, KVR_RES_ERR_SERVER_CERTIFICATE,                                        \
    "Invalid TLS certificate format or path",                                                      \
    "Invalid TLS certificate format or path.")                                                     \
  X(err_server_tls_client, KVR_RES_ERR_SERVER_TLS_CLIENT,                                          \
    "Failed to create a TLS client.",                                                              \
    "Failed to create a TLS client.")                                                              \
  X(err_server_access_token, KVR_RES_ERR_SERVER_ACCESS_TOKEN,                                      \
    "Invalid access token.",                                                                       \
    "Invalid access token.")                                                                       \
  X(err_server_problem_size, KVR_RES_ERR_SERVER_PROBLEM_SIZE,                                      \
    "The problem is too large.",                                                                   \
    "The problem is too large for the server.")                                                    \
  X(err_duplicate_fij, KVR_RES_ERR_DUPLICATE_FIJ,                                                  \
    "An element in the F matrix is specified twice.",                                              \
    "The F matrix element in row %l and column %l is specified twice.",                            \
    int64_t, int64_t)                                                                              \
  X(err_invalid_fij, KVR_RES_ERR_INVALID_FIJ,                                                      \
    "f_{i,j} contains an invalid floating point value, i.e. a NaN or an infinite value.",          \
    "The F matrix element in row %l and column %i is a NaN or an infinite value.",                 \
    int64_t, int32_t)                                                                              \
  X(err_huge_fij, KVR_RES_ERR_HUGE_FIJ,                                                            \
    "A numerically huge value is specified for an element in F.",                                  \
    "The F matrix contains a huge value of %{wjp}e in affine expression %l at variable %i.",       \
    double, int64_t, int32_t)                                                                      \
  X(err_invalid_g, KVR_RES_ERR_INVALID_G,                                                          \
    "g contains an invalid floating point value, i.e. a NaN or an infinite value.",                \
    "The value of g in position %l is invalid.",                                                   \
    int64_t)                                                                                       \
  X(err_invalid_b, KVR_RES_ERR_INVALID_B,                                                          \
    "b contains an invalid floating point value, i.e. a NaN or an infinite value.",                \
    "The value of b in position %l is invalid.",                                                   \
    int64_t)                                                                                       \
  X(err_domain_invalid_index, KVR_RES_ERR_DOMAIN_INVALID_INDEX,                                    \
    "A domain index is invalid.",                                                                  \
    "The domain index '%l' is invalid. It should belong to the range [0,%l[.",                     \
    int64_t, int64_t)                                                                              \
  X(err_domain_dimension, KVR_RES_ERR_DOMAIN_DIMENSION,                                            \
    "A domain dimension is invalid.",                                                              \
    "The dimension %l is invalid for this domain. It should be %s %l.",                            \
    int64_t, const char *, int64_t)                                                                \
  X(err_domain_dimension_psd, KVR_RES_ERR_DOMAIN_DIMENSION_PSD,                                    \
    "A PSD domain dimension is invalid.",                                                          \
    "The dimension %l is invalid for a PSD domain.",                                               \
    int64_t)                                                                                       \
  X(err_not_power_domain, KVR_RES_ERR_NOT_POWER_DOMAIN,                                            \
    "The function is only applicable to primal and dual power cone domains.",                      \
    "The domain %l is not a primal or dual power cone domain.",                                    \
    int64_t)                                                                                       \
  X(err_domain_power_invalid_alpha, KVR_RES_ERR_DOMAIN_POWER_INVALID_ALPHA,                        \
    "Alpha contains an invalid floating point value, i.e. a NaN or an infinite value.",            \
    "The value of alpha in position %l is invalid.",                                               \
    int64_t)                                                                                       \
  X(err_domain_power_negative_alpha, KVR_RES_ERR_DOMAIN_POWER_NEGATIVE_ALPHA,                      \
    "Alpha contains a negative value or zero.",                                                    \
    "The value of alpha in position %l is negative or zero.",                                      \
    int64_t)                                                                                       \
  X(err_domain_power_nleft, KVR_RES_ERR_DOMAIN_POWER_NLEFT,                                        \
    "The value of n_left is not in [1, n-1] where n is the dimension.",                            \
    "The value %l of nleft is invalid. It should belong to the range [1,%l[.",                     \
    int64_t, int64_t)                                                                              \
  X(err_afe_invalid_index, KVR_RES_ERR_AFE_INVALID_INDEX,                                          \
    "An affine expression index is invalid.",                                                      \
    "The affine expression index '%l' is invalid. It should belong to the range [0,%l[.",          \
    int64_t, int64_t)                                                                              \
  X(err_acc_invalid_index, KVR_RES_ERR_ACC_INVALID_INDEX,                                          \
    "A affine conic constraint index is invalid.",                                                 \
    "The affine conic constraint index '%l' is invalid. It should belong to the range [0,%l[.",    \
    int64_t, int64_t)                                                                              \
  X(err_acc_invalid_entry_index, KVR_RES_ERR_ACC_INVALID_ENTRY_INDEX,                              \
    "The index of an element in an affine conic constraint is invalid.",                           \
    "The entry index %l of affine conic constraint %l is invalid. It should belong to the range [0,%l[.", \
    int64_t, int64_t, int64_t)                                                                     \
  X(err_acc_afe_domain_mismatch, KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH,                              \
    "There is a mismatch between between the number of affine expressions and total dimension of the domain(s).", \
    "The number affine expressions is %l and the total dimension of the domain(s) is %l which is mismatch.", \
    int64_t, int64_t)                                                                              \
  X(err_djc_invalid_index, KVR_RES_ERR_DJC_INVALID_INDEX,                                          \
    "A disjunctive constraint index is invalid.",                                                  \
    "The disjunctive constraint index '%l' is invalid. It should belong to the range [0,%l[.",     \
    int64_t, int64_t)                                                                              \
  X(err_djc_unsupported_domain_type, KVR_RES_ERR_DJC_UNSUPPORTED_DOMAIN_TYPE,                      \
    "An unsupported domain type has been used in a disjunctive constraint.",                       \
    "The domain %l has a type that is not supported in a disjunctive constraint.",                 \
    int64_t)                                                                                       \
  X(err_djc_afe_domain_mismatch, KVR_RES_ERR_DJC_AFE_DOMAIN_MISMATCH,                              \
    "There is a mismatch between the number of affine expressions and total dimension of the domain(s).", \
    "The number of affine expressions is %l and the total dimension of the domain(s) is %l, which is a mismatch.", \
    int64_t, int64_t)                                                                              \
  X(err_djc_invalid_term_size, KVR_RES_ERR_DJC_INVALID_TERM_SIZE,                                  \
    "A term size is invalid.",                                                                     \
    "The term size %l is invalid.",                                                                \
    int64_t)                                                                                       \
  X(err_djc_domain_termsize_mismatch, KVR_RES_ERR_DJC_DOMAIN_TERMSIZE_MISMATCH,                    \
    "There is a mismatch between the number of domains and the term sizes.",                       \
    "The number of domains is %l and the sum of the term sizes is %l, which is a mismatch.",       \
    int64_t, int64_t)                                                                              \
  X(err_djc_total_num_terms_mismatch, KVR_RES_ERR_DJC_TOTAL_NUM_TERMS_MISMATCH,                    \
    "The total number of terms in all domains does not match.",                                    \
    "The total number of terms is %l but %l were expected.",                                       \
    int64_t, int64_t)                                                                              \
  X(err_undef_solution, KVR_RES_ERR_UNDEF_SOLUTION,                                                \
    "The required solution is not defined.",                                                       \
    "The solution with code %i is not defined.",                                                   \
    int32_t)                                                                                       \
  X(err_no_doty, KVR_RES_ERR_NO_DOTY,                                                              \
    "No doty is available.",                                                                       \
    "There is no doty available for the solution type %i.",                                        \
    int32_t)                                                                                       \
  X(trm_max_iterations, KVR_RES_TRM_MAX_ITERATIONS,                                                \
    "The optimizer terminated at the maximum number of iterations.",                               \
    "Maximum number of iterations is exceeded.")                                                   \
  X(trm_max_time, KVR_RES_TRM_MAX_TIME,                                                            \
    "The optimizer terminated at the maximum amount of time.",                                     \
    "Maximum amount of time exceeded.")                                                            \
  X(trm_objective_range, KVR_RES_TRM_OBJECTIVE_RANGE,                                              \
    "The optimizer terminated with an objective value outside the objective range.",               \
    "The optimal solution has an objective value outside the objective range.")                    \
  X(trm_stall, KVR_RES_TRM_STALL,                                                                  \
    "The optimizer is terminated due to slow progress.",                                           \
    "The optimizer is terminated due to slow progress.")                                           \
  X(trm_user_callback, KVR_RES_TRM_USER_CALLBACK,                                                  \
    "The user-defined progress callback function terminated the optimization.",                    \
    "The user-defined progress callback function terminated the optimization.")                    \
  X(trm_mio_num_relaxs, KVR_RES_TRM_MIO_NUM_RELAXS,                                                \
    "The mixed-integer optimizer terminated as the maximum number of relaxations was reached.",    \
    "The mixed-integer optimizer terminated as the maximum number of relaxations was reached.")    \
  X(trm_mio_num_branches, KVR_RES_TRM_MIO_NUM_BRANCHES,                                            \
    "The mixed-integer optimizer terminated as the maximum number of branches was reached.",       \
    "The mixed-integer optimizer terminated as the maximum number of branches was reached.")       \
  X(trm_num_max_num_int_solutions, KVR_RES_TRM_NUM_MAX_NUM_INT_SOLUTIONS,                          \
    "The mixed-integer optimizer terminated as the maximum number of feasible solutions was reached.", \
    "The mixed-integer optimizer terminated as the maximum number of feasible solutions was reached.") \
  X(trm_max_num_setbacks, KVR_RES_TRM_MAX_NUM_SETBACKS,                                            \
    "The optimizer terminated as the maximum number of set-backs was reached.",                    \
    "The optimizer terminated as the maximum number of set-backs was reached.")                    \
  X(trm_numerical_problem, KVR_RES_TRM_NUMERICAL_PROBLEM,                                          \
    "The optimizer terminated due to a numerical problem.",                                        \
    "The optimizer terminated due to a numerical problem.")                                        \
  X(trm_lost_race, KVR_RES_TRM_LOST_RACE,                                                          \
    "Lost a race.",                                                                                \
    "Lost a race.")                                                                                \
  X(trm_internal, KVR_RES_TRM_INTERNAL,                                                            \
    "The optimizer terminated due to some internal reason.",                                       \
    "The optimizer terminated due to some internal reason.")                                       \
  X(trm_internal_stop, KVR_RES_TRM_INTERNAL_STOP,                                                  \
    "The optimizer terminated for internal reasons.",                                              \
    "The optimizer terminated for internal reasons.")
// clang-format on

#define RESCODE_DECLARE(name, code, desc, msgtemplate, ...)                                  \
  KVRrescode_enum rescode_report_##name(const char *file, int32_t line, kvrtaskt *task     \
                                        __VA_OPT__(, ) __VA_ARGS__);
// Declares one function per table entry. For example, wrn_ana_almost_int_bounds becomes
// rescode_report_wrn_ana_almost_int_bounds(const char *file, int32_t line, kvrtaskt *task,
// int32_t, double). An entry without value types, such as err_space, ends after task, because
// __VA_OPT__ emits the separating comma only when types follow; a plain comma there would not
// compile. The template text is dropped in this expansion, so the compiler checks arguments
// against the type list alone: changing a conversion in a template means changing the type at the
// same position too. Two adjacent int32_t values passed in swapped order still compile.
RESCODE_MEMBERS(RESCODE_DECLARE)
#undef RESCODE_DECLARE

// Prints "Warning number %i is disabled." on the task's message stream when
// KVR_IPAR_LOG is positive.
void rescode_warningdisabled(kvrtaskt *task, KVRrescode_enum code);

// Warning counter of a code (50..999) on a task: how often it was raised.
int32_t rescode_warningcount(const kvrtaskt *task, KVRrescode_enum code);

// What the members were built with, for checking them against the templates:
// per member its code, its value letters (i int32, l int64, u uint64, s text,
// d double) in order, and the number of brace integers placed ahead of each
// double.
struct rescode_memberinfo {
  // Links the record to its table entry: this is the entry's second column, the value the report
  // member returns.
  KVRrescode_enum code;
  // Bare member name, the table's first column, without the rescode_report_ prefix that
  // RESCODE_DECLARE pastes in front of it.
  const char *name;  // "err_space"
  // One letter per value type, left to right, leaving out file, line and task. wrn_large_aij takes
  // (double, text, int32, text, int32) and so reads "dsisi"; err_cbf_invalid_int_index takes
  // (int64, int32) and reads "li", matching %l then %i in its template; err_lp_indicator_var reads
  // "su" for '%s' and %U. The letters are not the conversion letters throughout: a double is d
  // here but %e in a template, and a uint64 is u here but %L or %U there. A member without values,
  // such as ok, has no letters.
  const char *values;
  // Counts the integers for one double, not the total over the template: err_fixed_bound_values
  // has two %{wjp}e conversions and the count is 3, not 6. %{jp}e, as in
  // wrn_modified_double_parameter, gives 2, %{p}e gives 1 and a plain %e gives 0. Since a single
  // number covers the whole member, every double in one template has to use the same brace shape;
  // a template mixing %{wjp}e with %e could not be described by this record. These integers have
  // no letter in values, because callers do not pass them.
  int32_t braces;
};
// Written as a literal rather than computed from RESCODE_MEMBERS, so adding or removing a table
// entry does not change it; the two have to be edited together. Being constexpr, it can serve as
// an array bound or in a static_assert.
constexpr int32_t rescode_nummembers = 504;
// The returned pointer carries no length, so a caller walking the records takes its bound from
// rescode_nummembers. The records are const: they describe what was built and are not a way to
// alter a member's code or values.
const rescode_memberinfo *rescode_members();

#endif  // KOVRA_API_RESCODE_H
