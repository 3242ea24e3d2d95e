/*
 * The configuration record in MRAM (nvm_t): u16 type (0 = AUDIO_CONFIG), u16
 * len (bytes of image that follow), then the image. Read by address through
 * the port layer and written as one block, padded up to a multiple of 16
 * bytes (4 + 4336 = 4340 bytes become 4352; the padding is written as zeros
 * and carries no meaning).
 *
 * Tasks only (the write runs with all interrupts off for the whole program
 * operation). No lock: the configuration store is the only caller.
 */
#ifndef NVM_MANAGER_H
#define NVM_MANAGER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NVM_TYPE_AUDIO_CONFIG 0u
#define NVM_HEADER_SIZE 4u
/* The largest record written: the configuration image, header and padding. */
#define NVM_SAVE_BUFFER_SIZE 4352u

/* The header; the image follows it. */
typedef struct __attribute__((packed)) {
    uint16_t type;
    uint16_t len;
} nvm_t;

/* Stores the MRAM address of the record (the audio set-up passes 0x580000;
   the program operation wants it 16-byte aligned). */
void audio_nvm_set_config_address(uint32_t address);

/* The header's len when its type is 0, else 0 (erased MRAM reads type
   0xFFFF). */
uint32_t audio_nvm_get_config_size(void);

/* Copies min(len, size) bytes of a type-0 record's image into data and
   returns the count; nothing (0) for another type. */
uint32_t audio_nvm_load_config(uint8_t* data, uint32_t size);

/*
 * Writes {0, size} and size bytes of data as one record, zero-padded to a
 * multiple of 16 bytes, in one program operation from a static buffer.
 * Returns the bytes written (4352 for the image), or 0 when the write failed
 * or the record would not fit the 4352-byte buffer (nothing written then).
 */
uint32_t audio_nvm_save_config(uint8_t* data, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* NVM_MANAGER_H */
