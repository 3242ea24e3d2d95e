/*
 * The kernel's one list type: a ring of items doubly linked through a sentinel
 * end item. Every task sits in at most two lists at a time, through its two
 * embedded items: its state list (a ready list, a delayed list, the suspended
 * list, the termination list) and an event list (the tasks waiting on a queue
 * or an event group, or the pending-ready list).
 *
 * Items carry a value (a wake time, or an inverted priority in event lists) for
 * sorted insertion, an owner (the task or timer) and a back pointer to the
 * list that contains them, so removal needs no search.
 *
 * Lists are not protected by anything of their own: the kernel changes them
 * only inside a critical section or with the scheduler suspended.
 */
#ifndef LIST_H
#define LIST_H

#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h before list.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct xLIST;

typedef struct xLIST_ITEM {
    TickType_t xItemValue;
    struct xLIST_ITEM* pxNext;
    struct xLIST_ITEM* pxPrevious;
    void* pvOwner;
    struct xLIST* pxContainer; /* NULL when the item is in no list */
} ListItem_t;

typedef struct xLIST {
    volatile UBaseType_t uxNumberOfItems;
    /* Round-robin cursor: the item handed out last by listGET_OWNER_OF_NEXT_ENTRY.
       vListInsertEnd inserts just before it, so a newcomer runs after every
       item already in the list has had its turn. */
    ListItem_t* pxIndex;
    ListItem_t xListEnd; /* sentinel, value portMAX_DELAY, never owned */
} List_t;

void vListInitialise(List_t* pxList);
void vListInitialiseItem(ListItem_t* pxItem);
/* Inserts as the last item of the current round-robin cycle. */
void vListInsertEnd(List_t* pxList, ListItem_t* pxNewListItem);
/* Inserts in ascending order of value, after any item of the same value. */
void vListInsert(List_t* pxList, ListItem_t* pxNewListItem);
/* Removes the item from its list and returns the number of items left there. */
UBaseType_t uxListRemove(ListItem_t* pxItemToRemove);

#define listSET_LIST_ITEM_OWNER(pxItem, pxOwner) ((pxItem)->pvOwner = (void*)(pxOwner))
#define listGET_LIST_ITEM_OWNER(pxItem) ((pxItem)->pvOwner)
#define listSET_LIST_ITEM_VALUE(pxItem, xValue) ((pxItem)->xItemValue = (xValue))
#define listGET_LIST_ITEM_VALUE(pxItem) ((pxItem)->xItemValue)
#define listGET_ITEM_VALUE_OF_HEAD_ENTRY(pxList) ((pxList)->xListEnd.pxNext->xItemValue)
#define listGET_HEAD_ENTRY(pxList) ((pxList)->xListEnd.pxNext)
#define listGET_NEXT(pxItem) ((pxItem)->pxNext)
#define listGET_END_MARKER(pxList) ((const ListItem_t*)&((pxList)->xListEnd))
#define listLIST_IS_EMPTY(pxList) (((pxList)->uxNumberOfItems == (UBaseType_t)0) ? pdTRUE : pdFALSE)
#define listCURRENT_LIST_LENGTH(pxList) ((pxList)->uxNumberOfItems)
#define listLIST_ITEM_CONTAINER(pxItem) ((pxItem)->pxContainer)
#define listIS_CONTAINED_WITHIN(pxList, pxItem) (((pxItem)->pxContainer == (pxList)) ? pdTRUE : pdFALSE)
/* Owner of the first item; only meaningful on a list that is not empty. */
#define listGET_OWNER_OF_HEAD_ENTRY(pxList) ((pxList)->xListEnd.pxNext->pvOwner)

/* Advances the round-robin cursor past the end marker if need be and returns
   the owner of the item it lands on. The list must not be empty. */
static inline void* pvListGetOwnerOfNextEntry(List_t* pxList)
{
    pxList->pxIndex = pxList->pxIndex->pxNext;
    if (pxList->pxIndex == &pxList->xListEnd) {
        pxList->pxIndex = pxList->pxIndex->pxNext;
    }
    return pxList->pxIndex->pvOwner;
}
#define listGET_OWNER_OF_NEXT_ENTRY(pxTCB, pxList) ((pxTCB) = pvListGetOwnerOfNextEntry(pxList))

#ifdef __cplusplus
}
#endif

#endif /* LIST_H */
