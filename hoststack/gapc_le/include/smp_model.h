/*
 * The key agreement of this host stack's security manager, which exchanges
 * the pairing PDUs of the Bluetooth security manager protocol (pairing
 * request and response, public keys, confirm and random values, DHKey
 * checks, key distribution) but models their cryptography: values are not
 * checked, and the key both sides encrypt with is this mix of the two
 * random values (and the temporary key of legacy pairing). A peer model uses
 * the same function to reach the same key. It gives no security.
 */
#ifndef SMP_MODEL_H
#define SMP_MODEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* key = f(initiator random, responder random, tk); tk may be NULL (zero). */
static inline void smp_model_key(const uint8_t* p_rand_i, const uint8_t* p_rand_r, const uint8_t* p_tk,
                                 uint8_t* p_key)
{
    for (unsigned i = 0; i < 16u; i++) {
        p_key[i] = (uint8_t)(p_rand_i[i] ^ p_rand_r[15u - i] ^ (p_tk != 0 ? p_tk[i] : 0u) ^ (uint8_t)(0xA5u + i));
    }
}

#ifdef __cplusplus
}
#endif

#endif /* SMP_MODEL_H */
