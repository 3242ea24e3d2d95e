# The BR/EDR profiles against a fake of the connection layer's seams.
set(ZV_BT_PRF_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(zv_bt_seam_fake STATIC ${ZV_BT_PRF_TEST_DIR}/support/bt_seam_fake.cpp)
target_include_directories(zv_bt_seam_fake PUBLIC ${ZV_BT_PRF_TEST_DIR}/support)
target_link_libraries(zv_bt_seam_fake PUBLIC zv_hoststack_bt_prf_include zv_hoststack_include)
zv_host_options(zv_bt_seam_fake)

zv_add_test(hoststack_a2dp_sink_test SOURCES ${ZV_BT_PRF_TEST_DIR}/a2dp_sink_test.cpp
  LIBS zv_hoststack_a2dp_dualmode_media_fw zv_bt_seam_fake)
zv_add_test(hoststack_avrcp_test SOURCES ${ZV_BT_PRF_TEST_DIR}/avrcp_test.cpp
  LIBS zv_hoststack_avrcp_dualmode_media_fw zv_bt_seam_fake)
foreach(image dualmode_media_fw handsfree_fw)
  zv_add_test(hoststack_hfp_hf_test_${image} SOURCES ${ZV_BT_PRF_TEST_DIR}/hfp_hf_test.cpp
    LIBS zv_hoststack_hfp_${image} zv_bt_seam_fake PREFIX "${image}.")
endforeach()

# The scripted phones (sim/peers) against the profiles through the link double.
add_library(zv_br_link_double STATIC ${ZV_BT_PRF_TEST_DIR}/support/br_link_double.cpp)
target_link_libraries(zv_br_link_double PUBLIC zv_bt_seam_fake zv_sim_peers)
zv_host_options(zv_br_link_double)
zv_add_test(hoststack_peer_profiles_test SOURCES ${ZV_BT_PRF_TEST_DIR}/peer_profiles_test.cpp
  LIBS zv_hoststack_a2dp_dualmode_media_fw zv_hoststack_avrcp_dualmode_media_fw zv_hoststack_hfp_dualmode_media_fw
    zv_br_link_double)
