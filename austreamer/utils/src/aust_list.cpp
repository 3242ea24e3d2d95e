/*
 * Appends in constant time; in an empty list, last is head itself.
 */
#include "aust_list.h"

extern "C" void aust_list_add_tail(struct aust_list* head, struct aust_list* node)
{
    struct aust_list* last = head->prev;
    node->next = head;
    node->prev = last;
    last->next = node;
    head->prev = node;
}
