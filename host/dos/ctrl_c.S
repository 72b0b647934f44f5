# SPDX-License-Identifier: MIT
# Ctrl-C (and Ctrl-Break) on MS-DOS: the program's own handler of interrupt
# 23h, which DOS calls when it sees the key in a call to it (in console I/O;
# with BREAK ON in every call). The handler notes the key and returns with
# IRET, so that DOS runs the call it was in again; the report's output reads
# the note and fails the write in hand, which ends the listing as a failed
# write does. DOS keeps the vector it found at load in the program
# segment prefix (0Eh) and puts it back when the program ends (function 4Ch),
# so nothing here restores it.
#
# The byte is static: an interrupt handler is handed no context, and finds
# its byte through CS alone.
#undef i386  /* the compiler's macro, not the architecture's name */
        .code16
        .arch   i386
        .text
        .globl  dos_catch_ctrl_c
        .globl  dos_ctrl_c_pressed

# Called from anywhere DOS is: DS is DOS's, SS:SP the program's stack, the
# other registers those of the DOS call in which DOS saw the key, which DOS
# calls again with the registers the handler returns. A write of the
# report's (function 40h, handle 1) is made to write nothing: DOS, having
# written part of the piece and "^C", would write the piece again from its
# start, and the report is to stop at the piece in hand.
ctrl_c_handler:
        movb    $1, %cs:ctrl_c_seen
        cmpb    $0x40, %ah
        jne     1f
        cmpw    $1, %bx
        jne     1f
        xorw    %cx, %cx
1:      iret

# void dos_catch_ctrl_c(void): function 25h makes ctrl_c_handler that of interrupt 23h.
dos_catch_ctrl_c:
        movw    $ctrl_c_handler, %dx
        movw    $0x2523, %ax
        int     $0x21
        retl

# bool dos_ctrl_c_pressed(void): whether the handler has run since.
dos_ctrl_c_pressed:
        movzbl  ctrl_c_seen, %eax
        retl

        .bss
ctrl_c_seen:
        .space  1

        .section .note.GNU-stack, "", @progbits
