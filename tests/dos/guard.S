# SPDX-License-Identifier: MIT
# GUARD.COM, for the DOS tests: runs a program in a memory block of exactly
# the size it asks for, with a guard block of a known pattern right after it,
# and then checks that the guard, DOS's chain of memory control blocks and
# the vectors of interrupts 23h and 24h (Ctrl-C and critical errors, which a
# program may take over and DOS puts back as it ends) are as they were.
#   GUARD.COM RESULTFILE PARAGRAPHS PROGRAM [ARGUMENTS]
# PARAGRAPHS (hexadecimal) is the block the program needs, its PSP included.
# The guard covers the memory from the end of that block to the end of the
# program's 64 KiB segment, all but its last 6 bytes (see below): whatever the program writes there, past what DOS
# gave it, shows. RESULTFILE receives one line when all is well and one line
# per fault otherwise; the status is the program's (254 when it did not run).
# The rest of the command tail, from the blank before ARGUMENTS, is the
# program's command tail as typed. 8086 code throughout, like LAUNCH.COM.
#
# DOS loads a .COM program into the largest free block, after a block for
# its environment, first fit. So GUARD.COM takes every free block, keeps the
# largest, and carves it into: a hole for the environment, one paragraph that
# keeps the two holes apart, a hole of PARAGRAPHS for the program, and the
# guard, which takes the rest; then it frees the two holes.
        .code16
        .arch   i8086
        .section .startup, "ax"
        .globl _start
        # Room for the copy of the environment (DOSBox-X gives it 48h
        # paragraphs however little it holds); less than PARAGRAPHS must be,
        # or the program would be loaded into this hole.
        ENVIRONMENT_PARAGRAPHS = 0x100
        MOST_BLOCKS = 32
        FIRST_VECTOR = 0x23  # to END_VECTOR, not included
        END_VECTOR = 0x25
        PATTERN = 0x5aa5
_start:
        movw    $__stack_top, %sp
        cld
        # Function 4Ah: keep only what this program uses of its block.
        movw    $__program_paragraphs, %bx
        movb    $0x4a, %ah
        int     $0x21
        movw    $report, report_end
        # The command tail: its length at 80h, its bytes from 81h; BP is its end.
        movb    0x80, %al
        xorb    %ah, %ah
        movw    $0x81, %si
        movw    %si, %bp
        addw    %ax, %bp
        call    skip_blanks
        movw    $result_file, %di
        call    copy_word
        call    skip_blanks
        call    read_hex
        jc      usage
        movw    %ax, paragraphs
        call    skip_blanks
        movw    $program, %di
        call    copy_word
        cmpb    $0, result_file
        je      usage
        cmpb    $0, program
        je      usage
        cmpw    $0, paragraphs
        je      usage
        movw    $tail + 1, %di
        movw    %bp, %cx
        subw    %si, %cx
        movb    %cl, tail
        rep movsb
        movb    $0x0d, (%di)

        # Function 48h with FFFFh paragraphs fails and says the largest free
        # block in BX: take that, until nothing is free.
        xorw    %si, %si
take:
        movw    $0xffff, %bx
        movb    $0x48, %ah
        int     $0x21
        jnc     cannot_arrange
        testw   %bx, %bx
        jz      taken
        cmpw    $MOST_BLOCKS * 2, %si
        jae     cannot_arrange
        movb    $0x48, %ah
        int     $0x21
        jc      cannot_arrange
        movw    %ax, blocks(%si)
        movw    %bx, sizes(%si)
        addw    $2, %si
        jmp     take
taken:
        # The largest becomes the environment's hole.
        xorw    %dx, %dx
1:      subw    $2, %si
        jb      2f
        cmpw    sizes(%si), %dx
        jae     1b
        movw    sizes(%si), %dx
        movw    blocks(%si), %ax
        movw    %ax, environment_hole
        jmp     1b
2:      testw   %dx, %dx
        jz      cannot_arrange
        movw    environment_hole, %es
        movw    $ENVIRONMENT_PARAGRAPHS, %bx
        movb    $0x4a, %ah
        int     $0x21
        jc      cannot_arrange
        # The paragraph between, the program's hole, and the guard.
        movw    $1, %bx
        movb    $0x48, %ah
        int     $0x21
        jc      cannot_arrange
        movw    paragraphs, %bx
        movb    $0x48, %ah
        int     $0x21
        jc      cannot_arrange
        movw    %ax, program_hole
        movw    $0xffff, %bx
        movb    $0x48, %ah
        int     $0x21
        movb    $0x48, %ah
        int     $0x21
        jc      cannot_arrange
        movw    %ax, guard
        movw    %bx, guard_size
        # The guard's control block follows the program's hole at once, and
        # the guard reaches the end of the program's segment.
        movw    program_hole, %ax
        addw    paragraphs, %ax
        incw    %ax
        cmpw    guard, %ax
        jne     cannot_arrange
        movw    program_hole, %ax
        addw    $0x1000, %ax
        jc      cannot_arrange
        movw    guard, %cx
        addw    guard_size, %cx
        jc      1f
        cmpw    %cx, %ax
        ja      cannot_arrange
        # Up to its last 6 bytes: DOSBox's loader writes there whatever the
        # block's size (the far address of the program's start, for a RETF to
        # it, and a zero word at FFFEh, where a program's RET would find it),
        # which DOS, which puts the stack at the end of a block of less than
        # 64 KiB, does not.
