# Which of the kit's layers each image links, for
# tests/support/image_contents.cmake: IMAGE holds the three image programs.
# One connection layer and activity table in every image (defined once, or
# the image would not link); the LE link layers started in the LE images,
# the BR/EDR ones in the BR/EDR images, both in dualmode_media_fw; the LE
# Audio layers in cis_acceptor_fw only.
set(checks
  "IMAGE|gapc_disconnect|1|1|1"
  "IMAGE|gapm_stop_activity|1|1|1"
  "IMAGE|gapm_delete_activity|1|1|1"
  "IMAGE|hs_le_init|1|1|0"
  "IMAGE|hs_bt_init|0|1|1"
  "IMAGE|gapm_bt_start_page_scan|0|1|1"
  "IMAGE|gapc_bt_connection_cfm|0|1|1"
  "IMAGE|l2cap_bt_register|0|1|1"
  "IMAGE|sdp_bt_add_record|0|1|1"
  "IMAGE|sco_bt_setup|0|1|1"
  "IMAGE|hs_le_audio_init|1|0|0"
  "IMAGE|bap_uc_srv_configure|1|0|0")
