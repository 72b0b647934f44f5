# Critical errors on MS-DOS (a drive not ready, a disk taken out, a
# write-protected disk): the program's own handler of interrupt 24h. It
# asks the handler that DOS had when the program was loaded (the shell's,
# which asks the user "Abort, Ignore, Retry, Fail?"), and gives DOS that
# answer, except that Abort becomes Fail: on Abort DOS would end the program
# where it stands, with status 0 and no line, where on Fail the call in hand
# fails and the search or the write tells it, with its line and status.
#
# DOS keeps the vector it found at load in the program segment prefix (12h)
# and puts it back when the program ends (function 4Ch); the handler calls
# the one kept there, so it needs no data of its own and nothing restores it.
#undef i386  /* the compiler's macro, not the architecture's name */
        .code16
        .arch   i386
        .text
        .globl  dos_catch_critical_errors

        ANSWER_ABORT = 2
        ANSWER_FAIL = 3

# Called by DOS with AH, AL, DI and BP:SI describing the error; the answer in AL.
critical_error_handler:
        pushf
        lcall   *%cs:0x12
        cmpb    $ANSWER_ABORT, %al
        jne     1f
        movb    $ANSWER_FAIL, %al
1:      iret

# void dos_catch_critical_errors(void): function 25h makes critical_error_handler that of interrupt 24h.
dos_catch_critical_errors:
        movw    $critical_error_handler, %dx
        movw    $0x2524, %ax
        int     $0x21
        retl

        .section .note.GNU-stack, "", @progbits
