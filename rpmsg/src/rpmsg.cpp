// rpmsg endpoints and the name service, on top of a transport's operations.
#include "openamp/rpmsg.h"

#include <string.h>

#include "FreeRTOS.h"
#include "metal/log.h"
#include "rpmsg_internal.h"
#include "task.h"

namespace {

// Copies at most 31 characters and treats a null src as an empty name.
void copy_name(char* dst, const char* src)
{
    size_t n = 0;
    if (src != nullptr) {
        for (; n < RPMSG_NAME_SIZE - 1u && src[n] != '\0'; n++) {
            dst[n] = src[n];
        }
    }
    // n is at most 31 here, so at least one zero is written and the name is terminated. Clearing
    // the whole tail also keeps stale stack bytes out of the announcements that send_ns builds.
    memset(dst + n, 0, RPMSG_NAME_SIZE - n);
}

// Bit n stands for address 1024 + n: address 1061 is bit 37, which is bit 5 of bitmap[1].
bool bit_taken(const struct rpmsg_device* rdev, uint32_t bit)
{
    return (rdev->bitmap[bit / 32u] & (1u << (bit % 32u))) != 0;
}

void bit_set(struct rpmsg_device* rdev, uint32_t bit, bool on)
{
    if (on) {
        rdev->bitmap[bit / 32u] |= 1u << (bit % 32u);
    } else {
        rdev->bitmap[bit / 32u] &= ~(1u << (bit % 32u));
    }
}

// True for 1024 to 1087, the addresses tracked in the bitmap. The first test keeps the subtraction
// from wrapping for lower addresses.
bool is_dynamic(uint32_t addr)
{
    return addr >= RPMSG_RESERVED_ADDRESSES && addr - RPMSG_RESERVED_ADDRESSES < RPMSG_ADDR_BMP_BITS;
}

// Claims a local address under the lock; RPMSG_ADDR_ANY when none.
uint32_t claim_address(struct rpmsg_device* rdev, uint32_t src)
{
    if (src == RPMSG_ADDR_ANY) {
        // The lowest free bit wins, so a released address is soon handed out again.
        for (uint32_t bit = 0; bit < RPMSG_ADDR_BMP_BITS; bit++) {
            if (!bit_taken(rdev, bit)) {
                bit_set(rdev, bit, true);
                return RPMSG_RESERVED_ADDRESSES + bit;
            }
        }
        return RPMSG_ADDR_ANY;
    }
    // A caller may ask for a fixed address inside the bitmap range; it must be marked there too,
    // or the search above could hand it out a second time.
    if (is_dynamic(src)) {
        if (bit_taken(rdev, src - RPMSG_RESERVED_ADDRESSES)) {
            return RPMSG_ADDR_ANY;
        }
        bit_set(rdev, src - RPMSG_RESERVED_ADDRESSES, true);
        return src;
    }
    // Other addresses have no bit, so the endpoint list is the only record of them. The caller
    // must therefore link the endpoint before it drops the lock.
    return rpmsg_find_ept_by_addr(rdev, src) == nullptr ? src : RPMSG_ADDR_ANY;
}

void release_address(struct rpmsg_device* rdev, uint32_t addr)
{
    if (is_dynamic(addr)) {
        bit_set(rdev, addr - RPMSG_RESERVED_ADDRESSES, false);
    }
}

// Call with the lock held. Walking the links rather than the endpoints lets the list head be
// replaced like any other link.
void unlink(struct rpmsg_device* rdev, struct rpmsg_endpoint* ept)
{
    for (struct rpmsg_endpoint** link = &rdev->endpoints; *link != nullptr; link = &(*link)->next) {
        if (*link == ept) {
            *link = ept->next;
            break;
        }
    }
    ept->next = nullptr;
    release_address(rdev, ept->addr);
}

// Call without the lock, since the transport may wait for a buffer when wait is non-zero. The
// message goes out from the endpoint's own address, and the transport's result is returned
// unchanged.
int send_ns(struct rpmsg_endpoint* ept, uint32_t flags, int wait)
{
    struct rpmsg_ns_msg msg;
    copy_name(msg.name, ept->name);
    msg.addr = ept->addr;
    msg.flags = flags;
    return ept->rdev->ops.send_offchannel_raw(ept->rdev, ept->addr, RPMSG_NS_EPT_ADDR, &msg, (int)sizeof msg, wait);
}

// The named endpoint other than the name service itself (under the lock).
struct rpmsg_endpoint* find_by_name(struct rpmsg_device* rdev, const char* name)
{
    for (struct rpmsg_endpoint* ept = rdev->endpoints; ept != nullptr; ept = ept->next) {
        if (ept != &rdev->ns_ept && strncmp(ept->name, name, RPMSG_NAME_SIZE) == 0) {
            return ept;
        }
    }
    return nullptr;
}

int send_checked(struct rpmsg_endpoint* ept, const void* data, int len, uint32_t dst, int wait)
{
    if (ept == nullptr || ept->rdev == nullptr || len < 0) {
        return RPMSG_ERR_PARAM;
    }
    // An endpoint that has not learned its peer yet ends up here, so its sends fail with
    // RPMSG_ERR_ADDR instead of going out to no one.
    if (dst == RPMSG_ADDR_ANY) {
        return RPMSG_ERR_ADDR;
    }
    return ept->rdev->ops.send_offchannel_raw(ept->rdev, ept->addr, dst, data, len, wait);
}

}  // namespace

