// Scheduler port for the Cortex-M55: critical sections, the first task's
// frame and the scheduler start, the SVC dispatch and the traps. The tick and
// tickless idle are in port_stimer.cpp; the context switch in portasm.cpp
// (target) or in the simulated port (sim).
#include "FreeRTOS.h"
#include "portasm.h"
#include "task.h"

#ifndef portSTART_ADDRESS_MASK
// An exception return needs the PC of the frame with bit 0 (Thumb) clear.
#define portSTART_ADDRESS_MASK 0xFFFFFFFEUL
#endif
#ifndef portINITIALISE_TASK_CONTEXT
#define portINITIALISE_TASK_CONTEXT(pxFrame, pxTopOfStack, pxEndOfStack) (pxFrame)
#endif

volatile uint32_t ulCriticalNesting = portINITIAL_CRITICAL_NESTING;

namespace {

constexpr StackType_t kInitialExcReturn = 0xFFFFFFFDUL;  // thread mode, process stack, no FP context
constexpr StackType_t kInitialXpsr = 0x01000000UL;       // Thumb state
constexpr size_t kFrameWords = 18;

// SHPR3: PendSV priority in bits 16-23, SysTick in bits 24-31.
constexpr uint32_t kShpr3PendSVSysTickLowest = 0xFFFF0000UL;

constexpr uint32_t kSvcStartScheduler = 2;
constexpr uint32_t kStackedPc = 6;  // word of the stacked PC in the hardware frame
constexpr uint32_t kCpacrCp10Cp11Full = 0xFUL << 20;

void prvTaskExitError(void)
{
    // A task function must never return: trap with interrupts masked.
    (void)ulSetInterruptMask();
    cpu_halt("a task returned from its function");
}

void prvPendPendSV(void)
{
    hw_reg_write32(portNVIC_INT_CTRL_REG, portNVIC_PENDSVSET_BIT);
}

}  // namespace

extern "C" {

StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, StackType_t* pxEndOfStack, TaskFunction_t pxCode,
                                   void* pvParameters)
{
    // Lowest word first: PSPLIM, EXC_RETURN, R4-R11, then the hardware frame
    // R0-R3, R12, LR, PC, xPSR. The word at pxTopOfStack stays unused.
    StackType_t* const pxFrame = pxTopOfStack - kFrameWords;
    configASSERT(pxFrame > pxEndOfStack);
    StackType_t* pxWord = pxFrame;
    *pxWord++ = (StackType_t)(uintptr_t)pxEndOfStack;
    *pxWord++ = kInitialExcReturn;
    for (StackType_t r = 4; r <= 11; r++) {
        // R4..R11 read 0x04040404 .. 0x09090909, 0x10101010, 0x11111111.
        const StackType_t digits = (r / 10) * 16 + (r % 10);
        *pxWord++ = digits * 0x01010101UL;
    }
    *pxWord++ = (StackType_t)(uintptr_t)pvParameters;
    *pxWord++ = 0x01010101UL;
    *pxWord++ = 0x02020202UL;
    *pxWord++ = 0x03030303UL;
    *pxWord++ = 0x12121212UL;
    *pxWord++ = (StackType_t)(uintptr_t)&prvTaskExitError;
    *pxWord++ = (StackType_t)(uintptr_t)pxCode & portSTART_ADDRESS_MASK;
    *pxWord++ = kInitialXpsr;
    return portINITIALISE_TASK_CONTEXT(pxFrame, pxTopOfStack, pxEndOfStack);
}

BaseType_t xPortStartScheduler(void)
{
    hw_reg_set32(portNVIC_SHPR3_REG, kShpr3PendSVSysTickLowest);
    vPortSetupTimerInterrupt();
    ulCriticalNesting = 0;
    vStartFirstTask();
    // Only a simulated scheduler that ended comes back here.
    return pdFALSE;
}

#if defined(ZV_TARGET)
void vPortEndScheduler(void)
{
    // Nothing to return to on the device.
    (void)ulSetInterruptMask();
    cpu_halt("the scheduler cannot end on the device");
}
#endif

void vPortSVCHandler_C(uint32_t* pulCallerStackAddress)
{
    // The SVC instruction is the halfword before the stacked PC; its low
    // byte is the number.
    const uint8_t* const pucPc = (const uint8_t*)(uintptr_t)pulCallerStackAddress[kStackedPc];
    const uint32_t ulSvcNumber = pucPc[-2];
    if (ulSvcNumber != kSvcStartScheduler) {
        (void)ulSetInterruptMask();
        cpu_halt("unknown SVC number");
    }
    // Full access to the FPU, and its state saved automatically and lazily
    // on exception entry.
    SCB->CPACR = SCB->CPACR | kCpacrCp10Cp11Full;
    FPU->FPCCR = FPU->FPCCR | FPU_FPCCR_ASPEN_Msk | FPU_FPCCR_LSPEN_Msk;
    vRestoreContextOfFirstTask();
}

void SysTick_Handler(void)
{
    const uint32_t ulMask = ulSetInterruptMask();
    if (xTaskIncrementTick() != pdFALSE) {
        prvPendPendSV();
    }
    vClearInterruptMask(ulMask);
}

void vPortYield(void)
{
    prvPendPendSV();
    __DSB();
    __ISB();
}

uint32_t ulSetInterruptMask(void)
{
    const uint32_t ulOld = __get_BASEPRI();
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    __DSB();
    __ISB();
    return ulOld;
}

void vClearInterruptMask(uint32_t ulMask)
{
    __set_BASEPRI(ulMask);
    __DSB();
    __ISB();
}

void vPortEnterCritical(void)
{
    (void)ulSetInterruptMask();
    ulCriticalNesting = ulCriticalNesting + 1;
}

void vPortExitCritical(void)
{
    if (ulCriticalNesting == 0) {
        (void)ulSetInterruptMask();
        cpu_halt("critical section exit without an entry");
    }
    ulCriticalNesting = ulCriticalNesting - 1;
    if (ulCriticalNesting == 0) {
        vClearInterruptMask(0);
    }
}

BaseType_t xPortIsInsideInterrupt(void)
{
    return __get_IPSR() != 0 ? pdTRUE : pdFALSE;
}

void vPortValidateInterruptPriority(void)
{
    const uint32_t ulException = __get_IPSR();
    if (ulException >= 16) {
        // A handler more urgent than the mask of critical sections would run
        // inside them and corrupt the kernel's lists.
        const uint32_t ulPriority = hw_reg_read8(ZV_NVIC_IPR + (ulException - 16));
        configASSERT(ulPriority >= configMAX_SYSCALL_INTERRUPT_PRIORITY);
    }
}

}  // extern "C"
