// Scheduler port for the simulated Cortex-M55.
//
// Context switches. Every task runs on a fiber of the simulated CPU. The
// frame pxPortInitialiseStack writes on the task's kernel stack is the one the
// target's first context restore expects (18 words: PSPLIM, EXC_RETURN,
// R4-R11, then R0-R3, R12, LR, PC, xPSR); below it the port keeps two words
// of its own, the task's fiber and its host-stack budget, and the top of stack
// the kernel stores in the task's control block points at them. A yield pends
// PendSV exactly as on the target; the simulated core takes it at the next
// interrupt point at which BASEPRI and PRIMASK allow, and the PendSV handler
// runs vTaskSwitchContext and switches to the fiber of the task chosen. The
// fiber left behind stays inside its PendSV handler until it is chosen again
// and returns from the exception there.
//
// Tick. One tick is 32 counts of a 32768 Hz count derived exactly from
// virtual time (count n at ceil(n * 1e9 / 32768) ns), so tick k of the
// scheduler falls on count start + 32 k with no drift. The port measures
// elapsed counts from the last accounted tick boundary as the system-timer
// port does, and arms the core's alarm to pend SysTick (priority 0xF0) at the
// next boundary; a late tick interrupt counts every whole tick that passed.
//
// Tickless idle. With only the idle task ready, the alarm is moved to the end
// of the expected idle time and the core waits for an interrupt: virtual time
// jumps to that alarm or to the first interrupt a model raises before it.
// Afterwards the tick count is stepped by the whole ticks that passed and the
// alarm returns to the tick grid.
#include "FreeRTOS.h"
#include "port_sim.h"
#include "task.h"

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ULL;
constexpr uint64_t kCountsPerSecond = 32768ULL;  // the crystal the tick is counted in
// Counts per tick: 32768 / 1000 rounded down, so that a tick lasts 1/1024 s
// while the kernel counts it as one millisecond.
constexpr uint32_t ulTimerCountsForOneTick = (uint32_t)(kCountsPerSecond / configTICK_RATE_HZ);
// The longest single tickless sleep; idle x 32 counts still fits 32 bits.
constexpr TickType_t xMaximumPossibleSuppressedTicks = 0x7FFFFFB;

constexpr int kPendSVException = 14;
constexpr int kSysTickException = 15;
constexpr uint32_t kShpr3 = 0xE000ED20UL;

constexpr StackType_t kInitialExcReturn = 0xFFFFFFFDUL;  // thread mode, process stack, no FP context
constexpr StackType_t kInitialXpsr = 0x01000000UL;       // Thumb state

// Layout of a task's frame from its lowest word.
constexpr size_t kFrameFiber = 0;   // sim: the fiber carrying the task
constexpr size_t kFrameBudget = 1;  // sim: host-stack bytes the task may use
constexpr size_t kFramePsplim = 2;  // the 18 words of the target frame start here
constexpr size_t kFrameR0 = kFramePsplim + 10;
constexpr size_t kFramePc = kFramePsplim + 16;
constexpr size_t kFrameWords = 2 + 18;

// Host code runs x86 instructions with sanitizers on the task's host stack,
// so the target's stack words map to a fixed number of host bytes. The
// margin beyond the budget lets a task that overran its budget run on until
// the overflow check at its next switch reports it.
constexpr size_t kHostBytesPerStackWord = 128;
constexpr size_t kHostStackMargin = 64 * 1024;
// The far end that method 2 of the overflow check looks at: 16 target bytes.
constexpr size_t kStackEndBytes = 16 / sizeof(StackType_t) * kHostBytesPerStackWord;

// Before the scheduler starts, critical sections leave interrupts masked
// (the count never reaches 0), so that nothing interrupts into a kernel that
// has no task yet; the start of the scheduler sets it to 0.
constexpr uint32_t kNestingBeforeStart = 0xaaaaaaaaUL;
uint32_t ulCriticalNesting = kNestingBeforeStart;

// 32768 Hz count at the last tick boundary that was accounted.
uint32_t g_lastCount = 0;
// The context that started the scheduler, where vPortEndScheduler returns.
sim_fiber_t* g_schedulerCaller = nullptr;

uint64_t prvCountsAt(uint64_t ns)
{
    return (ns / kNsPerSecond) * kCountsPerSecond + ((ns % kNsPerSecond) * kCountsPerSecond) / kNsPerSecond;
}

uint64_t prvTimeOfCount(uint64_t counts)
{
    return (counts / kCountsPerSecond) * kNsPerSecond +
           ((counts % kCountsPerSecond) * kNsPerSecond + kCountsPerSecond - 1) / kCountsPerSecond;
}

// The free-running 32-bit count, wrapping like the system timer's counter.
uint32_t prvReadCounter(void)
{
    return (uint32_t)prvCountsAt(sim_clock_now_ns());
}

// Pends SysTick when the 32-bit count next reads ulCompare (at once when it
// reads it now).
void prvSetCompare(uint32_t ulCompare)
{
    const uint64_t ullNow = prvCountsAt(sim_clock_now_ns());
    const uint32_t ulAhead = ulCompare - (uint32_t)ullNow;
    sim_cpu_alarm_at(kSysTickException, prvTimeOfCount(ullNow + ulAhead));
}

