// The context switch of the scheduler port on the simulated Cortex-M55: what
// the target's assembly does (PendSV, the first-task start), done with the
// fibers of the simulated CPU. Everything else of the port is the target's C
// code (port/ZVlumtarJ).
//
// Every task runs on a fiber. Below the 18-word frame pxPortInitialiseStack
// writes, the port keeps two words of its own, the task's fiber and its
// host-stack budget, and the top of stack the kernel stores in the task's
// control block points at them. A yield pends PendSV exactly as on the
// target; the simulated core takes it at the next interrupt point at which
// BASEPRI and PRIMASK allow, and the PendSV handler runs vTaskSwitchContext
// and switches to the fiber of the task chosen. The fiber left behind stays
// inside its PendSV handler until it is chosen again and returns from the
// exception there.
#include "FreeRTOS.h"
#include "port_sim.h"
#include "portasm.h"
#include "task.h"
#include "zv_hal_stimer.h"

namespace {

constexpr int kPendSVException = 14;
constexpr int kSysTickException = 15;
constexpr int kFirstIrqException = 16;

// The two words below the target frame.
constexpr size_t kSimWordFiber = 0;
constexpr size_t kSimWordBudget = 1;
constexpr size_t kSimWords = 2;
// Words of the target frame, from its lowest.
constexpr size_t kFrameR0 = 10;
constexpr size_t kFrameLr = 15;
constexpr size_t kFramePc = 16;

// Host code runs x86 instructions with sanitizers on the task's host stack,
// so the target's stack words map to a fixed number of host bytes. The
// margin beyond the budget lets a task that overran its budget run on until
// the overflow check at its next switch reports it.
constexpr size_t kHostBytesPerStackWord = 128;
constexpr size_t kHostStackMargin = 64 * 1024;
// The far end that method 2 of the overflow check looks at: 16 target bytes.
constexpr size_t kStackEndBytes = 16 / sizeof(StackType_t) * kHostBytesPerStackWord;

// The SVC #2 that the target's vStartFirstTask executes; a stacked PC just
// past it lets the port's SVC dispatch read the number as on the core.
const uint16_t kSvcStartInstruction[] = {0xDF02u, 0xBF00u};

// The context that started the scheduler, where vPortEndScheduler returns.
sim_fiber_t* g_schedulerCaller = nullptr;

sim_fiber_t* prvFiberOf(const StackType_t* pxTopOfStack)
{
    return reinterpret_cast<sim_fiber_t*>(static_cast<uintptr_t>(pxTopOfStack[kSimWordFiber]));
}

const StackType_t* prvTopOfStackOf(const void* pxTCB)
{
    // The first member of every task control block is its top of stack.
    return const_cast<const StackType_t*>(*static_cast<StackType_t* const volatile*>(pxTCB));
}

// First code of every task fiber: what the exception return into a fresh
// frame does on the target (BASEPRI 0, R0 = parameter, PC = entry, and a
// return from the entry lands at the frame's LR).
void prvTaskEntry(void* pvFrame)
{
    const StackType_t* const pxFrame = static_cast<const StackType_t*>(pvFrame);
    const TaskFunction_t pxCode = reinterpret_cast<TaskFunction_t>(static_cast<uintptr_t>(pxFrame[kFramePc]));
    void* const pvParameters = reinterpret_cast<void*>(static_cast<uintptr_t>(pxFrame[kFrameR0]));
    void (*const pxReturn)(void) = reinterpret_cast<void (*)(void)>(static_cast<uintptr_t>(pxFrame[kFrameLr]));
    __set_BASEPRI(0);
    pxCode(pvParameters);
    pxReturn();
}

}  // namespace

