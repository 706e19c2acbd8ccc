// Entry of a .COM program: DOS jumps here with CS = DS = ES = SS = the PSP
// segment and SP near the top of the segment.
//
// The compiled code addresses the stack through ESP, whose upper half DOS
// leaves undefined, and it expects its zero-initialised data to be zero,
// which DOS does not do for memory past the file image.
    .code16gcc
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movzwl  %sp, %esp
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb
    call    dos_start
    // dos_start ends the process through DOS and never comes back.
0:  hlt
    jmp     0b

// DOS's own critical-error handler asks "Abort, Retry, Fail?" on the console
// and waits for an answer, and its Ctrl-C handler ends the program where it
// stands: either would hang an unattended run or end it with DTR and RTS
// still raised.  The program answers both itself; DOS puts the vectors back
// from the program segment prefix when the program ends.
    .globl dos_critical_error_handler
dos_critical_error_handler:
    movb    $3, %al         // fail the call: it returns with carry set
    iretw

    .globl dos_break_handler
dos_break_handler:
    iretw                   // Ctrl-C is ignored; the interrupted call goes on
