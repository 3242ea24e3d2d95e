// The volatile bond data provider: records per peer identity in the
// profile heap.
#include "bond_data_prov_volatile.h"

#include <string.h>

#include "input_prov.h"
#include "ke_mem.h"
#include "utils.h"

namespace {

// Root of all stored state: one list of devices, each holding its own list of records, and one
// list of registered components. It stays null until configure gets its memory. The entry points
// that walk the lists test it first, while the helpers below dereference it unchecked, so call
// them only after that test.
bond_data_prov_volatile_env_t* p_env;

// The list headers are the records' first members.
template <typename T>
T* first(const co_list_t& list)
{
    return reinterpret_cast<T*>(co_list_pick(&list));
}

// Reads the link inside the node itself, so it must run before the node is freed. The null link of
// the last node ends the loops.
template <typename T>
T* next(const T* p)
{
    return reinterpret_cast<T*>(p->list_hdr.next);
}

const bond_data_prov_volatile_component_t* find_component(uint16_t component_id)
{
    for (auto* p = first<bond_data_prov_volatile_component_t>(p_env->list_components); p != nullptr; p = next(p)) {
        if (p->component_id == component_id) {
            return p;
        }
    }
    return nullptr;
}

// The address type counts as well: the same six address bytes under another type are a different
// peer.
bool same_identity(const gap_bdaddr_t& a, const gap_bdaddr_t& b)
{
    return memcmp(a.addr, b.addr, GAP_BD_ADDR_LEN) == 0 && a.addr_type == b.addr_type;
}

// A null identity is accepted and matches nothing, so callers can pass the result of
// utils_get_addr straight in.
bond_data_prov_volatile_device_t* find_device(const gap_bdaddr_t* p_identity)
{
    if (p_identity == nullptr) {
        return nullptr;
    }
    for (auto* p = first<bond_data_prov_volatile_device_t>(p_env->list_devices); p != nullptr; p = next(p)) {
        if (same_identity(p->identity, *p_identity)) {
            return p;
        }
    }
    return nullptr;
}

// Needs a non-null device. At most one record matches, because store replaces a record with the
// same key instead of adding a second.
bond_data_prov_volatile_data_t* find_data(const bond_data_prov_volatile_device_t* p_device, uint16_t component_id,
                                          uint16_t type)
{
    for (auto* p = first<bond_data_prov_volatile_data_t>(p_device->list_data); p != nullptr; p = next(p)) {
        if (p->component_id == component_id && p->type == type) {
            return p;
        }
    }
    return nullptr;
}

// Records are separate allocations that only the device's list refers to, so they are freed before
// the device. The pointer is dead afterwards.
void delete_device(bond_data_prov_volatile_device_t* p_device)
{
    (void)co_list_extract(&p_env->list_devices, &p_device->list_hdr);
    while (co_list_hdr_t* p_data = co_list_pop_front(&p_device->list_data)) {
        ke_free(p_data);
    }
    ke_free(p_device);
}

// Deletes every device but p_keep (NULL: every device).
void delete_all_but(const bond_data_prov_volatile_device_t* p_keep)
{
    auto* p = first<bond_data_prov_volatile_device_t>(p_env->list_devices);
    while (p != nullptr) {
        // Taken before the delete, which frees p together with its link.
        auto* p_next = next(p);
        if (p != p_keep) {
            delete_device(p);
        }
        p = p_next;
    }
}

// The delete rules shared by both controls: the device of p_identity alone,
// or with all_but every other one; an unknown peer with all_but clears the
// table and without it deletes nothing.
void delete_for(const gap_bdaddr_t* p_identity, bool all_but)
{
    bond_data_prov_volatile_device_t* p_device = find_device(p_identity);
    if (all_but) {
        delete_all_but(p_device);
    } else if (p_device != nullptr) {
        delete_device(p_device);
    }
}

// The answer about one device (NULL: the peer has none).
void answer(const bond_data_prov_volatile_component_t* p_comp, uint16_t type, uint8_t conidx,
            const bond_data_prov_volatile_device_t* p_device)
{
    if (p_device == nullptr) {
        p_comp->cb_data(p_comp->component_id, type, conidx, false, 0, nullptr);
    } else if (type == BOND_DATA_TYPE_ALL) {
        // An existence query succeeds without data, so found being true does not promise a
        // payload.
        p_comp->cb_data(p_comp->component_id, type, conidx, true, 0, nullptr);
    } else if (const bond_data_prov_volatile_data_t* p_data = find_data(p_device, p_comp->component_id, type)) {
        // Hands out a pointer into the stored record, not a copy. A later store or delete can
        // overwrite or free those bytes.
        p_comp->cb_data(p_comp->component_id, type, conidx, true, p_data->length, p_data->data);
    } else {
        p_comp->cb_data(p_comp->component_id, type, conidx, false, 0, nullptr);
    }
}

}  // namespace

