# Which driver functions each image's zv_devices library defines, for
# tests/support/image_contents.cmake: LIBS holds the three images' archives.
set(checks
  "LIBS|zv_devices_adau1777_init|1|1|1"
  "LIBS|zv_devices_adau1777_set_linear_gain|1|1|1"
  "LIBS|zv_devices_adau1777_set_asrco_source_0|0|1|1"
  "LIBS|zv_devices_adau1777_set_pga_gain_3|0|1|1"
  "LIBS|zv_devices_adau1777_set_mic_bias_en_1|0|1|1"
  "LIBS|zv_devices_ssm6515_init|1|1|1"
  "LIBS|zv_devices_tas2560_init|1|1|1")
