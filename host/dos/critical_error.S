# SPDX-License-Identifier: MIT
# Critical errors on MS-DOS (a drive not ready, a disk taken out, a
# write-protected disk): the program's own handler of interrupt 24h. It
# asks the handler that DOS had when the program was loaded (the shell's,
# which asks the user "Abort, Ignore, Retry, Fail?"), and gives DOS that
# answer, except that Abort becomes Fail: on Abort DOS would end the program
# where it stands, with status 0 and no line, where on Fail the call in hand
# fails and the search or the write tells it, with its line and status.
# The error answered Fail is noted, for the search: the FreeDOS kernel
# answers a search failed so with "no more files", as if it had ended. Any
# answered Ignore is noted too, as a read or a write: DOS goes on as though
# the sector had been read or written, and what the program lists or
# writes after it may be cut short, lost or made up.
#
# DOS keeps the vector it found at load in the program segment prefix (12h)
# and puts it back when the program ends (function 4Ch); the handler calls
# the one kept there, and nothing restores it. The note is static: an
# interrupt handler is handed no context, and finds its byte through CS alone.
#undef i386  /* the compiler's macro, not the architecture's name */
        .code16
        .arch   i386
        .text
        .globl  dos_catch_critical_errors
        .globl  dos_take_failed_critical_error
        .globl  dos_take_ignored_critical_errors

        ANSWER_IGNORE = 0
        ANSWER_ABORT = 2
        ANSWER_FAIL = 3
        # Bit 0 of AH as DOS calls the handler: the error met a write.
        WRITING = 1
        # DOS's extended error of a critical error is its code (in DI) plus 19.
        FIRST_CRITICAL_ERROR = 19

# Called by DOS with AH, AL, DI and BP:SI describing the error; the answer in AL.
critical_error_handler:
        movb    %ah, %cs:asked_kind
        pushw   %di
        pushf
        lcall   *%cs:0x12
        popw    %di
        cmpb    $ANSWER_IGNORE, %al
        jne     3f
        # Bit 0 a read ignored, bit 1 a write.
        pushw   %ax
        movb    %cs:asked_kind, %al
        andb    $WRITING, %al
        incb    %al
        orb     %al, %cs:ignored_errors
        popw    %ax
        iret
3:      cmpb    $ANSWER_ABORT, %al
        jne     1f
        movb    $ANSWER_FAIL, %al
1:      cmpb    $ANSWER_FAIL, %al
        jne     2f
        # The code, plus 1 so that 0 stays "none".
        pushw   %ax
        movw    %di, %ax
        incb    %al
        movb    %al, %cs:failed_error
        popw    %ax
2:      iret

# void dos_catch_critical_errors(void): function 25h makes critical_error_handler that of interrupt 24h.
dos_catch_critical_errors:
        movw    $critical_error_handler, %dx
        movw    $0x2524, %ax
        int     $0x21
        retl

# std::uint16_t dos_take_failed_critical_error(void): the extended error of
# the last critical error answered Fail since the last call, or 0; the note
# is cleared.
dos_take_failed_critical_error:
        xorl    %eax, %eax
        xchgb   %al, failed_error
        testb   %al, %al
        jz      1f
        addb    $FIRST_CRITICAL_ERROR - 1, %al
1:      retl

# std::uint8_t dos_take_ignored_critical_errors(void): the critical errors
# answered Ignore since the last call, bit 0 for reads and bit 1 for
# writes, or 0; the note is cleared.
dos_take_ignored_critical_errors:
        xorl    %eax, %eax
        xchgb   %al, ignored_errors
        retl

        .bss
failed_error:
        .space  1
ignored_errors:
        .space  1
asked_kind:
        .space  1

        .section .note.GNU-stack, "", @progbits