sim_fiber_t* prvFiberOf(const StackType_t* pxTopOfStack)
{
    return reinterpret_cast<sim_fiber_t*>(static_cast<uintptr_t>(pxTopOfStack[kFrameFiber]));
}

const StackType_t* prvTopOfStackOf(const void* pxTCB)
{
    // The first member of every task control block is its top of stack.
    return const_cast<const StackType_t*>(*static_cast<StackType_t* const volatile*>(pxTCB));
}

void prvPendPendSV(void)
{
    hw_reg_write32(portNVIC_INT_CTRL_REG, portNVIC_PENDSVSET_BIT);
}

void prvTaskExitError(void)
{
    // A task function must never return: trap with interrupts masked.
    (void)ulSetInterruptMask();
    cpu_halt("a task returned from its function");
}

// First code of every task fiber: what the exception return into a fresh
// frame does on the target (BASEPRI 0, R0 = parameter, PC = entry).
void prvTaskEntry(void* pvFrame)
{
    const StackType_t* const pxFrame = static_cast<const StackType_t*>(pvFrame);
    const TaskFunction_t pxCode = reinterpret_cast<TaskFunction_t>(static_cast<uintptr_t>(pxFrame[kFramePc]));
    void* const pvParameters = reinterpret_cast<void*>(static_cast<uintptr_t>(pxFrame[kFrameR0]));
    __set_BASEPRI(0);
    pxCode(pvParameters);
    prvTaskExitError();
}

void vPortSetupTimerInterrupt(void)
{
    g_lastCount = prvReadCounter();
    prvSetCompare(g_lastCount + ulTimerCountsForOneTick);
}

}  // namespace

extern "C" {

// The context-switch and tick exceptions (PendSV_Handler and SysTick_Handler
// of a vector table); installed on the simulated core by xPortStartScheduler.
void xPortPendSVHandler(void)
{
    const TaskHandle_t xPrevious = pxCurrentTCB;
    const uint32_t ulMask = ulSetInterruptMask();
    vTaskSwitchContext();
    vClearInterruptMask(ulMask);
    if (pxCurrentTCB != xPrevious) {
        sim_fiber_switch(prvFiberOf(prvTopOfStackOf(pxCurrentTCB)));
    }
}

void xPortSysTickHandler(void)
{
    const uint32_t ulNow = prvReadCounter();
    const uint32_t ulElapsed = ulNow - g_lastCount;  // modulo 2^32, as the counter wraps
    const uint32_t ulTicks = ulElapsed / ulTimerCountsForOneTick;
    const uint32_t ulRemainder = ulElapsed % ulTimerCountsForOneTick;
    // The next boundary stays on the grid however late this interrupt came.
    g_lastCount = ulNow - ulRemainder;
    prvSetCompare(ulNow + (ulTimerCountsForOneTick - ulRemainder));
    const uint32_t ulMask = ulSetInterruptMask();
    BaseType_t xSwitchRequired = pdFALSE;
    for (uint32_t i = 0; i < ulTicks; i++) {
        if (xTaskIncrementTick() != pdFALSE) {
            xSwitchRequired = pdTRUE;
        }
    }
    if (xSwitchRequired != pdFALSE) {
        prvPendPendSV();
    }
    vClearInterruptMask(ulMask);
}

StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, StackType_t* pxEndOfStack, TaskFunction_t pxCode,
                                   void* pvParameters)
{
    // The word at pxTopOfStack stays unused, as on the target.
    StackType_t* const pxFrame = pxTopOfStack - kFrameWords;
    configASSERT(pxFrame > pxEndOfStack);
    pxFrame[kFramePsplim + 0] = (StackType_t)(uintptr_t)pxEndOfStack;
    pxFrame[kFramePsplim + 1] = kInitialExcReturn;
    for (StackType_t r = 4; r <= 11; r++) {
        // R4..R11 read 0x04040404 .. 0x09090909, 0x10101010, 0x11111111.
        const StackType_t digits = (r / 10) * 16 + (r % 10);
        pxFrame[kFramePsplim + 2 + (r - 4)] = digits * 0x01010101UL;
    }
    pxFrame[kFrameR0] = (StackType_t)(uintptr_t)pvParameters;
    pxFrame[kFrameR0 + 1] = 0x01010101UL;
    pxFrame[kFrameR0 + 2] = 0x02020202UL;
    pxFrame[kFrameR0 + 3] = 0x03030303UL;
    pxFrame[kFrameR0 + 4] = 0x12121212UL;  // R12
    pxFrame[kFrameR0 + 5] = (StackType_t)(uintptr_t)&prvTaskExitError;
    // The target clears bit 0 of the entry (the Thumb bit); a host address is
    // kept exactly as it is, odd or not.
    pxFrame[kFramePc] = (StackType_t)(uintptr_t)pxCode;
    pxFrame[kFramePc + 1] = kInitialXpsr;

    const size_t xDepthWords = (size_t)(pxTopOfStack - pxEndOfStack) + 1;
    const size_t xBudget = xDepthWords * kHostBytesPerStackWord;
    sim_fiber_t* const pxFiber =
        sim_fiber_create(prvTaskEntry, pxFrame, xBudget + kHostStackMargin, "task");
    pxFrame[kFrameFiber] = (StackType_t)(uintptr_t)pxFiber;
    pxFrame[kFrameBudget] = (StackType_t)xBudget;
    return pxFrame;
}

