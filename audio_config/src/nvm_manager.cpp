#include "nvm_manager.h"

#include <string.h>

#include "aust_port.h"

static_assert(sizeof(nvm_t) == NVM_HEADER_SIZE, "the record header is 4 bytes");

namespace {

uint32_t s_config_address;

/* The record as written: static, not on the caller's stack (4352 bytes would
   take most of a task's stack), and 16-byte aligned as the program operation
   reads it in words. */
alignas(16) uint8_t s_save_buffer[NVM_SAVE_BUFFER_SIZE];

nvm_t read_header()
{
    nvm_t header;
    (void)aust_nvm_read(s_config_address, (uint8_t*)&header, sizeof header);
    return header;
}

} // namespace

extern "C" {

void audio_nvm_set_config_address(uint32_t address) { s_config_address = address; }

uint32_t audio_nvm_get_config_size(void)
{
    const nvm_t header = read_header();
    return header.type == NVM_TYPE_AUDIO_CONFIG ? header.len : 0u;
}

uint32_t audio_nvm_load_config(uint8_t* data, uint32_t size)
{
    const nvm_t header = read_header();
    if (header.type != NVM_TYPE_AUDIO_CONFIG) {
        return 0;
    }
    const uint32_t n = header.len < size ? header.len : size;
    return aust_nvm_read(s_config_address + NVM_HEADER_SIZE, data, n);
}

uint32_t audio_nvm_save_config(uint8_t* data, uint32_t size)
{
    if (size > NVM_SAVE_BUFFER_SIZE - NVM_HEADER_SIZE) {
        return 0;
    }
    /* The program operation writes whole 16-byte units. */
    const uint32_t padded = (size + NVM_HEADER_SIZE + 15u) & ~15u;
    const nvm_t header = {NVM_TYPE_AUDIO_CONFIG, (uint16_t)size};
    memcpy(s_save_buffer, &header, sizeof header);
    memcpy(s_save_buffer + NVM_HEADER_SIZE, data, size);
    memset(s_save_buffer + NVM_HEADER_SIZE + size, 0, padded - NVM_HEADER_SIZE - size);
    return aust_nvm_write(s_config_address, s_save_buffer, padded);
}

} // extern "C"