1:      subw    guard, %ax
        movb    $3, %cl
        shlw    %cl, %ax
        subw    $3, %ax
        movw    %ax, guard_words
        movw    guard, %es
        xorw    %di, %di
        movw    %ax, %cx
        movw    $PATTERN, %ax
        rep stosw
        # Function 49h frees the two holes; then the program's is the largest free block.
        movw    program_hole, %es
        movb    $0x49, %ah
        int     $0x21
        jc      cannot_arrange
        movw    environment_hole, %es
        movb    $0x49, %ah
        int     $0x21
        jc      cannot_arrange
        movw    $0xffff, %bx
        movb    $0x48, %ah
        int     $0x21
        cmpw    paragraphs, %bx
        jne     cannot_arrange

        # Function 35h: the vectors of interrupts 23h and 24h, as before the program.
        movb    $FIRST_VECTOR, %dl
        movw    $vectors, %di
1:      movb    %dl, %al
        movb    $0x35, %ah
        int     $0x21
        movw    %bx, (%di)
        movw    %es, 2(%di)
        addw    $4, %di
        incb    %dl
        cmpb    $END_VECTOR, %dl
        jb      1b
        pushw   %ds
        popw    %es

        call    run_program
        jc      cannot_start
        # Function 4Dh: the program's status in AL, which becomes ours.
        movb    $0x4d, %ah
        int     $0x21
        movb    %al, status

        # The guard: the first word that differs.
        movw    guard, %es
        xorw    %di, %di
        movw    guard_words, %cx
        movw    $PATTERN, %ax
        repe scasw
        pushw   %ds
        popw    %es
        je      1f
        movw    guard, %bx
        subw    program_hole, %bx
        movb    $4, %cl
        shlw    %cl, %bx
        leaw    -2(%bx,%di), %bx
        movw    $written_message, %si
        movw    $written_end - written_message, %cx
        call    say
        movw    %bx, %ax
        call    say_hex
        movw    $written_tail, %si
        movw    $written_tail_end - written_tail, %cx
        call    say
1:
        # The guard's control block: still ours, of its size.
        movw    guard, %ax
        decw    %ax
        movw    %ax, %es
        movb    %es:0, %al
        cmpb    $'M', %al
        je      2f
        cmpb    $'Z', %al
        jne     3f
2:      movw    %cs, %ax
        cmpw    %es:1, %ax
        jne     3f
        movw    guard_size, %ax
        cmpw    %es:3, %ax
        je      1f
3:      movw    $block_message, %si
        movw    $block_end - block_message, %cx
        call    say
1:
        # Function 52h: the first control block is the word before ES:BX. Each
        # is 'M', or 'Z' for the last, and the next follows its block.
        movb    $0x52, %ah
        int     $0x21
        movw    %es:-2(%bx), %ax
        movw    $0x8000, %cx
2:      movw    %ax, %es
        movb    %es:0, %dl
        cmpb    $'Z', %dl
        je      1f
        cmpb    $'M', %dl
        jne     3f
        addw    %es:3, %ax
        jc      3f
        incw    %ax
        jz      3f
        loop    2b
3:      pushw   %ds
        popw    %es
        movw    %ax, %dx
        movw    $chain_message, %si
        movw    $chain_end - chain_message, %cx
        call    say
        movw    %dx, %ax
        call    say_hex
        movw    $hex_end, %si
        movw    $hex_end_end - hex_end, %cx
        call    say
1:      pushw   %ds
        popw    %es
        # The vectors again: each one that differs.
        movb    $FIRST_VECTOR, %dl
        movw    $vectors, %di
1:      movb    %dl, %al
        movb    $0x35, %ah
        int     $0x21
        cmpw    %bx, (%di)
        jne     2f
        movw    %es, %ax
        cmpw    %ax, 2(%di)
        je      3f
2:      pushw   %ds
        popw    %es
        pushw   %di
        pushw   %dx
        movw    $vector_message, %si
        movw    $vector_end - vector_message, %cx
        call    say
        popw    %ax
        pushw   %ax
        xorb    %ah, %ah
        call    say_hex
        movw    $vector_tail, %si
        movw    $vector_tail_end - vector_tail, %cx
        call    say
        popw    %dx
        popw    %di
