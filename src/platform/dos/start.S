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
