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

struct kvrenvt;
struct kvrtaskt;

// The members: X(name, code, value types...), one line per response code in
// increasing order of value; the member is rescode_report_<name>.
#define RESCODE_MEMBERS(X) \
  X(ok, KVR_RES_OK) \
  X(wrn_open_param_file, KVR_RES_WRN_OPEN_PARAM_FILE, const char *) \
  X(wrn_large_bound, KVR_RES_WRN_LARGE_BOUND, double, const char *, const char *, int32_t) \
  X(wrn_large_lo_bound, KVR_RES_WRN_LARGE_LO_BOUND, double, const char *, const char *, int32_t) \
  X(wrn_large_up_bound, KVR_RES_WRN_LARGE_UP_BOUND, double, const char *, const char *, int32_t) \
  X(wrn_large_con_fx, KVR_RES_WRN_LARGE_CON_FX, const char *, int32_t, double) \
  X(wrn_large_cj, KVR_RES_WRN_LARGE_CJ, double, const char *, int32_t) \
  X(wrn_large_aij, KVR_RES_WRN_LARGE_AIJ, double, const char *, int32_t, const char *, int32_t) \
  X(wrn_zero_aij, KVR_RES_WRN_ZERO_AIJ, int32_t) \
  X(wrn_name_max_len, KVR_RES_WRN_NAME_MAX_LEN, int64_t, int64_t) \
  X(wrn_spar_max_len, KVR_RES_WRN_SPAR_MAX_LEN) \
  X(wrn_mps_split_rhs_vector, KVR_RES_WRN_MPS_SPLIT_RHS_VECTOR, const char *) \
  X(wrn_mps_split_ran_vector, KVR_RES_WRN_MPS_SPLIT_RAN_VECTOR, const char *) \
  X(wrn_mps_split_bou_vector, KVR_RES_WRN_MPS_SPLIT_BOU_VECTOR, const char *) \
  X(wrn_lp_old_quad_format, KVR_RES_WRN_LP_OLD_QUAD_FORMAT) \
  X(wrn_lp_drop_variable, KVR_RES_WRN_LP_DROP_VARIABLE, const char *) \
  X(wrn_nz_in_upr_tri, KVR_RES_WRN_NZ_IN_UPR_TRI, const char *) \
  X(wrn_dropped_nz_qobj, KVR_RES_WRN_DROPPED_NZ_QOBJ, int32_t) \
  X(wrn_ignore_integer, KVR_RES_WRN_IGNORE_INTEGER) \
  X(wrn_no_global_optimizer, KVR_RES_WRN_NO_GLOBAL_OPTIMIZER, const char *) \
  X(wrn_mio_infeasible_final, KVR_RES_WRN_MIO_INFEASIBLE_FINAL, const char *) \
  X(wrn_sol_filter, KVR_RES_WRN_SOL_FILTER, const char *) \
  X(wrn_undef_sol_file_name, KVR_RES_WRN_UNDEF_SOL_FILE_NAME, const char *, const char *) \
  X(wrn_sol_file_ignored_con, KVR_RES_WRN_SOL_FILE_IGNORED_CON, int32_t) \
  X(wrn_sol_file_ignored_var, KVR_RES_WRN_SOL_FILE_IGNORED_VAR, int32_t) \
  X(wrn_too_few_basis_vars, KVR_RES_WRN_TOO_FEW_BASIS_VARS, int32_t, int32_t) \
  X(wrn_too_many_basis_vars, KVR_RES_WRN_TOO_MANY_BASIS_VARS, int32_t, int32_t) \
  X(wrn_empty_name, KVR_RES_WRN_EMPTY_NAME) \
  X(wrn_using_generic_names, KVR_RES_WRN_USING_GENERIC_NAMES) \
  X(wrn_invalid_mps_name, KVR_RES_WRN_INVALID_MPS_NAME) \
  X(wrn_invalid_mps_obj_name, KVR_RES_WRN_INVALID_MPS_OBJ_NAME) \
  X(wrn_param_name_dou, KVR_RES_WRN_PARAM_NAME_DOU, const char *) \
  X(wrn_param_name_int, KVR_RES_WRN_PARAM_NAME_INT, const char *) \
  X(wrn_param_name_str, KVR_RES_WRN_PARAM_NAME_STR, const char *) \
  X(wrn_param_str_value, KVR_RES_WRN_PARAM_STR_VALUE, const char *, const char *) \
  X(wrn_param_ignored_cmio, KVR_RES_WRN_PARAM_IGNORED_CMIO, const char *) \
  X(wrn_zeros_in_sparse_row, KVR_RES_WRN_ZEROS_IN_SPARSE_ROW, \
      int64_t, const char *, int32_t, const char *) \
  X(wrn_zeros_in_sparse_col, KVR_RES_WRN_ZEROS_IN_SPARSE_COL, \
      int64_t, const char *, int32_t, const char *) \
  X(wrn_incomplete_linear_dependency_check, KVR_RES_WRN_INCOMPLETE_LINEAR_DEPENDENCY_CHECK) \
  X(wrn_eliminator_space, KVR_RES_WRN_ELIMINATOR_SPACE) \
  X(wrn_presolve_outofspace, KVR_RES_WRN_PRESOLVE_OUTOFSPACE) \
  X(wrn_presolve_primal_pertubations, KVR_RES_WRN_PRESOLVE_PRIMAL_PERTUBATIONS, int32_t, double) \
  X(wrn_write_changed_names, KVR_RES_WRN_WRITE_CHANGED_NAMES) \
  X(wrn_write_discarded_cfix, KVR_RES_WRN_WRITE_DISCARDED_CFIX) \
  X(wrn_duplicate_constraint_names, KVR_RES_WRN_DUPLICATE_CONSTRAINT_NAMES, \
      int32_t, int32_t, const char *) \
  X(wrn_duplicate_variable_names, KVR_RES_WRN_DUPLICATE_VARIABLE_NAMES, \
      int32_t, int32_t, const char *) \
  X(wrn_duplicate_barvariable_names, KVR_RES_WRN_DUPLICATE_BARVARIABLE_NAMES, \
      int32_t, int32_t, const char *) \
  X(wrn_duplicate_cone_names, KVR_RES_WRN_DUPLICATE_CONE_NAMES, int32_t, int32_t, const char *) \
  X(wrn_write_lp_invalid_var_names, KVR_RES_WRN_WRITE_LP_INVALID_VAR_NAMES, const char *, int32_t) \
  X(wrn_write_lp_duplicate_var_names, KVR_RES_WRN_WRITE_LP_DUPLICATE_VAR_NAMES, \
      int32_t, int32_t, const char *) \
  X(wrn_write_lp_invalid_con_names, KVR_RES_WRN_WRITE_LP_INVALID_CON_NAMES, const char *, int32_t) \
  X(wrn_write_lp_duplicate_con_names, KVR_RES_WRN_WRITE_LP_DUPLICATE_CON_NAMES, \
      int32_t, int32_t, const char *) \
  X(wrn_ana_large_bounds, KVR_RES_WRN_ANA_LARGE_BOUNDS, int32_t, const char *, const char *) \
  X(wrn_ana_c_zero, KVR_RES_WRN_ANA_C_ZERO) \
  X(wrn_ana_empty_cols, KVR_RES_WRN_ANA_EMPTY_COLS, int32_t, const char *) \
  X(wrn_ana_close_bounds, KVR_RES_WRN_ANA_CLOSE_BOUNDS, int32_t, const char *, double) \
  X(wrn_ana_almost_int_bounds, KVR_RES_WRN_ANA_ALMOST_INT_BOUNDS, int32_t, double) \
  X(wrn_no_infeasibility_report_when_matrix_variables, KVR_RES_WRN_NO_INFEASIBILITY_REPORT_WHEN_MATRIX_VARIABLES, \
      ) \
  X(wrn_no_dualizer, KVR_RES_WRN_NO_DUALIZER) \
  X(wrn_sym_mat_large, KVR_RES_WRN_SYM_MAT_LARGE, int32_t, int32_t, double) \
  X(wrn_modified_double_parameter, KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER, \
      const char *, double, double) \
  X(wrn_large_fij, KVR_RES_WRN_LARGE_FIJ, double, int64_t, int32_t) \
  X(err_older_dll, KVR_RES_ERR_OLDER_DLL, \
      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) \
  X(err_newer_dll, KVR_RES_ERR_NEWER_DLL, \
      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) \
  X(err_link_file_dll, KVR_RES_ERR_LINK_FILE_DLL) \
  X(err_thread_mutex_init, KVR_RES_ERR_THREAD_MUTEX_INIT) \
  X(err_thread_mutex_lock, KVR_RES_ERR_THREAD_MUTEX_LOCK) \
  X(err_thread_mutex_unlock, KVR_RES_ERR_THREAD_MUTEX_UNLOCK) \
  X(err_thread_create, KVR_RES_ERR_THREAD_CREATE, int32_t) \
  X(err_thread_cond_init, KVR_RES_ERR_THREAD_COND_INIT) \
  X(err_unknown, KVR_RES_ERR_UNKNOWN) \
  X(err_space, KVR_RES_ERR_SPACE) \
  X(err_file_open, KVR_RES_ERR_FILE_OPEN, const char *) \
  X(err_file_read, KVR_RES_ERR_FILE_READ, const char *) \
  X(err_file_write, KVR_RES_ERR_FILE_WRITE, const char *) \
  X(err_data_file_ext, KVR_RES_ERR_DATA_FILE_EXT, const char *) \
  X(err_invalid_file_name, KVR_RES_ERR_INVALID_FILE_NAME, const char *) \
  X(err_invalid_sol_file_name, KVR_RES_ERR_INVALID_SOL_FILE_NAME, const char *) \
  X(err_end_of_file, KVR_RES_ERR_END_OF_FILE) \
  X(err_null_env, KVR_RES_ERR_NULL_ENV) \
  X(err_null_task, KVR_RES_ERR_NULL_TASK) \
  X(err_invalid_stream, KVR_RES_ERR_INVALID_STREAM, int32_t) \
  X(err_no_init_env, KVR_RES_ERR_NO_INIT_ENV) \
  X(err_invalid_task, KVR_RES_ERR_INVALID_TASK) \
  X(err_null_pointer, KVR_RES_ERR_NULL_POINTER, const char *) \
  X(err_living_tasks, KVR_RES_ERR_LIVING_TASKS) \
  X(err_blank_name, KVR_RES_ERR_BLANK_NAME) \
  X(err_dup_name, KVR_RES_ERR_DUP_NAME, const char *, const char *) \
  X(err_format_string, KVR_RES_ERR_FORMAT_STRING, const char *, int32_t, const char *) \
  X(err_sparsity_specification, KVR_RES_ERR_SPARSITY_SPECIFICATION) \
  X(err_mismatching_dimension, KVR_RES_ERR_MISMATCHING_DIMENSION, const char *, const char *) \
  X(err_invalid_obj_name, KVR_RES_ERR_INVALID_OBJ_NAME, const char *) \
  X(err_invalid_con_name, KVR_RES_ERR_INVALID_CON_NAME, const char *, int32_t) \
  X(err_invalid_var_name, KVR_RES_ERR_INVALID_VAR_NAME, const char *, int32_t) \
  X(err_invalid_cone_name, KVR_RES_ERR_INVALID_CONE_NAME, const char *, int32_t) \
  X(err_invalid_barvar_name, KVR_RES_ERR_INVALID_BARVAR_NAME, const char *, int32_t) \
  X(err_space_leaking, KVR_RES_ERR_SPACE_LEAKING) \
  X(err_space_no_info, KVR_RES_ERR_SPACE_NO_INFO) \
  X(err_dimension_specification, KVR_RES_ERR_DIMENSION_SPECIFICATION, const char *) \
  X(err_axis_name_specification, KVR_RES_ERR_AXIS_NAME_SPECIFICATION) \
  X(err_read_format, KVR_RES_ERR_READ_FORMAT, int32_t) \
  X(err_mps_file, KVR_RES_ERR_MPS_FILE) \
  X(err_mps_inv_field, KVR_RES_ERR_MPS_INV_FIELD, int32_t) \
  X(err_mps_inv_marker, KVR_RES_ERR_MPS_INV_MARKER) \
  X(err_mps_null_con_name, KVR_RES_ERR_MPS_NULL_CON_NAME) \
  X(err_mps_null_var_name, KVR_RES_ERR_MPS_NULL_VAR_NAME) \
  X(err_mps_undef_con_name, KVR_RES_ERR_MPS_UNDEF_CON_NAME, const char *) \
  X(err_mps_undef_var_name, KVR_RES_ERR_MPS_UNDEF_VAR_NAME, const char *) \
  X(err_mps_invalid_con_key, KVR_RES_ERR_MPS_INVALID_CON_KEY, const char *, const char *) \
  X(err_mps_invalid_bound_key, KVR_RES_ERR_MPS_INVALID_BOUND_KEY, const char *) \
  X(err_mps_invalid_sec_name, KVR_RES_ERR_MPS_INVALID_SEC_NAME) \
  X(err_mps_no_objective, KVR_RES_ERR_MPS_NO_OBJECTIVE) \
  X(err_mps_splitted_var, KVR_RES_ERR_MPS_SPLITTED_VAR, const char *) \
  X(err_mps_mul_con_name, KVR_RES_ERR_MPS_MUL_CON_NAME, const char *) \
  X(err_mps_mul_qsec, KVR_RES_ERR_MPS_MUL_QSEC, const char *) \
  X(err_mps_mul_qobj, KVR_RES_ERR_MPS_MUL_QOBJ) \
  X(err_mps_inv_sec_order, KVR_RES_ERR_MPS_INV_SEC_ORDER, const char *) \
  X(err_mps_mul_csec, KVR_RES_ERR_MPS_MUL_CSEC, const char *) \
  X(err_mps_cone_type, KVR_RES_ERR_MPS_CONE_TYPE, const char *) \
  X(err_mps_cone_overlap, KVR_RES_ERR_MPS_CONE_OVERLAP, const char *, const char *, const char *) \
  X(err_mps_cone_repeat, KVR_RES_ERR_MPS_CONE_REPEAT, const char *, const char *) \
  X(err_mps_non_symmetric_q, KVR_RES_ERR_MPS_NON_SYMMETRIC_Q, const char *, const char *) \
  X(err_mps_duplicate_q_element, KVR_RES_ERR_MPS_DUPLICATE_Q_ELEMENT, const char *, const char *) \
  X(err_mps_invalid_objsense, KVR_RES_ERR_MPS_INVALID_OBJSENSE, const char *) \
  X(err_mps_tab_in_field2, KVR_RES_ERR_MPS_TAB_IN_FIELD2) \
  X(err_mps_tab_in_field3, KVR_RES_ERR_MPS_TAB_IN_FIELD3) \
  X(err_mps_tab_in_field5, KVR_RES_ERR_MPS_TAB_IN_FIELD5) \
  X(err_mps_invalid_obj_name, KVR_RES_ERR_MPS_INVALID_OBJ_NAME, const char *) \
  X(err_mps_invalid_key, KVR_RES_ERR_MPS_INVALID_KEY, const char *) \
  X(err_mps_invalid_indicator_constraint, KVR_RES_ERR_MPS_INVALID_INDICATOR_CONSTRAINT, int32_t) \
  X(err_mps_invalid_indicator_variable, KVR_RES_ERR_MPS_INVALID_INDICATOR_VARIABLE, \
      const char *, int32_t) \
  X(err_mps_invalid_indicator_value, KVR_RES_ERR_MPS_INVALID_INDICATOR_VALUE, double) \
  X(err_mps_invalid_indicator_quadratic_constraint, KVR_RES_ERR_MPS_INVALID_INDICATOR_QUADRATIC_CONSTRAINT, \
      int32_t) \
  X(err_opf_syntax, KVR_RES_ERR_OPF_SYNTAX, int32_t, int32_t) \
  X(err_opf_premature_eof, KVR_RES_ERR_OPF_PREMATURE_EOF) \
  X(err_opf_mismatched_tag, KVR_RES_ERR_OPF_MISMATCHED_TAG, int32_t, int32_t) \
  X(err_opf_duplicate_bound, KVR_RES_ERR_OPF_DUPLICATE_BOUND, int32_t, int32_t) \
  X(err_opf_duplicate_constraint_name, KVR_RES_ERR_OPF_DUPLICATE_CONSTRAINT_NAME, \
      int32_t, int32_t) \
  X(err_opf_invalid_cone_type, KVR_RES_ERR_OPF_INVALID_CONE_TYPE, int32_t, int32_t) \
  X(err_opf_incorrect_tag_param, KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM, int32_t, int32_t) \
  X(err_opf_invalid_tag, KVR_RES_ERR_OPF_INVALID_TAG, int32_t, int32_t) \
  X(err_opf_duplicate_cone_entry, KVR_RES_ERR_OPF_DUPLICATE_CONE_ENTRY, int32_t, int32_t) \
  X(err_opf_too_large, KVR_RES_ERR_OPF_TOO_LARGE, const char *) \
  X(err_opf_dual_integer_solution, KVR_RES_ERR_OPF_DUAL_INTEGER_SOLUTION, int32_t, int32_t) \
  X(err_lp_incompatible, KVR_RES_ERR_LP_INCOMPATIBLE, const char *) \
  X(err_lp_empty, KVR_RES_ERR_LP_EMPTY) \
  X(err_lp_dup_slack_name, KVR_RES_ERR_LP_DUP_SLACK_NAME, const char *, const char *) \
  X(err_write_mps_invalid_name, KVR_RES_ERR_WRITE_MPS_INVALID_NAME, const char *) \
  X(err_lp_invalid_var_name, KVR_RES_ERR_LP_INVALID_VAR_NAME, const char *) \
  X(err_lp_free_constraint, KVR_RES_ERR_LP_FREE_CONSTRAINT) \
  X(err_write_opf_invalid_var_name, KVR_RES_ERR_WRITE_OPF_INVALID_VAR_NAME, int32_t) \
  X(err_lp_file_format, KVR_RES_ERR_LP_FILE_FORMAT, uint64_t, uint64_t) \
  X(err_write_lp_format, KVR_RES_ERR_WRITE_LP_FORMAT, const char *) \
  X(err_read_lp_missing_end_tag, KVR_RES_ERR_READ_LP_MISSING_END_TAG, int32_t) \
  X(err_lp_indicator_var, KVR_RES_ERR_LP_INDICATOR_VAR, const char *, uint64_t) \
  X(err_write_lp_non_unique_name, KVR_RES_ERR_WRITE_LP_NON_UNIQUE_NAME, const char *) \
  X(err_read_lp_nonexisting_name, KVR_RES_ERR_READ_LP_NONEXISTING_NAME, const char *) \
  X(err_lp_write_conic_problem, KVR_RES_ERR_LP_WRITE_CONIC_PROBLEM, const char *) \
  X(err_lp_write_geco_problem, KVR_RES_ERR_LP_WRITE_GECO_PROBLEM, const char *) \
  X(err_writing_file, KVR_RES_ERR_WRITING_FILE) \
  X(err_invalid_name_in_sol_file, KVR_RES_ERR_INVALID_NAME_IN_SOL_FILE, const char *) \
  X(err_lp_invalid_con_name, KVR_RES_ERR_LP_INVALID_CON_NAME, const char *) \
  X(err_json_syntax, KVR_RES_ERR_JSON_SYNTAX, int32_t, int32_t) \
  X(err_json_string, KVR_RES_ERR_JSON_STRING, int32_t, int32_t) \
  X(err_json_number_overflow, KVR_RES_ERR_JSON_NUMBER_OVERFLOW, int32_t, int32_t) \
  X(err_json_format, KVR_RES_ERR_JSON_FORMAT, int32_t, int32_t) \
  X(err_json_data, KVR_RES_ERR_JSON_DATA, const char *) \
  X(err_json_missing_data, KVR_RES_ERR_JSON_MISSING_DATA, const char *, const char *) \
  X(err_ptf_incompatibility, KVR_RES_ERR_PTF_INCOMPATIBILITY, const char *) \
  X(err_ptf_undefined_item, KVR_RES_ERR_PTF_UNDEFINED_ITEM, const char *) \
  X(err_ptf_inconsistency, KVR_RES_ERR_PTF_INCONSISTENCY, const char *) \
  X(err_ptf_format, KVR_RES_ERR_PTF_FORMAT, int32_t, int32_t) \
  X(err_argument_lenneq, KVR_RES_ERR_ARGUMENT_LENNEQ, const char *, const char *) \
  X(err_argument_type, KVR_RES_ERR_ARGUMENT_TYPE, const char *, int32_t) \
  X(err_num_arguments, KVR_RES_ERR_NUM_ARGUMENTS, const char *, int32_t, int32_t) \
  X(err_in_argument, KVR_RES_ERR_IN_ARGUMENT, const char *) \
  X(err_argument_dimension, KVR_RES_ERR_ARGUMENT_DIMENSION, const char *) \
  X(err_shape_is_too_large, KVR_RES_ERR_SHAPE_IS_TOO_LARGE, const char *) \
  X(err_index_is_too_small, KVR_RES_ERR_INDEX_IS_TOO_SMALL, int64_t, const char *) \
  X(err_index_is_too_large, KVR_RES_ERR_INDEX_IS_TOO_LARGE, int64_t, const char *) \
  X(err_index_is_not_unique, KVR_RES_ERR_INDEX_IS_NOT_UNIQUE, int64_t, const char *) \
  X(err_param_name, KVR_RES_ERR_PARAM_NAME, const char *) \
  X(err_param_name_dou, KVR_RES_ERR_PARAM_NAME_DOU, const char *) \
  X(err_param_name_int, KVR_RES_ERR_PARAM_NAME_INT, const char *) \
  X(err_param_name_str, KVR_RES_ERR_PARAM_NAME_STR, const char *) \
  X(err_param_index, KVR_RES_ERR_PARAM_INDEX, int32_t, const char *) \
  X(err_param_is_too_large, KVR_RES_ERR_PARAM_IS_TOO_LARGE, const char *, const char *) \
  X(err_param_is_too_small, KVR_RES_ERR_PARAM_IS_TOO_SMALL, const char *, const char *) \
  X(err_param_value_str, KVR_RES_ERR_PARAM_VALUE_STR, const char *, const char *) \
  X(err_param_type, KVR_RES_ERR_PARAM_TYPE, int32_t) \
  X(err_inf_dou_index, KVR_RES_ERR_INF_DOU_INDEX, int32_t) \
  X(err_inf_int_index, KVR_RES_ERR_INF_INT_INDEX, int32_t) \
  X(err_index_arr_is_too_small, KVR_RES_ERR_INDEX_ARR_IS_TOO_SMALL, \
      int32_t, const char *, int32_t, int32_t) \
  X(err_index_arr_is_too_large, KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE, \
      int32_t, const char *, int32_t, int32_t) \
  X(err_inf_lint_index, KVR_RES_ERR_INF_LINT_INDEX, int32_t) \
  X(err_arg_is_too_small, KVR_RES_ERR_ARG_IS_TOO_SMALL, int64_t, const char *) \
  X(err_arg_is_too_large, KVR_RES_ERR_ARG_IS_TOO_LARGE, int64_t, const char *) \
  X(err_invalid_whichsol, KVR_RES_ERR_INVALID_WHICHSOL, int32_t) \
  X(err_inf_dou_name, KVR_RES_ERR_INF_DOU_NAME, const char *) \
  X(err_inf_int_name, KVR_RES_ERR_INF_INT_NAME, const char *) \
  X(err_inf_type, KVR_RES_ERR_INF_TYPE, int32_t) \
  X(err_inf_lint_name, KVR_RES_ERR_INF_LINT_NAME, const char *) \
  X(err_index, KVR_RES_ERR_INDEX) \
  X(err_whichsol, KVR_RES_ERR_WHICHSOL, int32_t) \
  X(err_solitem, KVR_RES_ERR_SOLITEM, int32_t, int32_t) \
  X(err_whichitem_not_allowed, KVR_RES_ERR_WHICHITEM_NOT_ALLOWED, int32_t) \
  X(err_maxnumcon, KVR_RES_ERR_MAXNUMCON, int32_t, int32_t) \
  X(err_maxnumvar, KVR_RES_ERR_MAXNUMVAR, int32_t, int32_t) \
  X(err_maxnumbarvar, KVR_RES_ERR_MAXNUMBARVAR, int32_t, int32_t) \
  X(err_maxnumqnz, KVR_RES_ERR_MAXNUMQNZ) \
  X(err_too_small_max_num_nz, KVR_RES_ERR_TOO_SMALL_MAX_NUM_NZ, int64_t, int64_t) \
  X(err_invalid_idx, KVR_RES_ERR_INVALID_IDX, int64_t) \
  X(err_invalid_max_num, KVR_RES_ERR_INVALID_MAX_NUM, int64_t) \
  X(err_unallowed_whichsol, KVR_RES_ERR_UNALLOWED_WHICHSOL, int32_t) \
  X(err_numconlim, KVR_RES_ERR_NUMCONLIM) \
  X(err_numvarlim, KVR_RES_ERR_NUMVARLIM) \
  X(err_too_small_maxnumanz, KVR_RES_ERR_TOO_SMALL_MAXNUMANZ, int64_t) \
  X(err_inv_aptre, KVR_RES_ERR_INV_APTRE, int32_t) \
  X(err_mul_a_element, KVR_RES_ERR_MUL_A_ELEMENT, int32_t, int32_t) \
  X(err_inv_bk, KVR_RES_ERR_INV_BK, int32_t) \
  X(err_inv_bkc, KVR_RES_ERR_INV_BKC, int32_t, const char *) \
  X(err_inv_bkx, KVR_RES_ERR_INV_BKX, int32_t, const char *) \
  X(err_inv_var_type, KVR_RES_ERR_INV_VAR_TYPE, int32_t, const char *, int32_t, const char *) \
  X(err_solver_probtype, KVR_RES_ERR_SOLVER_PROBTYPE) \
  X(err_objective_range, KVR_RES_ERR_OBJECTIVE_RANGE) \
  X(err_basis, KVR_RES_ERR_BASIS, int32_t, int32_t) \
  X(err_inv_skc, KVR_RES_ERR_INV_SKC, int32_t) \
  X(err_inv_skx, KVR_RES_ERR_INV_SKX, int32_t) \
  X(err_inv_sk_str, KVR_RES_ERR_INV_SK_STR, const char *) \
  X(err_inv_sk, KVR_RES_ERR_INV_SK, int32_t) \
  X(err_inv_cone_type_str, KVR_RES_ERR_INV_CONE_TYPE_STR, const char *) \
  X(err_inv_cone_type, KVR_RES_ERR_INV_CONE_TYPE, int32_t) \
  X(err_inv_skn, KVR_RES_ERR_INV_SKN, int32_t) \
  X(err_invalid_surplus, KVR_RES_ERR_INVALID_SURPLUS) \
  X(err_inv_name_item, KVR_RES_ERR_INV_NAME_ITEM, int32_t) \
  X(err_pro_item, KVR_RES_ERR_PRO_ITEM, int32_t) \
  X(err_invalid_format_type, KVR_RES_ERR_INVALID_FORMAT_TYPE, int32_t) \
  X(err_firsti, KVR_RES_ERR_FIRSTI, int64_t) \
  X(err_lasti, KVR_RES_ERR_LASTI, int32_t) \
  X(err_firstj, KVR_RES_ERR_FIRSTJ, int32_t) \
  X(err_lastj, KVR_RES_ERR_LASTJ, int32_t) \
  X(err_max_len_is_too_small, KVR_RES_ERR_MAX_LEN_IS_TOO_SMALL, int64_t, const char *) \
  X(err_nonlinear_equality, KVR_RES_ERR_NONLINEAR_EQUALITY, const char *, int32_t) \
  X(err_nonconvex, KVR_RES_ERR_NONCONVEX) \
  X(err_nonlinear_ranged, KVR_RES_ERR_NONLINEAR_RANGED, const char *, int32_t) \
  X(err_con_q_not_psd, KVR_RES_ERR_CON_Q_NOT_PSD, const char *, int32_t) \
  X(err_con_q_not_nsd, KVR_RES_ERR_CON_Q_NOT_NSD, const char *, int32_t) \
  X(err_obj_q_not_psd, KVR_RES_ERR_OBJ_Q_NOT_PSD) \
  X(err_obj_q_not_nsd, KVR_RES_ERR_OBJ_Q_NOT_NSD) \
  X(err_argument_perm_array, KVR_RES_ERR_ARGUMENT_PERM_ARRAY, const char *, int32_t, int32_t) \
  X(err_cone_index, KVR_RES_ERR_CONE_INDEX, int32_t) \
  X(err_cone_size, KVR_RES_ERR_CONE_SIZE, const char *, int32_t, const char *) \
  X(err_cone_overlap, KVR_RES_ERR_CONE_OVERLAP, \
      const char *, int32_t, const char *, int32_t, const char *, int32_t) \
  X(err_cone_rep_var, KVR_RES_ERR_CONE_REP_VAR, const char *, int32_t) \
  X(err_maxnumcone, KVR_RES_ERR_MAXNUMCONE, int32_t) \
  X(err_cone_type, KVR_RES_ERR_CONE_TYPE, int32_t) \
  X(err_cone_type_str, KVR_RES_ERR_CONE_TYPE_STR, int32_t) \
  X(err_cone_overlap_append, KVR_RES_ERR_CONE_OVERLAP_APPEND, \
      const char *, int32_t, const char *, int32_t) \
  X(err_remove_cone_variable, KVR_RES_ERR_REMOVE_CONE_VARIABLE, \
      int32_t, const char *, int32_t, const char *) \
  X(err_appending_too_big_cone, KVR_RES_ERR_APPENDING_TOO_BIG_CONE) \
  X(err_cone_parameter, KVR_RES_ERR_CONE_PARAMETER, double) \
  X(err_sol_file_invalid_number, KVR_RES_ERR_SOL_FILE_INVALID_NUMBER, const char *) \
  X(err_huge_c, KVR_RES_ERR_HUGE_C, double, const char *, int32_t) \
  X(err_huge_aij, KVR_RES_ERR_HUGE_AIJ, double, const char *, int32_t, const char *, int32_t) \
  X(err_duplicate_aij, KVR_RES_ERR_DUPLICATE_AIJ, const char *, int32_t, const char *, int32_t) \
  X(err_lower_bound_is_a_nan, KVR_RES_ERR_LOWER_BOUND_IS_A_NAN) \
  X(err_upper_bound_is_a_nan, KVR_RES_ERR_UPPER_BOUND_IS_A_NAN) \
  X(err_infinite_bound, KVR_RES_ERR_INFINITE_BOUND) \
  X(err_inv_qobj_subi, KVR_RES_ERR_INV_QOBJ_SUBI, int32_t, int32_t) \
  X(err_inv_qobj_subj, KVR_RES_ERR_INV_QOBJ_SUBJ, int32_t, int32_t) \
  X(err_inv_qobj_val, KVR_RES_ERR_INV_QOBJ_VAL, double, int32_t) \
  X(err_inv_qcon_subk, KVR_RES_ERR_INV_QCON_SUBK, int32_t, int32_t) \
  X(err_inv_qcon_subi, KVR_RES_ERR_INV_QCON_SUBI, int32_t, int32_t) \
  X(err_inv_qcon_subj, KVR_RES_ERR_INV_QCON_SUBJ, int32_t, int32_t) \
  X(err_inv_qcon_val, KVR_RES_ERR_INV_QCON_VAL, double, int32_t) \
  X(err_qcon_subi_too_small, KVR_RES_ERR_QCON_SUBI_TOO_SMALL, int32_t, int32_t, int32_t) \
  X(err_qcon_subi_too_large, KVR_RES_ERR_QCON_SUBI_TOO_LARGE, int32_t, int32_t, int32_t) \
  X(err_qobj_upper_triangle, KVR_RES_ERR_QOBJ_UPPER_TRIANGLE, int32_t, int32_t) \
  X(err_qcon_upper_triangle, KVR_RES_ERR_QCON_UPPER_TRIANGLE, int32_t, int32_t, int32_t) \
  X(err_fixed_bound_values, KVR_RES_ERR_FIXED_BOUND_VALUES, double, double) \
  X(err_too_small_a_truncation_value, KVR_RES_ERR_TOO_SMALL_A_TRUNCATION_VALUE, double, double) \
  X(err_invalid_objective_sense, KVR_RES_ERR_INVALID_OBJECTIVE_SENSE, int32_t) \
  X(err_undefined_objective_sense, KVR_RES_ERR_UNDEFINED_OBJECTIVE_SENSE) \
  X(err_y_is_undefined, KVR_RES_ERR_Y_IS_UNDEFINED) \
  X(err_nan_in_double_data, KVR_RES_ERR_NAN_IN_DOUBLE_DATA, const char *) \
  X(err_inf_in_double_data, KVR_RES_ERR_INF_IN_DOUBLE_DATA, const char *) \
  X(err_nan_in_blc, KVR_RES_ERR_NAN_IN_BLC, const char *, int32_t) \
  X(err_nan_in_buc, KVR_RES_ERR_NAN_IN_BUC, const char *, int32_t) \
  X(err_invalid_cfix, KVR_RES_ERR_INVALID_CFIX) \
  X(err_nan_in_c, KVR_RES_ERR_NAN_IN_C, const char *, int32_t) \
  X(err_nan_in_blx, KVR_RES_ERR_NAN_IN_BLX, const char *, int32_t) \
  X(err_nan_in_bux, KVR_RES_ERR_NAN_IN_BUX, const char *, int32_t) \
  X(err_invalid_aij, KVR_RES_ERR_INVALID_AIJ, const char *, int32_t, const char *, int32_t) \
  X(err_invalid_cj, KVR_RES_ERR_INVALID_CJ, const char *, int32_t) \
  X(err_sym_mat_invalid, KVR_RES_ERR_SYM_MAT_INVALID, int32_t, int32_t) \
  X(err_sym_mat_huge, KVR_RES_ERR_SYM_MAT_HUGE, int32_t, int32_t, double) \
  X(err_inv_problem, KVR_RES_ERR_INV_PROBLEM) \
  X(err_mixed_conic_and_nl, KVR_RES_ERR_MIXED_CONIC_AND_NL) \
  X(err_global_inv_conic_problem, KVR_RES_ERR_GLOBAL_INV_CONIC_PROBLEM) \
  X(err_inv_optimizer, KVR_RES_ERR_INV_OPTIMIZER, int32_t) \
  X(err_mio_no_optimizer, KVR_RES_ERR_MIO_NO_OPTIMIZER) \
  X(err_no_optimizer_var_type, KVR_RES_ERR_NO_OPTIMIZER_VAR_TYPE, const char *) \
  X(err_final_solution, KVR_RES_ERR_FINAL_SOLUTION) \
  X(err_first, KVR_RES_ERR_FIRST, int32_t) \
  X(err_last, KVR_RES_ERR_LAST, int32_t) \
  X(err_slice_size, KVR_RES_ERR_SLICE_SIZE, int64_t) \
  X(err_negative_surplus, KVR_RES_ERR_NEGATIVE_SURPLUS) \
  X(err_negative_append, KVR_RES_ERR_NEGATIVE_APPEND, int64_t, const char *) \
  X(err_postsolve, KVR_RES_ERR_POSTSOLVE) \
  X(err_overflow, KVR_RES_ERR_OVERFLOW) \
  X(err_no_basis_sol, KVR_RES_ERR_NO_BASIS_SOL) \
  X(err_basis_factor, KVR_RES_ERR_BASIS_FACTOR) \
  X(err_basis_singular, KVR_RES_ERR_BASIS_SINGULAR) \
  X(err_factor, KVR_RES_ERR_FACTOR) \
  X(err_feasrepair_cannot_relax, KVR_RES_ERR_FEASREPAIR_CANNOT_RELAX) \
  X(err_feasrepair_solving_relaxed, KVR_RES_ERR_FEASREPAIR_SOLVING_RELAXED) \
  X(err_feasrepair_inconsistent_bound, KVR_RES_ERR_FEASREPAIR_INCONSISTENT_BOUND, \
      const char *, const char *, int32_t) \
  X(err_repair_invalid_problem, KVR_RES_ERR_REPAIR_INVALID_PROBLEM) \
  X(err_repair_optimization_failed, KVR_RES_ERR_REPAIR_OPTIMIZATION_FAILED) \
  X(err_name_max_len, KVR_RES_ERR_NAME_MAX_LEN, const char *, int64_t, int64_t) \
  X(err_name_is_null, KVR_RES_ERR_NAME_IS_NULL) \
  X(err_invalid_compression, KVR_RES_ERR_INVALID_COMPRESSION, int32_t) \
  X(err_invalid_iomode, KVR_RES_ERR_INVALID_IOMODE, int32_t) \
  X(err_no_primal_infeas_cer, KVR_RES_ERR_NO_PRIMAL_INFEAS_CER) \
  X(err_no_dual_infeas_cer, KVR_RES_ERR_NO_DUAL_INFEAS_CER) \
  X(err_no_solution_in_callback, KVR_RES_ERR_NO_SOLUTION_IN_CALLBACK) \
  X(err_inv_marki, KVR_RES_ERR_INV_MARKI, int32_t) \
  X(err_inv_markj, KVR_RES_ERR_INV_MARKJ, int32_t) \
  X(err_inv_numi, KVR_RES_ERR_INV_NUMI) \
  X(err_inv_numj, KVR_RES_ERR_INV_NUMJ) \
  X(err_task_incompatible, KVR_RES_ERR_TASK_INCOMPATIBLE) \
  X(err_task_invalid, KVR_RES_ERR_TASK_INVALID) \
  X(err_task_write, KVR_RES_ERR_TASK_WRITE) \
  X(err_lu_max_num_tries, KVR_RES_ERR_LU_MAX_NUM_TRIES) \
  X(err_invalid_utf8, KVR_RES_ERR_INVALID_UTF8) \
  X(err_invalid_wchar, KVR_RES_ERR_INVALID_WCHAR) \
  X(err_no_dual_for_itg_sol, KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL) \
  X(err_no_snx_for_bas_sol, KVR_RES_ERR_NO_SNX_FOR_BAS_SOL) \
  X(err_internal, KVR_RES_ERR_INTERNAL, const char *) \
  X(err_api_array_too_small, KVR_RES_ERR_API_ARRAY_TOO_SMALL, const char *, const char *) \
  X(err_api_cb_connect, KVR_RES_ERR_API_CB_CONNECT) \
  X(err_api_fatal_error, KVR_RES_ERR_API_FATAL_ERROR, const char *, const char *) \
  X(err_sen_format, KVR_RES_ERR_SEN_FORMAT, int32_t, const char *) \
  X(err_sen_undef_name, KVR_RES_ERR_SEN_UNDEF_NAME, const char *, int32_t) \
  X(err_sen_index_range, KVR_RES_ERR_SEN_INDEX_RANGE, int32_t, int32_t) \
  X(err_sen_bound_invalid_up, KVR_RES_ERR_SEN_BOUND_INVALID_UP, int32_t, int32_t) \
  X(err_sen_bound_invalid_lo, KVR_RES_ERR_SEN_BOUND_INVALID_LO, int32_t, int32_t) \
  X(err_sen_index_invalid, KVR_RES_ERR_SEN_INDEX_INVALID, int32_t, int32_t, int32_t) \
  X(err_sen_invalid_regexp, KVR_RES_ERR_SEN_INVALID_REGEXP, int32_t, const char *) \
  X(err_sen_solution_status, KVR_RES_ERR_SEN_SOLUTION_STATUS, int32_t) \
  X(err_sen_numerical, KVR_RES_ERR_SEN_NUMERICAL) \
  X(err_sen_unhandled_problem_type, KVR_RES_ERR_SEN_UNHANDLED_PROBLEM_TYPE) \
  X(err_unb_step_size, KVR_RES_ERR_UNB_STEP_SIZE) \
  X(err_identical_tasks, KVR_RES_ERR_IDENTICAL_TASKS) \
  X(err_ad_invalid_codelist, KVR_RES_ERR_AD_INVALID_CODELIST) \
  X(err_internal_test_failed, KVR_RES_ERR_INTERNAL_TEST_FAILED) \
  X(err_xml_invalid_problem_type, KVR_RES_ERR_XML_INVALID_PROBLEM_TYPE, const char *) \
  X(err_invalid_ampl_stub, KVR_RES_ERR_INVALID_AMPL_STUB) \
  X(err_int64_to_int32_cast, KVR_RES_ERR_INT64_TO_INT32_CAST) \
  X(err_infeas_undefined, KVR_RES_ERR_INFEAS_UNDEFINED, const char *) \
  X(err_no_barx_for_solution, KVR_RES_ERR_NO_BARX_FOR_SOLUTION, int32_t) \
  X(err_no_bars_for_solution, KVR_RES_ERR_NO_BARS_FOR_SOLUTION, int32_t) \
  X(err_bar_var_dim, KVR_RES_ERR_BAR_VAR_DIM, int32_t) \
  X(err_sym_mat_invalid_row_index, KVR_RES_ERR_SYM_MAT_INVALID_ROW_INDEX, \
      int32_t, int32_t, int32_t) \
  X(err_sym_mat_invalid_col_index, KVR_RES_ERR_SYM_MAT_INVALID_COL_INDEX, \
      int32_t, int32_t, int32_t) \
  X(err_sym_mat_not_lower_tringular, KVR_RES_ERR_SYM_MAT_NOT_LOWER_TRINGULAR, int32_t, int32_t) \
  X(err_sym_mat_invalid_value, KVR_RES_ERR_SYM_MAT_INVALID_VALUE, int32_t, int32_t) \
  X(err_sym_mat_duplicate, KVR_RES_ERR_SYM_MAT_DUPLICATE, int32_t, int32_t, int64_t, int64_t) \
  X(err_invalid_sym_mat_dim, KVR_RES_ERR_INVALID_SYM_MAT_DIM, int32_t, int32_t) \
  X(err_api_internal, KVR_RES_ERR_API_INTERNAL) \
  X(err_invalid_file_format_for_sym_mat, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_SYM_MAT) \
  X(err_invalid_file_format_for_cfix, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_CFIX) \
  X(err_invalid_file_format_for_ranged_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_RANGED_CONSTRAINTS, \
      ) \
  X(err_invalid_file_format_for_free_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_FREE_CONSTRAINTS, \
      ) \
  X(err_invalid_file_format_for_cones, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_CONES) \
  X(err_invalid_file_format_for_quadratic_terms, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_QUADRATIC_TERMS, \
      ) \
  X(err_invalid_file_format_for_nonlinear, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_NONLINEAR) \
  X(err_invalid_file_format_for_disjunctive_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_DISJUNCTIVE_CONSTRAINTS, \
      ) \
  X(err_invalid_file_format_for_affine_conic_constraints, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_AFFINE_CONIC_CONSTRAINTS, \
      ) \
  X(err_duplicate_constraint_names, KVR_RES_ERR_DUPLICATE_CONSTRAINT_NAMES, \
      int64_t, int64_t, const char *) \
  X(err_duplicate_variable_names, KVR_RES_ERR_DUPLICATE_VARIABLE_NAMES, \
      int64_t, int64_t, const char *) \
  X(err_duplicate_barvariable_names, KVR_RES_ERR_DUPLICATE_BARVARIABLE_NAMES, \
      int64_t, int64_t, const char *) \
  X(err_duplicate_cone_names, KVR_RES_ERR_DUPLICATE_CONE_NAMES, int64_t, int64_t, const char *) \
  X(err_duplicate_domain_names, KVR_RES_ERR_DUPLICATE_DOMAIN_NAMES, \
      int64_t, int64_t, const char *) \
  X(err_duplicate_djc_names, KVR_RES_ERR_DUPLICATE_DJC_NAMES, int64_t, int64_t, const char *) \
  X(err_non_unique_array, KVR_RES_ERR_NON_UNIQUE_ARRAY, const char *) \
  X(err_argument_is_too_small, KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL, int64_t, const char *) \
  X(err_argument_is_too_large, KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE, int64_t, const char *) \
  X(err_mio_internal, KVR_RES_ERR_MIO_INTERNAL) \
  X(err_invalid_problem_type, KVR_RES_ERR_INVALID_PROBLEM_TYPE) \
  X(err_unhandled_solution_status, KVR_RES_ERR_UNHANDLED_SOLUTION_STATUS, int32_t) \
  X(err_upper_triangle, KVR_RES_ERR_UPPER_TRIANGLE, int32_t, int32_t) \
  X(err_lau_singular_matrix, KVR_RES_ERR_LAU_SINGULAR_MATRIX) \
  X(err_lau_not_positive_definite, KVR_RES_ERR_LAU_NOT_POSITIVE_DEFINITE) \
  X(err_lau_invalid_lower_triangular_matrix, KVR_RES_ERR_LAU_INVALID_LOWER_TRIANGULAR_MATRIX) \
  X(err_lau_unknown, KVR_RES_ERR_LAU_UNKNOWN) \
  X(err_lau_arg_m, KVR_RES_ERR_LAU_ARG_M) \
  X(err_lau_arg_n, KVR_RES_ERR_LAU_ARG_N) \
  X(err_lau_arg_k, KVR_RES_ERR_LAU_ARG_K) \
  X(err_lau_arg_transa, KVR_RES_ERR_LAU_ARG_TRANSA) \
  X(err_lau_arg_transb, KVR_RES_ERR_LAU_ARG_TRANSB) \
  X(err_lau_arg_uplo, KVR_RES_ERR_LAU_ARG_UPLO) \
  X(err_lau_arg_trans, KVR_RES_ERR_LAU_ARG_TRANS) \
  X(err_lau_invalid_sparse_symmetric_matrix, KVR_RES_ERR_LAU_INVALID_SPARSE_SYMMETRIC_MATRIX) \
  X(err_cbf_parse, KVR_RES_ERR_CBF_PARSE, int64_t) \
  X(err_cbf_obj_sense, KVR_RES_ERR_CBF_OBJ_SENSE, int64_t) \
  X(err_cbf_no_variables, KVR_RES_ERR_CBF_NO_VARIABLES, int64_t) \
  X(err_cbf_too_many_constraints, KVR_RES_ERR_CBF_TOO_MANY_CONSTRAINTS, int64_t) \
  X(err_cbf_too_many_variables, KVR_RES_ERR_CBF_TOO_MANY_VARIABLES, int64_t) \
  X(err_cbf_no_version_specified, KVR_RES_ERR_CBF_NO_VERSION_SPECIFIED) \
  X(err_cbf_syntax, KVR_RES_ERR_CBF_SYNTAX, int64_t) \
  X(err_cbf_duplicate_obj, KVR_RES_ERR_CBF_DUPLICATE_OBJ, int64_t) \
  X(err_cbf_duplicate_con, KVR_RES_ERR_CBF_DUPLICATE_CON, int64_t) \
  X(err_cbf_duplicate_var, KVR_RES_ERR_CBF_DUPLICATE_VAR, int64_t) \
  X(err_cbf_duplicate_int, KVR_RES_ERR_CBF_DUPLICATE_INT, int64_t) \
  X(err_cbf_invalid_var_type, KVR_RES_ERR_CBF_INVALID_VAR_TYPE, int64_t) \
  X(err_cbf_invalid_con_type, KVR_RES_ERR_CBF_INVALID_CON_TYPE, int64_t) \
  X(err_cbf_invalid_domain_dimension, KVR_RES_ERR_CBF_INVALID_DOMAIN_DIMENSION, int64_t) \
  X(err_cbf_duplicate_objacoord, KVR_RES_ERR_CBF_DUPLICATE_OBJACOORD, int32_t) \
  X(err_cbf_duplicate_bcoord, KVR_RES_ERR_CBF_DUPLICATE_BCOORD, int32_t) \
  X(err_cbf_duplicate_acoord, KVR_RES_ERR_CBF_DUPLICATE_ACOORD, int32_t, int32_t) \
  X(err_cbf_too_few_variables, KVR_RES_ERR_CBF_TOO_FEW_VARIABLES, int32_t, int32_t) \
  X(err_cbf_too_few_constraints, KVR_RES_ERR_CBF_TOO_FEW_CONSTRAINTS, int32_t, int32_t) \
  X(err_cbf_too_few_ints, KVR_RES_ERR_CBF_TOO_FEW_INTS, int32_t, int32_t) \
  X(err_cbf_too_many_ints, KVR_RES_ERR_CBF_TOO_MANY_INTS, int32_t, int32_t) \
  X(err_cbf_invalid_int_index, KVR_RES_ERR_CBF_INVALID_INT_INDEX, int64_t, int32_t) \
  X(err_cbf_unsupported, KVR_RES_ERR_CBF_UNSUPPORTED, int64_t) \
  X(err_cbf_duplicate_psdvar, KVR_RES_ERR_CBF_DUPLICATE_PSDVAR, int64_t) \
  X(err_cbf_invalid_psdvar_dimension, KVR_RES_ERR_CBF_INVALID_PSDVAR_DIMENSION, int64_t, int64_t) \
  X(err_cbf_too_few_psdvar, KVR_RES_ERR_CBF_TOO_FEW_PSDVAR, int32_t, int32_t) \
  X(err_cbf_invalid_exp_dimension, KVR_RES_ERR_CBF_INVALID_EXP_DIMENSION) \
  X(err_cbf_duplicate_pow_cones, KVR_RES_ERR_CBF_DUPLICATE_POW_CONES) \
  X(err_cbf_duplicate_pow_star_cones, KVR_RES_ERR_CBF_DUPLICATE_POW_STAR_CONES) \
  X(err_cbf_invalid_power, KVR_RES_ERR_CBF_INVALID_POWER, double) \
  X(err_cbf_power_cone_is_too_long, KVR_RES_ERR_CBF_POWER_CONE_IS_TOO_LONG) \
  X(err_cbf_invalid_power_cone_index, KVR_RES_ERR_CBF_INVALID_POWER_CONE_INDEX, int32_t) \
  X(err_cbf_invalid_power_star_cone_index, KVR_RES_ERR_CBF_INVALID_POWER_STAR_CONE_INDEX, int32_t) \
  X(err_cbf_unhandled_power_cone_type, KVR_RES_ERR_CBF_UNHANDLED_POWER_CONE_TYPE, int32_t) \
  X(err_cbf_unhandled_power_star_cone_type, KVR_RES_ERR_CBF_UNHANDLED_POWER_STAR_CONE_TYPE, \
      int32_t) \
  X(err_cbf_power_cone_mismatch, KVR_RES_ERR_CBF_POWER_CONE_MISMATCH, int32_t) \
  X(err_cbf_power_star_cone_mismatch, KVR_RES_ERR_CBF_POWER_STAR_CONE_MISMATCH, int32_t) \
  X(err_cbf_invalid_number_of_cones, KVR_RES_ERR_CBF_INVALID_NUMBER_OF_CONES, int32_t) \
  X(err_cbf_invalid_dimension_of_cones, KVR_RES_ERR_CBF_INVALID_DIMENSION_OF_CONES, int32_t) \
  X(err_cbf_invalid_num_psdcon, KVR_RES_ERR_CBF_INVALID_NUM_PSDCON, int64_t) \
  X(err_cbf_duplicate_psdcon, KVR_RES_ERR_CBF_DUPLICATE_PSDCON, int64_t) \
  X(err_cbf_invalid_dimension_of_psdcon, KVR_RES_ERR_CBF_INVALID_DIMENSION_OF_PSDCON, int64_t) \
  X(err_cbf_invalid_psdcon_index, KVR_RES_ERR_CBF_INVALID_PSDCON_INDEX, int64_t, int64_t) \
  X(err_cbf_invalid_psdcon_variable_index, KVR_RES_ERR_CBF_INVALID_PSDCON_VARIABLE_INDEX, \
      int64_t, int64_t) \
  X(err_cbf_invalid_psdcon_block_index, KVR_RES_ERR_CBF_INVALID_PSDCON_BLOCK_INDEX, \
      int64_t, int64_t) \
  X(err_cbf_unsupported_change, KVR_RES_ERR_CBF_UNSUPPORTED_CHANGE) \
  X(err_mio_invalid_root_optimizer, KVR_RES_ERR_MIO_INVALID_ROOT_OPTIMIZER) \
  X(err_mio_invalid_node_optimizer, KVR_RES_ERR_MIO_INVALID_NODE_OPTIMIZER) \
  X(err_mps_write_cplex_invalid_cone_type, KVR_RES_ERR_MPS_WRITE_CPLEX_INVALID_CONE_TYPE, int32_t) \
  X(err_toconic_constr_q_not_psd, KVR_RES_ERR_TOCONIC_CONSTR_Q_NOT_PSD, int64_t) \
  X(err_toconic_constraint_fx, KVR_RES_ERR_TOCONIC_CONSTRAINT_FX, int64_t) \
  X(err_toconic_constraint_ra, KVR_RES_ERR_TOCONIC_CONSTRAINT_RA, int64_t) \
  X(err_toconic_constr_not_conic, KVR_RES_ERR_TOCONIC_CONSTR_NOT_CONIC, int64_t) \
  X(err_toconic_objective_not_psd, KVR_RES_ERR_TOCONIC_OBJECTIVE_NOT_PSD) \
  X(err_server_connect, KVR_RES_ERR_SERVER_CONNECT, const char *, const char *) \
  X(err_server_protocol, KVR_RES_ERR_SERVER_PROTOCOL) \
  X(err_server_status, KVR_RES_ERR_SERVER_STATUS, int32_t, const char *) \
  X(err_server_token, KVR_RES_ERR_SERVER_TOKEN, const char *) \
  X(err_server_address, KVR_RES_ERR_SERVER_ADDRESS, const char *) \
  X(err_server_certificate, KVR_RES_ERR_SERVER_CERTIFICATE) \
  X(err_server_tls_client, KVR_RES_ERR_SERVER_TLS_CLIENT) \
  X(err_server_access_token, KVR_RES_ERR_SERVER_ACCESS_TOKEN) \
  X(err_server_problem_size, KVR_RES_ERR_SERVER_PROBLEM_SIZE) \
  X(err_duplicate_fij, KVR_RES_ERR_DUPLICATE_FIJ, int64_t, int64_t) \
  X(err_invalid_fij, KVR_RES_ERR_INVALID_FIJ, int64_t, int32_t) \
  X(err_huge_fij, KVR_RES_ERR_HUGE_FIJ, double, int64_t, int32_t) \
  X(err_invalid_g, KVR_RES_ERR_INVALID_G, int64_t) \
  X(err_invalid_b, KVR_RES_ERR_INVALID_B, int64_t) \
  X(err_domain_invalid_index, KVR_RES_ERR_DOMAIN_INVALID_INDEX, int64_t, int64_t) \
  X(err_domain_dimension, KVR_RES_ERR_DOMAIN_DIMENSION, int64_t, const char *, int64_t) \
  X(err_domain_dimension_psd, KVR_RES_ERR_DOMAIN_DIMENSION_PSD, int64_t) \
  X(err_not_power_domain, KVR_RES_ERR_NOT_POWER_DOMAIN, int64_t) \
  X(err_domain_power_invalid_alpha, KVR_RES_ERR_DOMAIN_POWER_INVALID_ALPHA, int64_t) \
  X(err_domain_power_negative_alpha, KVR_RES_ERR_DOMAIN_POWER_NEGATIVE_ALPHA, int64_t) \
  X(err_domain_power_nleft, KVR_RES_ERR_DOMAIN_POWER_NLEFT, int64_t, int64_t) \
  X(err_afe_invalid_index, KVR_RES_ERR_AFE_INVALID_INDEX, int64_t, int64_t) \
  X(err_acc_invalid_index, KVR_RES_ERR_ACC_INVALID_INDEX, int64_t, int64_t) \
  X(err_acc_invalid_entry_index, KVR_RES_ERR_ACC_INVALID_ENTRY_INDEX, int64_t, int64_t, int64_t) \
  X(err_acc_afe_domain_mismatch, KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH, int64_t, int64_t) \
  X(err_djc_invalid_index, KVR_RES_ERR_DJC_INVALID_INDEX, int64_t, int64_t) \
  X(err_djc_unsupported_domain_type, KVR_RES_ERR_DJC_UNSUPPORTED_DOMAIN_TYPE, int64_t) \
  X(err_djc_afe_domain_mismatch, KVR_RES_ERR_DJC_AFE_DOMAIN_MISMATCH, int64_t, int64_t) \
  X(err_djc_invalid_term_size, KVR_RES_ERR_DJC_INVALID_TERM_SIZE, int64_t) \
  X(err_djc_domain_termsize_mismatch, KVR_RES_ERR_DJC_DOMAIN_TERMSIZE_MISMATCH, int64_t, int64_t) \
  X(err_djc_total_num_terms_mismatch, KVR_RES_ERR_DJC_TOTAL_NUM_TERMS_MISMATCH, int64_t, int64_t) \
  X(err_undef_solution, KVR_RES_ERR_UNDEF_SOLUTION, int32_t) \
  X(err_no_doty, KVR_RES_ERR_NO_DOTY, int32_t) \
  X(trm_max_iterations, KVR_RES_TRM_MAX_ITERATIONS) \
  X(trm_max_time, KVR_RES_TRM_MAX_TIME) \
  X(trm_objective_range, KVR_RES_TRM_OBJECTIVE_RANGE) \
  X(trm_stall, KVR_RES_TRM_STALL) \
  X(trm_user_callback, KVR_RES_TRM_USER_CALLBACK) \
  X(trm_mio_num_relaxs, KVR_RES_TRM_MIO_NUM_RELAXS) \
  X(trm_mio_num_branches, KVR_RES_TRM_MIO_NUM_BRANCHES) \
  X(trm_num_max_num_int_solutions, KVR_RES_TRM_NUM_MAX_NUM_INT_SOLUTIONS) \
  X(trm_max_num_setbacks, KVR_RES_TRM_MAX_NUM_SETBACKS) \
  X(trm_numerical_problem, KVR_RES_TRM_NUMERICAL_PROBLEM) \
  X(trm_lost_race, KVR_RES_TRM_LOST_RACE) \
  X(trm_internal, KVR_RES_TRM_INTERNAL) \
  X(trm_internal_stop, KVR_RES_TRM_INTERNAL_STOP)

#define RESCODE_DECLARE(name, code, ...)                                                    \
  KVRrescode_enum rescode_report_##name(const char *file, int32_t line, kvrtaskt *task     \
                                        __VA_OPT__(, ) __VA_ARGS__);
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
  KVRrescode_enum code;
  const char *name;  // "err_space"
  const char *values;
  int32_t braces;
};
constexpr int32_t rescode_nummembers = 504;
const rescode_memberinfo *rescode_members();

#endif  // KOVRA_API_RESCODE_H
