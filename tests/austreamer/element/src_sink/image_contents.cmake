# Which audio device elements each image's library defines, for
# tests/support/image_contents.cmake: ADEV holds the three images' archives.
set(checks
  "ADEV|AdevSinkElement::process(AustPad*)|1|1|1"
  "ADEV|AdevSrcElement::fetch_data()|0|1|1")
