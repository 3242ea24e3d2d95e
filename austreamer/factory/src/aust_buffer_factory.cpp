/* Built once per image: the buffer half of the factory, the image's buffer
   table and classes. Below the queue elements, which fill their queues with
   buffers by name; the element half builds those elements. */
#include "aust_element_factory.h"

#include "bt_buffer.h"
#include "dtcm_buffer.h"
#include "extend_buffer.h"
#include "factory_classes.h"
#include "reframe_buffer.h"
#include "sram_buffer.h"

namespace {

using aust_factory::C;
using aust_factory::D;
using aust_factory::H;
using aust_factory::class_of;
using aust_factory::maker_of;
using aust_factory::maker_t;

struct buffer_class_t {
    buffer_type_t type;
    maker_t<AustBuffer> make;
};

/* One row per buffer class, with the images that hold it. */
const buffer_class_t buffer_classes[] = {
    {BUF_DTCM, class_of<AustBuffer, DtcmBuffer, C | D | H>()},
    {BUF_SRAM, class_of<AustBuffer, SramBuffer, C | D | H>()},
    {BUF_EXTEND, class_of<AustBuffer, ExtendBuffer, C>()},
    {BUF_BT, class_of<AustBuffer, BtBuffer, C>()},
    {BUF_REFRAME, class_of<AustBuffer, ReframeBuffer, D>()},
};

} // namespace

/* Rows after the image's last are all zero: empty name, BUF_NONE. */
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
const buffer_info_t buffer_info[BUF_MAX] = {
    {BUF_DTCM, "dtcmbuffer"},
    {BUF_SRAM, "srambuffer"},
    {BUF_EXTEND, "extendbuffer"},
    {BUF_BT, "btbuffer"},
};
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
const buffer_info_t buffer_info[BUF_MAX] = {
    {BUF_DTCM, "dtcmbuffer"},
    {BUF_SRAM, "srambuffer"},
    {BUF_REFRAME, "reframebuffer"},
};
#else
const buffer_info_t buffer_info[BUF_MAX] = {
    {BUF_DTCM, "dtcmbuffer"},
    {BUF_SRAM, "srambuffer"},
};
#endif

static_assert(sizeof(buffer_info_t) == 17u, "type, 16-byte name");

ElementFactory& ElementFactory::getInstance()
{
    static ElementFactory factory;
    return factory;
}

AustBuffer* ElementFactory::make(const aust::string& buffer)
{
    const buffer_info_t* info = nullptr;
    for (const buffer_info_t& row : buffer_info) {
        if (row.type != BUF_NONE && buffer == row.name) {
            info = &row;
            break;
        }
    }
    if (info == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Factory: couldn't find AustBuffer %s\r\n", buffer.c_str());
        return nullptr;
    }
    AustBuffer* b = create_buffer(info->type);
    if (b == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Factory: create AustBuffer %s fail\r\n", buffer.c_str());
    }
    return b;
}

AustBuffer* create_buffer(buffer_type_t type)
{
    const maker_t<AustBuffer> make = maker_of(buffer_classes, type);
    if (make == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Factory: create_buffer need to add type implementation\r\n");
        return nullptr;
    }
    return make();
}