extern "C" {

StackType_t* pxPortSimTaskContext(StackType_t* pxFrame, StackType_t* pxTopOfStack, StackType_t* pxEndOfStack)
{
    StackType_t* const pxSim = pxFrame - kSimWords;
    configASSERT(pxSim > pxEndOfStack);
    const size_t xDepthWords = (size_t)(pxTopOfStack - pxEndOfStack) + 1;
    const size_t xBudget = xDepthWords * kHostBytesPerStackWord;
    sim_fiber_t* const pxFiber = sim_fiber_create(prvTaskEntry, pxFrame, xBudget + kHostStackMargin, "task");
    pxSim[kSimWordFiber] = (StackType_t)(uintptr_t)pxFiber;
    pxSim[kSimWordBudget] = (StackType_t)xBudget;
    return pxSim;
}

void PendSV_Handler(void)
{
    const TaskHandle_t xPrevious = pxCurrentTCB;
    const uint32_t ulMask = ulSetInterruptMask();
    vTaskSwitchContext();
    vClearInterruptMask(ulMask);
    if (pxCurrentTCB != xPrevious) {
        sim_fiber_switch(prvFiberOf(prvTopOfStackOf(pxCurrentTCB)));
    }
}

void vStartFirstTask(void)
{
    // The vector table entries the port owns; the simulated core has no
    // start-up vector table of its own yet.
    sim_cpu_set_handler(kPendSVException, PendSV_Handler);
    sim_cpu_set_handler(kSysTickException, SysTick_Handler);
    sim_cpu_set_handler(kFirstIrqException + ZV_HAL_STIMER_CMPR0_IRQn, zv_stimer_cmpr0_isr);
    g_schedulerCaller = sim_fiber_current();
    __enable_irq();
    __enable_fault_irq();
    __DSB();
    __ISB();
    // SVC #2: the hardware frame on the caller's stack, its PC past the
    // instruction.
    uint32_t ulFrame[8] = {};
    ulFrame[6] = (uint32_t)(uintptr_t)&kSvcStartInstruction[1];
    vPortSVCHandler_C(ulFrame);
    // Back after vPortEndScheduler, with interrupts masked by PRIMASK.
    __enable_irq();
}

void vRestoreContextOfFirstTask(void)
{
    __set_BASEPRI(0);
    sim_fiber_switch(prvFiberOf(prvTopOfStackOf(pxCurrentTCB)));
}

void vPortEndScheduler(void)
{
    __disable_irq();
    NVIC_DisableIRQ(ZV_HAL_STIMER_CMPR0_IRQn);
    NVIC_ClearPendingIRQ(ZV_HAL_STIMER_CMPR0_IRQn);
    hw_reg_write32(portNVIC_INT_CTRL_REG, portNVIC_PENDSVCLEAR_BIT | portNVIC_PENDSTCLEAR_BIT);
    __set_BASEPRI(0);
    ulCriticalNesting = portINITIAL_CRITICAL_NESTING;
    sim_fiber_switch(g_schedulerCaller);
    cpu_halt("a task ran after the scheduler ended");
}

void vPortIdleStep(void)
{
    // The target's idle task spins until an interrupt changes something; a
    // simulated core lets time pass only while it waits, so it waits here.
    __DSB();
    __WFI();
    __ISB();
}

void vPortCleanUpTCB(void* pxTCB)
{
    sim_fiber_delete(prvFiberOf(prvTopOfStackOf(pxTCB)));
}

UBaseType_t uxPortTaskStackUnusedWords(const StackType_t* pxTopOfStack, UBaseType_t uxDepthWords)
{
    const size_t xBudget = pxTopOfStack[kSimWordBudget];
    const size_t xUsed = sim_fiber_stack_used(prvFiberOf(pxTopOfStack));
    if (xUsed >= xBudget) {
        return 0;
    }
    const size_t xUnused = (xBudget - xUsed) / kHostBytesPerStackWord;
    return xUnused < uxDepthWords ? (UBaseType_t)xUnused : uxDepthWords;
}

BaseType_t xPortTaskStackEndTouched(const StackType_t* pxTopOfStack, UBaseType_t uxDepthWords)
{
    (void)uxDepthWords;
    const size_t xBudget = pxTopOfStack[kSimWordBudget];
    return sim_fiber_stack_untouched(prvFiberOf(pxTopOfStack), xBudget, kStackEndBytes) ? pdFALSE : pdTRUE;
}

uint32_t ulPortSimCriticalNesting(void)
{
    return ulCriticalNesting;
}

uint32_t ulPortSimHostBytesPerStackWord(void)
{
    return (uint32_t)kHostBytesPerStackWord;
}

}  // extern "C"