BaseType_t xPortStartScheduler(void)
{
    // PendSV and SysTick at the lowest priority (the core keeps 0xF0).
    hw_reg_write32(kShpr3, hw_reg_read32(kShpr3) | 0xFFFF0000UL);
    sim_cpu_set_handler(kPendSVException, xPortPendSVHandler);
    sim_cpu_set_handler(kSysTickException, xPortSysTickHandler);
    vPortSetupTimerInterrupt();
    ulCriticalNesting = 0;
    g_schedulerCaller = sim_fiber_current();
    // As the target's first-task start: interrupts and faults enabled, then
    // the first task's frame restored with BASEPRI 0 (in its fiber's entry).
    __enable_irq();
    __enable_fault_irq();
    __DSB();
    __ISB();
    sim_fiber_switch(prvFiberOf(prvTopOfStackOf(pxCurrentTCB)));
    // Back after vPortEndScheduler, with interrupts masked by PRIMASK.
    ulCriticalNesting = kNestingBeforeStart;
    __enable_irq();
    return pdTRUE;
}

void vPortEndScheduler(void)
{
    __disable_irq();
    sim_cpu_alarm_cancel();
    hw_reg_write32(portNVIC_INT_CTRL_REG, portNVIC_PENDSVCLEAR_BIT | portNVIC_PENDSTCLEAR_BIT);
    __set_BASEPRI(0);
    sim_fiber_switch(g_schedulerCaller);
    cpu_halt("a task ran after the scheduler ended");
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
    ulCriticalNesting++;
}

void vPortExitCritical(void)
{
    if (ulCriticalNesting == 0) {
        (void)ulSetInterruptMask();
        cpu_halt("critical section exit without an entry");
    }
    ulCriticalNesting--;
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

void vPortIdleStep(void)
{
    // The target's idle task spins until an interrupt changes something; a
    // simulated core lets time pass only while it waits, so it waits here.
    __DSB();
    __WFI();
    __ISB();
}

void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime)
{
    const TickType_t xIdle =
        xExpectedIdleTime < xMaximumPossibleSuppressedTicks ? xExpectedIdleTime : xMaximumPossibleSuppressedTicks;
    // PRIMASK from the confirmation to the correction: no handler runs between
    // the decision to sleep and the sleep itself; WFI still wakes.
    __disable_irq();
    __DSB();
    __ISB();
    if (eTaskConfirmSleepModeStatus() == eAbortSleep) {
        __enable_irq();
        return;
    }
    uint32_t ulElapsed = prvReadCounter() - g_lastCount;
    if (ulElapsed >= ulTimerCountsForOneTick) {
        // A tick is due and not yet counted: it comes first.
        __enable_irq();
        return;
    }
    prvSetCompare(g_lastCount + xIdle * ulTimerCountsForOneTick);

    TickType_t xModifiableIdleTime = xIdle;
    configPRE_SLEEP_PROCESSING(xModifiableIdleTime);
    if (xModifiableIdleTime > 0) {
        __DSB();
        __WFI();
        __ISB();
    }
    configPOST_SLEEP_PROCESSING(xIdle);

    const uint32_t ulNow = prvReadCounter();
    ulElapsed = ulNow - g_lastCount;
    uint32_t ulTicks = ulElapsed / ulTimerCountsForOneTick;
    // A sleep that ran past the planned end (a long wake-up sequence) steps
    // only the planned ticks; the tick interrupt counts the rest at once.
    if (ulTicks > xIdle) {
        ulTicks = xIdle;
    }
    g_lastCount += ulTicks * ulTimerCountsForOneTick;
    const uint32_t ulRemainder = ulNow - g_lastCount;
    // The alarm that ended the sleep, if it did, is accounted for here.
    hw_reg_write32(portNVIC_INT_CTRL_REG, portNVIC_PENDSTCLEAR_BIT);
    prvSetCompare(ulRemainder >= ulTimerCountsForOneTick ? ulNow
                                                         : ulNow + (ulTimerCountsForOneTick - ulRemainder));
    vTaskStepTick(ulTicks);
    __enable_irq();
}

void vPortCleanUpTCB(void* pxTCB)
{
    sim_fiber_delete(prvFiberOf(prvTopOfStackOf(pxTCB)));
}

UBaseType_t uxPortTaskStackUnusedWords(const StackType_t* pxTopOfStack, UBaseType_t uxDepthWords)
{
    const size_t xBudget = pxTopOfStack[kFrameBudget];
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
    const size_t xBudget = pxTopOfStack[kFrameBudget];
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
