/* Fiber switch of the simulated board (i386 cdecl).
 * void zv_sim_fiber_switch(void** save_sp, void* new_sp)
 * Saves the callee-saved registers on the current stack, stores the stack
 * pointer in *save_sp, loads new_sp and restores that context's registers.
 */
    .text
    .globl zv_sim_fiber_switch
    .type zv_sim_fiber_switch, @function
zv_sim_fiber_switch:
    movl 4(%esp), %eax
    movl 8(%esp), %edx
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, (%eax)
    movl %edx, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size zv_sim_fiber_switch, .-zv_sim_fiber_switch
    .section .note.GNU-stack,"",@progbits
