/* uint32_t runner_exec(const char* path, const void* parameter_block):
 * DOS EXEC (INT 21h AX=4B00h) of a program; 0 when it ran, else 10000h plus
 * DOS's error code. Early DOS versions lose SS:SP over EXEC, so both are
 * kept in the code segment and put back. */
        .code16
        .section .text.runner_exec, "ax"
        .globl  runner_exec
runner_exec:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %cs:saved_ss
        movl    %esp, %cs:saved_esp
        movl    8(%ebp), %edx
        movl    12(%ebp), %ebx
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs:saved_ss, %ss
        movl    %cs:saved_esp, %esp
        sti
        movzwl  %ax, %eax
        jnc     1f
        orl     $0x10000, %eax
        jmp     2f
1:      xorl    %eax, %eax
2:      popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

saved_ss:
        .word   0
saved_esp:
        .long   0

        .section .note.GNU-stack, "", @progbits
