// Little-endian field access of the LE layers' wire formats (HCI, L2CAP,
// ATT, SMP, ASCS and PACS values), shared by their sources.
#pragma once

#include <stdint.h>

namespace hs_le {

inline uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t get24(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16); }
inline uint32_t get32(const uint8_t* p) { return get24(p) | ((uint32_t)p[3] << 24); }
inline uint8_t* put8(uint8_t* p, uint8_t v)
{
    *p = v;
    return p + 1;
}
inline uint8_t* put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    return p + 2;
}
inline uint8_t* put24(uint8_t* p, uint32_t v)
{
    put16(p, (uint16_t)v);
    p[2] = (uint8_t)(v >> 16);
    return p + 3;
}
inline uint8_t* put32(uint8_t* p, uint32_t v)
{
    put24(p, v);
    p[3] = (uint8_t)(v >> 24);
    return p + 4;
}

}  // namespace hs_le
