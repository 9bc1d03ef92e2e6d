/* The real-mode entry of a small-model DOS program: the MZ header, the start-up
 * code, the interrupt entry stubs and the far call to a handler found in a
 * vector. Everything else is C++ compiled with -m16.
 *
 * Code runs with CS = the code segment; DS = ES = SS = the data segment
 * (data, bss and stack, at most 64 KB), which gcc's 32-bit pointers address
 * as offsets with their high half zero. */

        .code16

/* The MZ header; every value comes from the linker script (kap.ld). */
        .section .mz_header, "a"
        .ascii  "MZ"
        .word   kap_mz_last_page_bytes
        .word   kap_mz_pages
        .word   0                       /* no relocations */
        .word   kap_mz_header_paragraphs
        .word   kap_mz_extra_paragraphs /* bss and stack */
        .word   kap_mz_extra_paragraphs /* and no more: the rest stays DOS's */
        .word   kap_mz_data_segment     /* SS, relative to the load segment */
        .word   kap_stack_top           /* SP */
        .word   0                       /* checksum */
        .word   kap_start               /* IP */
        .word   0                       /* CS, relative to the load segment */
        .word   0x1C                    /* relocation table offset */
        .word   0                       /* overlay */
        .balign 16, 0

        .section .text.kap_start, "ax"
        .globl  kap_start
kap_start:
        /* The C++ code uses 32-bit registers. An 8086 keeps FLAGS bits 12-15
         * set, a 286 in real mode keeps bits 12-14 clear. */
        pushfw
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lno_386
        movw    %cx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0x7000, %ax
        jz      .Lno_386

        movw    %ds, %bx                /* the PSP */
        movw    %ss, %ax                /* the data segment, set from the header */
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:kap_data_segment
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        cld
        /* DOS does not clear the memory after the image. */
        movw    $kap_bss_start, %di
        movw    $kap_bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, dos_psp_segment
        calll   dos_entry
.Lhang: jmp     .Lhang                  /* dos_entry ends the program */

.Lno_386:
        pushw   %cs
        popw    %ds
        movw    $.Lno_386_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFF, %ax
        int     $0x21

.Lno_386_text:
        .ascii  "KAP demande un processeur 386 ou plus.\r\n$"

/* The data segment, for code entered with DS unknown. */
        .globl  kap_data_segment
kap_data_segment:
        .word   0

/* An interrupt return and nothing else: for INT 23h, so that DOS's Ctrl-C
 * check goes on instead of ending the program with its vectors hooked. */
        .globl  dos_iret_stub
dos_iret_stub:
        iretw

/* One stub per slot, 8 bytes apart: each pushes its slot number and enters
 * the common code, which calls dos_slot_handlers[slot] as a plain function. */
        .section .text.kap_interrupts, "ax"
        .balign 8
        .globl  dos_interrupt_stubs
dos_interrupt_stubs:
        .irp    slot, 0, 1, 2, 3, 4, 5, 6, 7
        .balign 8
        pushw   $\slot
        jmp     interrupt_common
        .endr

/* Stack on entry: slot, IP, CS, FLAGS. All registers are kept. The handler
 * runs on the data segment's stack: the one interrupted if SS is already the
 * data segment, else the interrupt stack at dos_interrupt_stack_top. */
interrupt_common:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %bp
        movzwl  40(%bp), %ebx           /* the slot */
        movw    %cs:kap_data_segment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        movw    %ss, %dx
        movl    %esp, %esi
        cmpw    %ax, %dx
        je      1f
        movw    %ax, %ss                /* interrupts are off: no gap */
        movl    dos_interrupt_stack_top, %esp
1:      movzwl  %sp, %esp
        pushw   %dx
        pushl   %esi
        calll   *dos_slot_handlers(,%ebx,4)
        popl    %esi
        popw    %dx
        movw    %dx, %ss
        movl    %esi, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        addw    $2, %sp
        iretw

/* void dos_call_far_handler(uint32_t segment_offset): calls the routine as an
 * interrupt would (FLAGS pushed, interrupts off, far call; its IRET restores
 * the flags). While it runs, an interrupt that finds another stack switches
 * to one below this frame, with room for what that routine pushed first. */
        .globl  dos_call_far_handler
dos_call_far_handler:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushl   dos_interrupt_stack_top
        leal    -256(%esp), %eax
        movl    %eax, dos_interrupt_stack_top
        pushfw
        cli
        lcallw  *8(%ebp)
        popl    dos_interrupt_stack_top
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack, "", @progbits