// Guards the endpoint lists, address bitmaps and remote addresses. It is a FreeRTOS critical
// section, so the code inside must be short and must not block or call user callbacks.
void rpmsg_lock(void)
{
    taskENTER_CRITICAL();
}

void rpmsg_unlock(void)
{
    taskEXIT_CRITICAL();
}

struct rpmsg_endpoint* rpmsg_find_ept_by_addr(struct rpmsg_device* rdev, uint32_t addr)
{
    for (struct rpmsg_endpoint* ept = rdev->endpoints; ept != nullptr; ept = ept->next) {
        if (ept->addr == addr) {
            return ept;
        }
    }
    return nullptr;
}

void rpmsg_deliver(struct rpmsg_device* rdev, const struct rpmsg_hdr* hdr, void* payload)
{
    rpmsg_lock();
    struct rpmsg_endpoint* const ept = rpmsg_find_ept_by_addr(rdev, hdr->dst);
    // An endpoint created with RPMSG_ADDR_ANY that gets a message from 1030 sends to 1030 from
    // then on, even from within this callback. The name service is excluded, as it hears from many
    // senders.
    if (ept != nullptr && ept->dest_addr == RPMSG_ADDR_ANY && ept != &rdev->ns_ept) {
        // The first message from the other side tells its address.
        ept->dest_addr = hdr->src;
    }
    rpmsg_unlock();
    if (ept == nullptr) {
        metal_log(METAL_LOG_WARNING, "rpmsg: message for address 0x%x, which no endpoint has, dropped\n",
                  (unsigned int)hdr->dst);
        return;
    }
    // Called after the unlock, so the callback may itself send or create endpoints. Its result is
    // ignored.
    if (ept->cb != nullptr) {
        (void)ept->cb(ept, payload, hdr->len, hdr->src, ept->priv);
    }
}

int rpmsg_ns_callback(struct rpmsg_endpoint* ept, void* data, size_t len, uint32_t src, void* priv)
{
    (void)src;
    (void)priv;
    struct rpmsg_device* const rdev = ept->rdev;
    if (len != sizeof(struct rpmsg_ns_msg)) {
        metal_log(METAL_LOG_ERROR, "rpmsg: name-service message of %u bytes dropped\n", (unsigned int)len);
        return RPMSG_SUCCESS;
    }
    struct rpmsg_ns_msg msg;
    // Works on a private copy, so the values checked below are the ones used, whatever happens to
    // the receive buffer meanwhile.
    memcpy(&msg, data, sizeof msg);
    msg.name[RPMSG_NAME_SIZE - 1u] = '\0';  // a name that runs on is cut, never read beyond
    if (msg.flags != RPMSG_NS_CREATE && msg.flags != RPMSG_NS_DESTROY) {
        metal_log(METAL_LOG_ERROR, "rpmsg: name-service message with flags 0x%x dropped\n",
                  (unsigned int)msg.flags);
        return RPMSG_SUCCESS;
    }
    rpmsg_lock();
    struct rpmsg_endpoint* const known = find_by_name(rdev, msg.name);
    rpmsg_ns_unbind_cb unbind = nullptr;
    bool tell_owner = false;
    if (msg.flags == RPMSG_NS_DESTROY) {
        // The address must match as well: an end announced for another endpoint of the same name
        // leaves the present link alone.
        if (known != nullptr && known->dest_addr == msg.addr) {
            known->dest_addr = RPMSG_ADDR_ANY;
            // Only noted here and called after the unlock, since user code must not run in the
            // critical section.
            unbind = known->ns_unbind_cb;
        }
    } else if (known == nullptr) {
        tell_owner = true;
    } else if (known->dest_addr == RPMSG_ADDR_ANY) {
        // Only an open remote address is filled in; an endpoint already bound keeps its peer when
        // the name is announced again.
        known->dest_addr = msg.addr;
    }
    rpmsg_unlock();
    if (unbind != nullptr) {
        unbind(known);
    }
    if (tell_owner && rdev->ns_bind_cb != nullptr) {
        // msg.name lies on this stack, so the callback must copy the name if it wants to keep it.
        rdev->ns_bind_cb(rdev, msg.name, msg.addr);
    }
    return RPMSG_SUCCESS;
}