extern "C" {

void bond_data_prov_volatile_configure(const void* p_cfg, component_cb_event cb_event)
{
    (void)p_cfg;
    (void)cb_event;
    // If this fails, p_env is null and later stores, loads, deletes and registrations quietly do
    // nothing.
    p_env = static_cast<bond_data_prov_volatile_env_t*>(ke_malloc_user(sizeof *p_env, KE_MEM_PROFILE));
    if (p_env != nullptr) {
        memset(p_env, 0, sizeof *p_env);
    }
}

void bond_data_prov_volatile_control(uint16_t type, const void* p_params)
{
    if (p_env == nullptr || p_params == nullptr) {
        return;
    }
    if (type == BOND_DATA_PROV_CONTROL_DELETE_CONIDX) {
        const auto* p_del = static_cast<const bond_data_prov_control_delete_conidx_t*>(p_params);
        // Tested before the address lookup because 0xFF names no single connection. all_but is not
        // looked at here: everything goes.
        if (p_del->conidx == BOND_DATA_PROV_CONIDX_ALL) {
            delete_all_but(nullptr);
        } else {
            // With all_but set, a conidx without a known address ends up clearing the whole table,
            // since no device is found to keep.
            delete_for(utils_get_addr(p_del->conidx), p_del->all_but);
        }
    } else if (type == BOND_DATA_PROV_CONTROL_DELETE_IDENTITY) {
        const auto* p_del = static_cast<const bond_data_prov_control_delete_identity_t*>(p_params);
        delete_for(&p_del->identity, p_del->all_but);
    }
}

void bond_data_prov_volatile_bind(uint8_t type, const void* p_intf)
{
    if (type != COMPONENT_TYPE_INPUT_PROVIDER || p_intf == nullptr) {
        return;
    }
    const auto* p_input = static_cast<const input_prov_intf_t*>(p_intf);
    if (p_input->registrate != nullptr) {
        p_input->registrate(BOND_DATA_PROV_VOLATILE_ID, bond_data_prov_volatile_cb_input_prov);
    }
}

void bond_data_prov_volatile_cb_input_prov(uint16_t type, const void* p)
{
    (void)p;
    // bind registers this callback even when configure got no memory, hence the check on p_env.
    if (type == INPUT_TYPE_DELETE_BOND_DATA && p_env != nullptr) {
        delete_all_but(nullptr);
    }
}

void bond_data_prov_volatile_registrate(uint16_t component_id, bond_data_prov_cb_data cb_data)
{
    if (p_env == nullptr || cb_data == nullptr) {
        return;
    }
    auto* p_comp = static_cast<bond_data_prov_volatile_component_t*>(
        ke_malloc_user(sizeof(bond_data_prov_volatile_component_t), KE_MEM_PROFILE));
    if (p_comp == nullptr) {
        return;
    }
    memset(p_comp, 0, sizeof *p_comp);
    p_comp->component_id = component_id;
    p_comp->cb_data = cb_data;
    // Ids are not checked for duplicates. Lookup starts at the front, so the earliest registration
    // of an id is the one that gets answers.
    co_list_push_back(&p_env->list_components, &p_comp->list_hdr);
}

void bond_data_prov_volatile_store(uint16_t component_id, uint16_t type, const gap_bdaddr_t* p_addr,
                                   uint16_t length, const void* p_data)
{
    if (p_env == nullptr || find_component(component_id) == nullptr) {
        return;
    }
    // A record needs an identity to live under and its bytes.
    if (p_addr == nullptr || (length != 0 && p_data == nullptr)) {
        return;
    }
    bond_data_prov_volatile_device_t* p_device = find_device(p_addr);
    if (p_device == nullptr) {
        // The limit applies only to new peers. With three devices stored, a fourth is dropped, but
        // the three can still update their records.
        if (co_list_size(&p_env->list_devices) >= BOND_DATA_PROV_VOLATILE_DEVICE_NB) {
            return;
        }
        p_device = static_cast<bond_data_prov_volatile_device_t*>(
            ke_malloc_user(sizeof(bond_data_prov_volatile_device_t), KE_MEM_PROFILE));
        if (p_device == nullptr) {
            return;
        }
        memset(p_device, 0, sizeof *p_device);
        // Copied by value, so the caller's address need not outlive the call.
        p_device->identity = *p_addr;
        co_list_push_back(&p_env->list_devices, &p_device->list_hdr);
    }
    bond_data_prov_volatile_data_t* p_old = find_data(p_device, component_id, type);
    // A record that fits is overwritten in place and needs no memory. Only length shrinks, not the
    // block: storing 16 bytes over 40 leaves length 16, and a later store of 30 allocates anew
    // because 16 is less than 30.
    if (p_old != nullptr && p_old->length >= length) {
        // A zero length may come with null data, which must not reach memcpy.
        if (length != 0) {
            memcpy(p_old->data, p_data, length);
        }
        p_old->length = length;
        return;
    }
    // The shorter record goes only once its replacement exists, so a store
    // that finds no memory keeps what the peer had.
    auto* p_new = static_cast<bond_data_prov_volatile_data_t*>(
        ke_malloc_user(sizeof(bond_data_prov_volatile_data_t) + length, KE_MEM_PROFILE));
    if (p_new == nullptr) {
        return;
    }
    memset(p_new, 0, sizeof(bond_data_prov_volatile_data_t) + length);
    p_new->component_id = component_id;
    p_new->type = type;
    p_new->length = length;
    // The old record is unlinked before it is freed, and the new one is linked after that, so the
    // key never appears twice in the list.
    if (p_old != nullptr) {
        (void)co_list_extract(&p_device->list_data, &p_old->list_hdr);
        ke_free(p_old);
    }
    co_list_push_back(&p_device->list_data, &p_new->list_hdr);
    memcpy(p_new->data, p_data, length);
}

void bond_data_prov_volatile_load(uint16_t component_id, uint16_t type, uint8_t conidx)
{
    if (p_env == nullptr) {
        return;
    }
    const bond_data_prov_volatile_component_t* p_comp = find_component(component_id);
    // Without a registration there is no callback to answer through.
    if (p_comp == nullptr) {
        return;
    }
    if (conidx != BOND_DATA_PROV_CONIDX_ALL) {
        // Gives exactly one answer, with found false if the connection has no address or its peer
        // has no stored device.
        answer(p_comp, type, conidx, find_device(utils_get_addr(conidx)));
        return;
    }
    auto* p_device = first<bond_data_prov_volatile_device_t>(p_env->list_devices);
    while (p_device != nullptr) {
        // The consumer may delete bonds from its answer.
        auto* p_next = next(p_device);
        // The callback receives 0xFF again as conidx, not a connection of the device. With three
        // devices and a type only one of them holds, it runs three times, once with found true.
        answer(p_comp, type, conidx, p_device);
        p_device = p_next;
    }
}

// Initialised by position, so the order must follow bond_data_prov_intf_t: registrate, load,
// store.
const bond_data_prov_intf_t bond_data_prov_volatile_intf = {
    bond_data_prov_volatile_registrate,
    bond_data_prov_volatile_load,
    bond_data_prov_volatile_store,
};

// Also positional: configure, control, bind. Configure has to run before bind leads components to
// register, because registrations are kept in the state it allocates.
const component_mediator_intf_t bond_data_prov_volatile_mediator_intf = {
    bond_data_prov_volatile_configure,
    bond_data_prov_volatile_control,
    bond_data_prov_volatile_bind,
};

}  // extern "C"
