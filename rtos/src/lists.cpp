// The kernel's intrusive list (see list.h).
#include "FreeRTOS.h"
#include "list.h"

extern "C" {

void vListInitialise(List_t* pxList)
{
    // The sentinel closes the ring on itself and carries the largest value, so
    // a sorted insertion always stops at it at the latest.
    pxList->xListEnd.xItemValue = portMAX_DELAY;
    pxList->xListEnd.pxNext = &pxList->xListEnd;
    pxList->xListEnd.pxPrevious = &pxList->xListEnd;
    pxList->xListEnd.pvOwner = nullptr;
    pxList->xListEnd.pxContainer = nullptr;
    pxList->pxIndex = &pxList->xListEnd;
    pxList->uxNumberOfItems = 0;
}

void vListInitialiseItem(ListItem_t* pxItem)
{
    pxItem->pxContainer = nullptr;
    pxItem->pxNext = nullptr;
    pxItem->pxPrevious = nullptr;
}

static void prvLinkBefore(List_t* pxList, ListItem_t* pxPosition, ListItem_t* pxNewListItem)
{
    configASSERT(pxNewListItem->pxContainer == nullptr);
    pxNewListItem->pxNext = pxPosition;
    pxNewListItem->pxPrevious = pxPosition->pxPrevious;
    pxPosition->pxPrevious->pxNext = pxNewListItem;
    pxPosition->pxPrevious = pxNewListItem;
    pxNewListItem->pxContainer = pxList;
    pxList->uxNumberOfItems = pxList->uxNumberOfItems + 1;
}

void vListInsertEnd(List_t* pxList, ListItem_t* pxNewListItem)
{
    prvLinkBefore(pxList, pxList->pxIndex, pxNewListItem);
}

void vListInsert(List_t* pxList, ListItem_t* pxNewListItem)
{
    const TickType_t xValue = pxNewListItem->xItemValue;
    ListItem_t* pxPosition = pxList->xListEnd.pxNext;
    // Items of equal value keep their arrival order. An item of value
    // portMAX_DELAY goes last, just before the sentinel of the same value.
    while (pxPosition != &pxList->xListEnd && pxPosition->xItemValue <= xValue) {
        pxPosition = pxPosition->pxNext;
    }
    prvLinkBefore(pxList, pxPosition, pxNewListItem);
}

UBaseType_t uxListRemove(ListItem_t* pxItemToRemove)
{
    List_t* const pxList = pxItemToRemove->pxContainer;
    configASSERT(pxList != nullptr);
    pxItemToRemove->pxNext->pxPrevious = pxItemToRemove->pxPrevious;
    pxItemToRemove->pxPrevious->pxNext = pxItemToRemove->pxNext;
    // The cursor must never rest on an item that left the list: step it back,
    // so the next round-robin pick is the item that followed the removed one.
    if (pxList->pxIndex == pxItemToRemove) {
        pxList->pxIndex = pxItemToRemove->pxPrevious;
    }
    pxItemToRemove->pxContainer = nullptr;
    pxItemToRemove->pxNext = nullptr;
    pxItemToRemove->pxPrevious = nullptr;
    pxList->uxNumberOfItems = pxList->uxNumberOfItems - 1;
    return pxList->uxNumberOfItems;
}

}  // extern "C"
