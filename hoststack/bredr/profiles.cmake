# The BR/EDR profiles, each its own library per image that uses it:
#   zv_hoststack_a2dp_<image>   A2DP sink over AVDTP (dualmode_media_fw)
#   zv_hoststack_avrcp_<image>  AVRCP controller and target over AVCTP (dualmode_media_fw)
#   zv_hoststack_hfp_<image>    HFP hands-free over RFCOMM, with its SCO audio (dualmode_media_fw, handsfree_fw)
# They sit on the connection layer's seams (bredr/include: L2CAP channels,
# SDP records, SCO links), which the image links beside them.
set(ZV_BT_PRF_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(zv_hoststack_bt_prf_include INTERFACE)
target_include_directories(zv_hoststack_bt_prf_include INTERFACE ${ZV_BT_PRF_DIR}/include
  ${ZV_BT_PRF_DIR}/common/include)

function(zv_bt_profile name image)
  cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
  set(lib zv_hoststack_${name}_${image})
  add_library(${lib} STATIC ${P_SOURCES})
  target_include_directories(${lib} PUBLIC ${ZV_BT_PRF_DIR}/${name}/include PRIVATE ${ZV_BT_PRF_DIR}/${name}/src)
  zv_image_definitions(${lib} ${image})
  zv_firmware_options(${lib})
  target_link_libraries(${lib} PUBLIC zv_hoststack_include zv_hoststack_bt_prf_include zv_cpu zv_utils
    zv_hoststack_kernel_${image} zv_hoststack_common_${image})
endfunction()

zv_bt_profile(a2dp dualmode_media_fw SOURCES ${ZV_BT_PRF_DIR}/a2dp/src/a2dp_sink.cpp)
zv_bt_profile(avrcp dualmode_media_fw SOURCES ${ZV_BT_PRF_DIR}/avrcp/src/avrcp.cpp)
foreach(image dualmode_media_fw handsfree_fw)
  zv_bt_profile(hfp ${image} SOURCES ${ZV_BT_PRF_DIR}/hfp/src/hfp_hf.cpp ${ZV_BT_PRF_DIR}/hfp/src/rfcomm.cpp)
endforeach()
