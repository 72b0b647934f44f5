# SPDX-License-Identifier: MIT
# The start-up of filvane.com. DOS loads the program at offset 100h of one
# segment, with CS, DS, ES and SS all that segment; SP is DOS's choice and may
# lie past the memory block DOS gave the program, so it is not used.
#
# Everything up to `checked` is 8086 code: it must run on any PC, to say
# that the program needs a 386 and to end cleanly when the block is too small.
#undef i386  /* the compiler's macro, not the architecture's name */
        .code16
        .arch   i8086
        .section .startup, "ax"
        .globl _start
_start:
        # A small stack inside the loaded image, which DOS has placed in the block.
        movw    $early_stack_top, %sp
        # The block must hold the image, the BSS and the stack: PSP:02h is the
        # first segment past it.
        movw    0x02, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $__program_paragraphs, %ax
        jb      too_little_memory
        # An 8086 or 80186 keeps FLAGS bits 12-15 set; a 286 in real mode keeps
        # bits 12-14 (IOPL and NT) clear.
        pushf
        popw    %ax
        movw    %ax, %cx
        andw    $0x0fff, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xf000, %ax
        cmpw    $0xf000, %ax
        je      not_a_386
        movw    %cx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %cx
        popf
        testw   $0x7000, %ax
        jz      not_a_386
        jmp     checked
too_little_memory:
        movw    $memory_message, %dx
        movw    $memory_message_end - memory_message, %cx
        jmp     refuse
not_a_386:
        movw    $cpu_message, %dx
        movw    $cpu_message_end - cpu_message, %cx
refuse:
        # The message on handle 2 (function 40h), then status 255 (function 4Ch).
        movw    $2, %bx
        movb    $0x40, %ah
        int     $0x21
        movw    $0x4cff, %ax
        int     $0x21
checked:
        .arch   i386
        movw    $__stack_top, %sp
        # The compiled code addresses the stack through ESP: its upper half must be 0.
        movzwl  %sp, %esp
        cld
        # The uninitialised data starts as zeros.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        # Static constructors, in order.
        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b
2:      calll   dos_main
        # Function 4Ch ends the process with the status in AL.
        movb    $0x4c, %ah
        int     $0x21

memory_message:
        .ascii  "filvane: not enough memory\r\n"
memory_message_end:
cpu_message:
        .ascii  "filvane: this program needs an 80386 or later\r\n"
cpu_message_end:

        # Enough for the checks, function 40h and an interrupt or two.
        .section .data.early_stack, "aw"
        .balign 2
        .space  256
early_stack_top:

        .section .note.GNU-stack, "", @progbits
