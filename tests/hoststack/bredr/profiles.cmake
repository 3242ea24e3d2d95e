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

# The profiles on the real connection layer of each BR/EDR image, the
# phones on a link that plays the peer's L2CAP signalling, ACL and SCO
# (dualmode_media_fw: A2DP and HFP; handsfree_fw: HFP).
foreach(image dualmode_media_fw handsfree_fw)
  set(prf_libs zv_hoststack_hfp_${image})
  if(image STREQUAL "dualmode_media_fw")
    list(APPEND prf_libs zv_hoststack_a2dp_${image} zv_hoststack_avrcp_${image})
  endif()
  zv_add_test(hoststack_profiles_on_bt_test_${image}
    SOURCES ${ZV_BT_PRF_TEST_DIR}/profiles_on_bt_test.cpp ${ZV_BT_PRF_TEST_DIR}/support/bt_fixture_link.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/bt_fixture.cpp
    LIBS host_fixture_${image} kernel_fixture_${image} ${prf_libs} zv_hoststack_${image}
      zv_hci_drv_radio_${image} zv_sim_peers
    PREFIX "${image}."
    LABELS scenario)
  target_include_directories(hoststack_profiles_on_bt_test_${image} PRIVATE ${ZV_BT_PRF_TEST_DIR}/support)
endforeach()