extern "C" {

int rpmsg_create_ept(struct rpmsg_endpoint* ept, struct rpmsg_device* rdev, const char* name, uint32_t src,
                     uint32_t dest, rpmsg_ept_cb cb, rpmsg_ns_unbind_cb ns_unbind_cb)
{
    if (ept == nullptr || rdev == nullptr) {
        return RPMSG_ERR_PARAM;
    }
    rpmsg_lock();
    // The claim and the linking below share one critical section, so two tasks cannot both get the
    // same address.
    const uint32_t addr = claim_address(rdev, src);
    if (addr == RPMSG_ADDR_ANY) {
        rpmsg_unlock();
        return RPMSG_ERR_ADDR;
    }
    copy_name(ept->name, name);
    ept->rdev = rdev;
    ept->addr = addr;
    ept->dest_addr = dest;
    ept->cb = cb;
    ept->ns_unbind_cb = ns_unbind_cb;
    // ept is linked, not copied, so its memory must stay valid until rpmsg_destroy_ept.
    ept->next = rdev->endpoints;
    rdev->endpoints = ept;
    rpmsg_unlock();
    if (rdev->support_ns && ept->name[0] != '\0' && dest == RPMSG_ADDR_ANY && addr != RPMSG_NS_EPT_ADDR) {
        // Sent only after linking, so that a quick answer from the other side already finds the
        // endpoint.
        const int status = send_ns(ept, RPMSG_NS_CREATE, 1);
        if (status < 0) {
            rpmsg_lock();
            // Undoes the creation: the address becomes free again, and the cleared rdev makes
            // later calls on ept refuse it.
            unlink(rdev, ept);
            rpmsg_unlock();
            ept->rdev = nullptr;
            return status;
        }
    }
    return RPMSG_SUCCESS;
}

void rpmsg_destroy_ept(struct rpmsg_endpoint* ept)
{
    if (ept == nullptr || ept->rdev == nullptr) {
        return;
    }
    struct rpmsg_device* const rdev = ept->rdev;
    if (rdev->support_ns && ept->name[0] != '\0' && is_dynamic(ept->addr)) {
        // Without waiting: an end must not hang on a peer that stopped
        // taking messages.
        const int status = send_ns(ept, RPMSG_NS_DESTROY, 0);
        if (status < 0) {
            metal_log(METAL_LOG_WARNING, "rpmsg: end of \"%s\" not announced (%d)\n", ept->name, status);
        }
    }
    // Comes after the announcement, which still needs the endpoint's device and address.
    rpmsg_lock();
    unlink(rdev, ept);
    rpmsg_unlock();
    // Makes a second destroy return at the first check and later sends fail with RPMSG_ERR_PARAM.
    ept->rdev = nullptr;
}

int rpmsg_send(struct rpmsg_endpoint* ept, const void* data, int len)
{
    // The null test only protects the read of dest_addr; send_checked tests ept first, so a null
    // endpoint gives RPMSG_ERR_PARAM, not RPMSG_ERR_ADDR.
    return send_checked(ept, data, len, ept != nullptr ? ept->dest_addr : RPMSG_ADDR_ANY, 1);
}

int rpmsg_sendto(struct rpmsg_endpoint* ept, const void* data, int len, uint32_t dst)
{
    return send_checked(ept, data, len, dst, 1);
}

int rpmsg_trysend(struct rpmsg_endpoint* ept, const void* data, int len)
{
    return send_checked(ept, data, len, ept != nullptr ? ept->dest_addr : RPMSG_ADDR_ANY, 0);
}

void* rpmsg_get_tx_payload_buffer(struct rpmsg_endpoint* ept, uint32_t* len, int wait)
{
    if (ept == nullptr || ept->rdev == nullptr || len == nullptr) {
        return nullptr;
    }
    return ept->rdev->ops.get_tx_payload_buffer(ept->rdev, len, wait);
}

int rpmsg_send_nocopy(struct rpmsg_endpoint* ept, const void* data, int len)
{
    if (ept == nullptr || ept->rdev == nullptr || data == nullptr || len < 0) {
        return RPMSG_ERR_PARAM;
    }
    // The transport has not been called at this point, so after this error the buffer still
    // belongs to the caller.
    if (ept->dest_addr == RPMSG_ADDR_ANY) {
        return RPMSG_ERR_ADDR;
    }
    return ept->rdev->ops.send_offchannel_nocopy(ept->rdev, ept->addr, ept->dest_addr, data, len);
}

void rpmsg_hold_rx_buffer(struct rpmsg_endpoint* ept, void* rxbuf)
{
    // Null arguments and destroyed endpoints are ignored silently, as there is no result to report
    // them with.
    if (ept != nullptr && ept->rdev != nullptr && rxbuf != nullptr) {
        ept->rdev->ops.hold_rx_buffer(ept->rdev, rxbuf);
    }
}

void rpmsg_release_rx_buffer(struct rpmsg_endpoint* ept, void* rxbuf)
{
    if (ept != nullptr && ept->rdev != nullptr && rxbuf != nullptr) {
        ept->rdev->ops.release_rx_buffer(ept->rdev, rxbuf);
    }
}

}  // extern "C"
