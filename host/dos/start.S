# The start-up of filvane.com. DOS loads the program at offset 100h of one
# segment, with CS, DS, ES and SS all that segment and SP at its top.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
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

        .section .note.GNU-stack, "", @progbits
