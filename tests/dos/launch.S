# SPDX-License-Identifier: MIT
# LAUNCH.COM, for the DOS tests: runs a program with its handle 2 sent to a
# file, which COMMAND.COM cannot do, and ends with the program's status.
#   LAUNCH.COM ERRFILE PROGRAM [ARGUMENTS]
# ERRFILE is created (or emptied); the rest of the command tail, from the
# blank before ARGUMENTS, is the program's command tail as typed. 8086 code
# throughout, so that it serves on every processor an emulator is set to.
        .code16
        .arch   i8086
        .section .startup, "ax"
        .globl _start
_start:
        movw    $__stack_top, %sp
        cld
        # Function 4Ah: keep only what this program uses of its block.
        movw    $__program_paragraphs, %bx
        movb    $0x4a, %ah
        int     $0x21
        # The command tail: its length at 80h, its bytes from 81h; BP is its end.
        movb    0x80, %al
        xorb    %ah, %ah
        movw    $0x81, %si
        movw    %si, %bp
        addw    %ax, %bp
        call    skip_blanks
        movw    $error_file, %di
        call    copy_word
        call    skip_blanks
        movw    $program, %di
        call    copy_word
        cmpb    $0, error_file
        je      usage
        cmpb    $0, program
        je      usage
        movw    $tail + 1, %di
        movw    %bp, %cx
        subw    %si, %cx
        movb    %cl, tail
        rep movsb
        movb    $0x0d, (%di)

        # Function 3Ch creates the file; 45h keeps handle 2, 46h makes the file handle 2.
        movb    $0x3c, %ah
        xorw    %cx, %cx
        movw    $error_file, %dx
        int     $0x21
        jc      cannot_create
        movw    %ax, file_handle
        movb    $0x45, %ah
        movw    $2, %bx
        int     $0x21
        movw    %ax, saved_handle
        movb    $0x46, %ah
        movw    file_handle, %bx
        movw    $2, %cx
        int     $0x21
        movb    $0x3e, %ah
        movw    file_handle, %bx
        int     $0x21

        call    run_program
        pushf
        movb    $0x46, %ah
        movw    saved_handle, %bx
        movw    $2, %cx
        int     $0x21
        movb    $0x3e, %ah
        movw    saved_handle, %bx
        int     $0x21
        popf
        jc      cannot_start
        # Function 4Dh: the program's status in AL, which becomes ours.
        movb    $0x4d, %ah
        int     $0x21
        movb    $0x4c, %ah
        int     $0x21

cannot_start:
        movw    $start_message, %dx
        movw    $start_end - start_message, %cx
        jmp     fail

#include "command_words.inc"

usage_message:
        .ascii  "usage: LAUNCH.COM ERRFILE PROGRAM [ARGUMENTS]\r\n"
usage_end:
create_message:
        .ascii  "LAUNCH.COM: the error file could not be created\r\n"
create_end:
start_message:
        .ascii  "LAUNCH.COM: the program could not be started\r\n"
start_end:

        .bss
error_file:
        .space  128
program:
        .space  128
tail:
        .space  130
file_handle:
        .space  2
saved_handle:
        .space  2

        .section .note.GNU-stack, "", @progbits
