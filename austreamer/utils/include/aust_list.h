/*
 * Intrusive circular doubly linked list: an aust_list is embedded in the
 * caller's records; a head is an aust_list whose next and prev point to
 * itself when the list is empty. No lock.
 */
#ifndef AUST_LIST_H
#define AUST_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

struct aust_list {
    struct aust_list* next;
    struct aust_list* prev;
};

/* Inserts node before head, that is at the tail. */
void aust_list_add_tail(struct aust_list* head, struct aust_list* node);

#ifdef __cplusplus
}
#endif

#endif /* AUST_LIST_H */
