# Which functions each image's application libraries define, for
# tests/support/image_contents.cmake: CORE, UTILS and APPLET hold the three
# images' zv_app_core, zv_app_utils and zv_app_applet archives.
set(checks
  "CORE|app_init|1|1|1"
  "CORE|app_recover_rss_request|1|1|1"
  "CORE|prf_id_get|0|1|1"
  "CORE|app_add_prf_task_inf|1|1|1"
  "UTILS|utils_audio_le_get_cfg_local|1|0|0"
  "UTILS|utils_cb_gap_cb_disconnected|0|1|1"
  "UTILS|utils_forward_event|1|1|1"
  "UTILS|utils_cb_gap_register_bt_config|0|1|1"
  "APPLET|applet_le_connection_mediator_intf|1|1|0"
  "APPLET|applet_security_mediator_intf|1|1|1"
  "APPLET|applet_audio_capabilities_server_mediator_intf|1|0|0"
  "APPLET|applet_audio_unicast_server_mediator_intf|1|0|0"
  "APPLET|applet_gaf_advertising_mediator_intf|1|0|0"
  "APPLET|applet_le_advertising_mediator_intf|0|1|0"
  "APPLET|applet_le_advertising_is_active|0|1|0"
  "APPLET|applet_bt_connection_mediator_intf|0|1|1"
  "APPLET|applet_bt_inquiry_scan_mediator_intf|0|1|1"
  "APPLET|applet_bt_page_scan_mediator_intf|0|1|1"
  "APPLET|applet_hfp_hands_free_mediator_intf|0|1|1"
  "APPLET|app_hfp_pull_from_codec|0|1|1"
  "APPLET|applet_a2dp_sink_mediator_intf|0|1|0")
