# Which functions each image's audio_dev (DEV) and speaker-adapter (SPK)
# libraries define, for tests/support/image_contents.cmake.
set(checks
  "DEV|adev_active|1|1|1"
  "DEV|adev_write_data|1|1|1"
  "DEV|adev_read_data|0|1|1"
  "DEV|adev_dev_read|0|1|1"
  "DEV|adev_drv_i2s_read|1|1|1"
  "DEV|adev_drv_pdm_probe|1|1|1"
  "DEV|adev_drv_pdm_config_gain|0|1|1"
  "DEV|adev_drv_pdm_enable_high_pass|0|1|1"
  "DEV|adev_drv_pdm_configure_cut_off|0|1|1"
  "SPK|adev_drv_spk_ssm6515|1|1|1"
  "SPK|adev_drv_spk_tas2560|1|1|1"
  "SPK|adev_drv_spk_adau1777|1|1|1"
  "SPK|adev_drv_spk_adau1777_config|1|1|1"
  "SPK|adev_drv_spk_ssm6515_config_gain|1|1|1"
  "SPK|adev_drv_spk_adau1777_set_input_source|0|1|1")
