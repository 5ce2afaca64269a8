# The tests that take longest, with about how many seconds each took in a sanitized run on a
# busy machine (only their order matters): ctest starts them first (pos_test_cost), also on a
# clean clone, which has no timings of its own yet. A test missing here starts after them.
set(POS_TEST_COSTS
  cmd_pos_tools_process_test 600
  cmd_pos_process_test 420
  sync_process_test 260
  cmd_pos_catalog_sync_process_test 300
  cmd_pos_reports_process_test 300
  browser_promotions 200
  cmd_pos_console_refusals_process_test 200
  cmd_pos_folio_process_test 200
  dte_process_test 200
  browser_admin_catalog 180
  browser_till_layout 180
  browser_admin_console 160
  cmd_pos_update_process_test 150
  cmd_pos_refusal_words_process_test 150
  browser_large_till 150
  cmd_pos_open_shift_figures_process_test 80
  browser_selling_day 70
  browser_page_policy 56
  cmd_pos_sys_process_test 40
  cmd_pos_terminal_sale_test 40
  handler_pos_test 36
  cmd_pos_bulk_change_process_test 35
  cmd_pos_sap_products_process_test 33
)
