// Intrusive singly linked lists.
#include "co_list.h"

#include <stddef.h>

extern "C" {

// Links caller-owned elements through their embedded headers, keeping both ends so that pushing at
// either end and popping the front take constant time. An empty list has both ends null, and each
// call that removes an element restores that state when the last one goes. Extract, find and size
// walk from the front, as does an insert in the middle. A list must be initialised before its
// first use.
void co_list_init(co_list_t* p_list)
{
    p_list->first = nullptr;
    p_list->last = nullptr;
}

void co_list_push_back(co_list_t* p_list, co_list_hdr_t* p_elt)
{
    p_elt->next = nullptr;
    if (p_list->first == nullptr) {
        p_list->first = p_elt;
    } else {
        p_list->last->next = p_elt;
    }
    p_list->last = p_elt;
}

void co_list_push_front(co_list_t* p_list, co_list_hdr_t* p_elt)
{
    p_elt->next = p_list->first;
    p_list->first = p_elt;
    // Into an empty list the new element is also the last one; otherwise the end stays where it
    // was.
    if (p_list->last == nullptr) {
        p_list->last = p_elt;
    }
}

co_list_hdr_t* co_list_pop_front(co_list_t* p_list)
{
    co_list_hdr_t* const elt = p_list->first;
    if (elt != nullptr) {
        p_list->first = elt->next;
        if (p_list->first == nullptr) {
            p_list->last = nullptr;
        }
        elt->next = nullptr;
    }
    return elt;
}

bool co_list_extract(co_list_t* p_list, co_list_hdr_t* p_elt)
{
    co_list_hdr_t* prev = nullptr;
    for (co_list_hdr_t* cur = p_list->first; cur != nullptr; prev = cur, cur = cur->next) {
        if (cur != p_elt) {
            continue;
        }
        if (prev == nullptr) {
            p_list->first = cur->next;
        } else {
            prev->next = cur->next;
        }
        // Removing C from A, B, C makes B the last; removing a sole element leaves prev null, so
        // both ends become null.
        if (p_list->last == cur) {
            p_list->last = prev;
        }
        cur->next = nullptr;
        return true;
    }
    return false;
}

void co_list_insert_before(co_list_t* p_list, co_list_hdr_t* p_before, co_list_hdr_t* p_elt)
{
    if (p_before == nullptr) {
        co_list_push_back(p_list, p_elt);
        return;
    }
    // The walk below compares only successors, so it would never match the first element. Neither
    // path moves last, since p_elt goes ahead of an element already listed.
    if (p_list->first == p_before) {
        co_list_push_front(p_list, p_elt);
        return;
    }
    for (co_list_hdr_t* cur = p_list->first; cur != nullptr; cur = cur->next) {
        if (cur->next == p_before) {
            p_elt->next = p_before;
            cur->next = p_elt;
            return;
        }
    }
}

bool co_list_find(const co_list_t* p_list, const co_list_hdr_t* p_elt)
{
    for (const co_list_hdr_t* cur = p_list->first; cur != nullptr; cur = cur->next) {
        if (cur == p_elt) {
            return true;
        }
    }
    return false;
}

bool co_list_is_empty(const co_list_t* p_list)
{
    return p_list->first == nullptr;
}

co_list_hdr_t* co_list_pick(const co_list_t* p_list)
{
    return p_list->first;
}

uint32_t co_list_size(const co_list_t* p_list)
{
    uint32_t n = 0;
    for (const co_list_hdr_t* cur = p_list->first; cur != nullptr; cur = cur->next) {
        n++;
    }
    return n;
}

}  // extern "C"
