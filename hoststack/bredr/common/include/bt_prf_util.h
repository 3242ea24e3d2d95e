// Helpers the BR/EDR profiles share (C++ only, inside the kit): big-endian
// fields, a bounded reader over a received PDU that never reads past its
// end, and a writer of SDP data elements for the profiles' service records.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace bt_prf {

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void put_be16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put_be32(uint8_t* p, uint32_t v)
{
    put_be16(p, static_cast<uint16_t>(v >> 16));
    put_be16(p + 2, static_cast<uint16_t>(v));
}

// Reads a received PDU front to back; a read past the end fails (and every
// later one), so a parser checks ok() once after its reads.
class Reader {
 public:
    Reader(const uint8_t* p, uint16_t len) : p_(p), len_(len) {}
    bool ok() const { return ok_; }
    uint16_t left() const { return ok_ ? static_cast<uint16_t>(len_ - pos_) : 0; }
    const uint8_t* here() const { return p_ + pos_; }
    uint8_t u8()
    {
        if (!take(1)) {
            return 0;
        }
        return p_[pos_ - 1];
    }
    uint16_t u16()
    {
        if (!take(2)) {
            return 0;
        }
        return be16(p_ + pos_ - 2);
    }
    uint32_t u32()
    {
        if (!take(4)) {
            return 0;
        }
        return be32(p_ + pos_ - 4);
    }
    // The next n bytes (NULL and failed when fewer are left).
    const uint8_t* bytes(uint16_t n)
    {
        if (!take(n)) {
            return nullptr;
        }
        return p_ + pos_ - n;
    }

 private:
    bool take(uint16_t n)
    {
        if (!ok_ || n > len_ - pos_) {
            ok_ = false;
            return false;
        }
        pos_ = static_cast<uint16_t>(pos_ + n);
        return true;
    }
    const uint8_t* p_;
    uint16_t len_;
    uint16_t pos_ = 0;
    bool ok_ = true;
};

// Writes SDP data elements into a caller's buffer; sequences are opened and
// closed around their content (8-bit lengths: records here stay small).
// overflow() tells that the buffer was too small (the bytes are then unusable).
class SdpWriter {
 public:
    SdpWriter(uint8_t* p, uint16_t size) : p_(p), size_(size) {}
    uint16_t len() const { return len_; }
    bool overflow() const { return overflow_ || depth_ != 0; }

    void seq_open()
    {
        if (depth_ >= kMaxDepth) {
            overflow_ = true;
            return;
        }
        put(0x35);
        open_[depth_++] = len_;
        put(0);
    }
    void seq_close()
    {
        if (depth_ == 0) {
            overflow_ = true;
            return;
        }
        const uint16_t at = open_[--depth_];
        const uint16_t content = static_cast<uint16_t>(len_ - at - 1);
        if (content > 0xFF) {
            overflow_ = true;
        } else if (!overflow_) {
            p_[at] = static_cast<uint8_t>(content);
        }
    }
    void u8(uint8_t v)
    {
        put(0x08);
        put(v);
    }
    void u16(uint16_t v)
    {
        put(0x09);
        put(static_cast<uint8_t>(v >> 8));
        put(static_cast<uint8_t>(v));
    }
    void uuid16(uint16_t v)
    {
        put(0x19);
        put(static_cast<uint8_t>(v >> 8));
        put(static_cast<uint8_t>(v));
    }
    void text(const char* s)
    {
        const size_t n = strlen(s);
        if (n > 0xFF) {
            overflow_ = true;
            return;
        }
        put(0x25);
        put(static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; i++) {
            put(static_cast<uint8_t>(s[i]));
        }
    }
    // Attribute id element.
    void attr(uint16_t id) { u16(id); }

 private:
    static constexpr uint8_t kMaxDepth = 6;
    void put(uint8_t b)
    {
        if (len_ >= size_) {
            overflow_ = true;
            return;
        }
        p_[len_++] = b;
    }
    uint8_t* p_;
    uint16_t size_;
    uint16_t len_ = 0;
    uint16_t open_[kMaxDepth] = {};
    uint8_t depth_ = 0;
    bool overflow_ = false;
};

// Attribute ids and UUIDs of the records the profiles add.
constexpr uint16_t kAttrServiceClassIdList = 0x0001;
constexpr uint16_t kAttrProtocolDescriptorList = 0x0004;
constexpr uint16_t kAttrBrowseGroupList = 0x0005;
constexpr uint16_t kAttrLanguageBaseList = 0x0006;
constexpr uint16_t kAttrProfileDescriptorList = 0x0009;
constexpr uint16_t kAttrServiceName = 0x0100;
constexpr uint16_t kAttrProviderName = 0x0102;
constexpr uint16_t kAttrSupportedFeatures = 0x0311;
constexpr uint16_t kUuidL2cap = 0x0100;
constexpr uint16_t kUuidRfcomm = 0x0003;
constexpr uint16_t kUuidPublicBrowseRoot = 0x1002;

// The language base attribute list every record with names carries:
// English, UTF-8, names from 0x0100.
inline void sdp_language_base(SdpWriter& w)
{
    w.attr(kAttrLanguageBaseList);
    w.seq_open();
    w.u16(0x656E);
    w.u16(0x006A);
    w.u16(0x0100);
    w.seq_close();
}

inline void sdp_public_browse_group(SdpWriter& w)
{
    w.attr(kAttrBrowseGroupList);
    w.seq_open();
    w.uuid16(kUuidPublicBrowseRoot);
    w.seq_close();
}

// A profile descriptor list with one (profile, version).
inline void sdp_profile_descriptor(SdpWriter& w, uint16_t profile, uint16_t version)
{
    w.attr(kAttrProfileDescriptorList);
    w.seq_open();
    w.seq_open();
    w.uuid16(profile);
    w.u16(version);
    w.seq_close();
    w.seq_close();
}

// The length of s, looking at max bytes at most (newlib's strict C++
// library has no strnlen).
inline size_t bounded_len(const char* s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n] != '\0') {
        n++;
    }
    return n;
}

// Names longer than the profiles' limit are refused before any record.
inline bool name_fits(const char* s, size_t max)
{
    return s == nullptr || bounded_len(s, max + 1) <= max;
}

}  // namespace bt_prf
