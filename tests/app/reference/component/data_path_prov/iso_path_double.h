// The host stack's ISO output data path as the data path provider sees it:
// the attach call noted per handle (and made to fail on request), and SDUs
// handed to the attached object as the ISO layer hands them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "data_path.h"

namespace dp_test {

struct Attached {
    data_path_t* p_dp;
    uint16_t max_sdu;
};
extern std::map<uint16_t, Attached> g_attached;
// What the next attach answers (0 attaches).
extern uint16_t g_attach_status;

// One SDU of conhdl through the attached object: the room asked for, the
// bytes written (cut to it), the SDU handed back with its status (a lost one
// with length 0). The pointer written to. A claim of 0 or more is the length
// handed back in place of the bytes written, as a faulty stack might.
uint8_t* receive(uint16_t conhdl, const std::vector<uint8_t>& sdu, uint8_t status = HCI_ISO_PKT_STAT_FLAG_VALID,
                 int claim = -1);

}  // namespace dp_test
