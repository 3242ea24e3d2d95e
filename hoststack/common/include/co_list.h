/*
 * Intrusive singly linked lists of the host stack: an element embeds a
 * co_list_hdr_t (usually as its first member) and belongs to at most one
 * list at a time. No call allocates, none masks interrupts: a list shared
 * with an interrupt handler is guarded by its owner.
 */
#ifndef CO_LIST_H
#define CO_LIST_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct co_list_hdr {
    struct co_list_hdr* next;
} co_list_hdr_t;

typedef struct {
    co_list_hdr_t* first;
    co_list_hdr_t* last;
} co_list_t;

/* Empties the list (the elements it held are not touched). */
void co_list_init(co_list_t* p_list);
void co_list_push_back(co_list_t* p_list, co_list_hdr_t* p_elt);
void co_list_push_front(co_list_t* p_list, co_list_hdr_t* p_elt);
/* Removes and returns the first element; NULL when empty. */
co_list_hdr_t* co_list_pop_front(co_list_t* p_list);
/* Removes p_elt wherever it is; false when it is not in the list. */
bool co_list_extract(co_list_t* p_list, co_list_hdr_t* p_elt);
/* Inserts p_elt before p_before (at the end when p_before is NULL); p_before
   must be in the list. */
void co_list_insert_before(co_list_t* p_list, co_list_hdr_t* p_before, co_list_hdr_t* p_elt);
bool co_list_find(const co_list_t* p_list, const co_list_hdr_t* p_elt);
bool co_list_is_empty(const co_list_t* p_list);
/* The first element, left in the list; NULL when empty. */
co_list_hdr_t* co_list_pick(const co_list_t* p_list);
uint32_t co_list_size(const co_list_t* p_list);

#ifdef __cplusplus
}
#endif

#endif /* CO_LIST_H */
