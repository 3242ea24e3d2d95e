/*
 * Moves a buffer from a pad to its peer. submit needs a linked peer and a set buffer; it copies
 * the buffer pointer and control word across, and the peer's owner processes them before submit
 * returns.
 */
#include "aust_pad.h"

#include "aust_element.h"

AustPad::AustPad(AustElement* owner, uint8_t pad_type, uint8_t pad_index)
    : AustObject(owner->getPortFuncTbl()),
      owner_(owner),
      peerPad_(nullptr),
      buffer_(nullptr),
      type(pad_type),
      index(pad_index),
      sniffer(0u),
      ctrlInfo_(0u)
{
}

AustPad::~AustPad()
{
    // Only a peer that still points back is unlinked.
    if (peerPad_ != nullptr && peerPad_->peerPad_ == this) {
        peerPad_->peerPad_ = nullptr;
    }
}

void AustPad::submit()
{
    if (peerPad_ == nullptr) {
        AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_ERR, "AustPad: set peer pad first\r\n");
        return;
    }
    if (buffer_ == nullptr) {
        AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_ERR, "AustPad[%s] buffer is not set\r\n", owner_->getName().c_str());
        return;
    }
    peerPad_->buffer_ = buffer_;
    peerPad_->ctrlInfo_ = ctrlInfo_;
    peerPad_->receive();
}

void AustPad::receive()
{
    aust_port_func_tbl_t* tbl = getPortFuncTbl();
    const uint8_t pin = tbl->dbgio_dataflow;
    // Clearing first gives a rising edge even if the pin was high.
    tbl->acore_dbgio_clear(pin);
    tbl->acore_dbgio_set(pin);
    (void)owner_->process(this);
    tbl->acore_dbgio_clear(pin);
}