3:      addw    $4, %di
        incb    %dl
        cmpb    $END_VECTOR, %dl
        jb      1b
        pushw   %ds
        popw    %es
        cmpw    $report, report_end
        jne     write_report
        movw    $ran_message, %si
        movw    $ran_end - ran_message, %cx
        call    say
        movw    paragraphs, %ax
        call    say_hex
        movw    $ran_tail, %si
        movw    $ran_tail_end - ran_tail, %cx
        call    say
        jmp     write_report

cannot_arrange:
        pushw   %ds
        popw    %es
        movw    $arrange_message, %si
        movw    $arrange_end - arrange_message, %cx
        call    say
        jmp     write_report
cannot_start:
        movw    $start_message, %si
        movw    $start_end - start_message, %cx
        call    say
write_report:
        # Function 3Ch creates the file, 40h writes the lines, 3Eh closes it.
        movb    $0x3c, %ah
        xorw    %cx, %cx
        movw    $result_file, %dx
        int     $0x21
        jc      cannot_create
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    report_end, %cx
        subw    $report, %cx
        movw    $report, %dx
        int     $0x21
        movb    $0x3e, %ah
        int     $0x21
        movb    status, %al
        movb    $0x4c, %ah
        int     $0x21

# Appends CX bytes from SI to the report (ES is DS).
say:
        movw    report_end, %di
        rep movsb
        movw    %di, report_end
        ret

# Appends AX in four hexadecimal digits to the report.
say_hex:
        movw    report_end, %di
        movw    %ax, %dx
        movw    $4, %cx
1:      pushw   %cx
        movb    $4, %cl
        rolw    %cl, %dx
        movb    %dl, %al
        andb    $0x0f, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     2f
        addb    $'A' - '9' - 1, %al
2:      movb    %al, (%di)
        incw    %di
        popw    %cx
        loop    1b
        movw    %di, report_end
        ret

# Reads the hexadecimal number at SI (up to a blank, a tab or BP; at most
# four digits) into AX; CF when there is none or it is not one.
read_hex:
        xorw    %dx, %dx
        movw    %si, %bx
1:      cmpw    %bp, %si
        jae     3f
        movb    (%si), %al
        cmpb    $' ', %al
        je      3f
        cmpb    $'\t', %al
        je      3f
        orb     $0x20, %al
        subb    $'0', %al
        cmpb    $10, %al
        jb      2f
        subb    $'a' - '0', %al
        cmpb    $6, %al
        jae     4f
        addb    $10, %al
2:      testb   $0xf0, %dh
        jnz     4f
        movb    $4, %cl
        shlw    %cl, %dx
        orb     %al, %dl
        incw    %si
        jmp     1b
3:      cmpw    %bx, %si
        je      4f
        movw    %dx, %ax
        clc
        ret
4:      stc
        ret

#include "command_words.inc"

usage_message:
        .ascii  "usage: GUARD.COM RESULTFILE PARAGRAPHS PROGRAM [ARGUMENTS]\r\n"
usage_end:
create_message:
        .ascii  "GUARD.COM: the result file could not be created\r\n"
create_end:
arrange_message:
        .ascii  "GUARD.COM: the free memory could not be arranged around a hole of that size\r\n"
arrange_end:
start_message:
        .ascii  "GUARD.COM: the program could not be started\r\n"
start_end:
written_message:
        .ascii  "GUARD.COM: the memory past the program's block was written, first at offset "
written_end:
written_tail:
        .ascii  "h of its segment\r\n"
written_tail_end:
block_message:
        .ascii  "GUARD.COM: the control block after the program's block was changed\r\n"
block_end:
chain_message:
        .ascii  "GUARD.COM: the chain of memory control blocks is broken at segment "
chain_end:
hex_end:
        .ascii  "h\r\n"
hex_end_end:
vector_message:
        .ascii  "GUARD.COM: the vector of interrupt "
vector_end:
vector_tail:
        .ascii  "h was not put back\r\n"
vector_tail_end:
ran_message:
        .ascii  "GUARD.COM: the program ran in a block of "
ran_end:
ran_tail:
        .ascii  "h paragraphs; the guard after it, the chain of memory control blocks and the vectors of interrupts 23h and 24h are intact\r\n"
ran_tail_end:

        .data
        .balign 2
status:
        .byte   254

        .bss
        .balign 2
paragraphs:
        .space  2
environment_hole:
        .space  2
program_hole:
        .space  2
guard:
        .space  2
guard_size:
        .space  2
guard_words:
        .space  2
report_end:
        .space  2
vectors:
        .space  (END_VECTOR - FIRST_VECTOR) * 4
blocks:
        .space  MOST_BLOCKS * 2
sizes:
        .space  MOST_BLOCKS * 2
result_file:
        .space  128
program:
        .space  128
tail:
        .space  130
report:
        .space  512

        .section .note.GNU-stack, "", @progbits
