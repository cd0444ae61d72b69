@ Fixed-address shell of the Reed-Solomon errors-and-erasures routine (ARMv4, ARM state).
@ The codec patches the erasure-limit branch and stops the run at the final return, so these
@ instructions sit at fixed addresses; the arithmetic lives in the helpers (rs_routine.cpp).

    .syntax unified
    .arm

@ RsState layout shared with rs_routine.cpp
    .equ STATE_SIZE, 112

    .section .wr_routine, "ax", %progbits
    .global RsDecodeEntry
    .type RsDecodeEntry, %function
@ r0 antilog table, r1 log table, r2 codeword (log form, position j = x^j), r3 n;
@ [r13] t, [r13+4] root power table, [r13+8] erasure flags. Result in r0.
RsDecodeEntry:                              @ 0x03002F7C
    mov     r12, sp
    stmdb   sp!, {r4-r11, lr}
    ldmia   r12, {r4-r6}                    @ t, root power table, erasure flags
    sub     sp, sp, #STATE_SIZE
    mov     r7, sp
    stmia   r7, {r0-r6}
    mov     r0, r7
    bl      RsSyndromes                     @ non-zero when any syndrome is non-zero
    cmp     r0, #0
    beq     return_result                   @ a valid codeword: result 0, nothing changed
    mov     r0, r7
    bl      RsCountErasures
    mov     r1, r4, lsl #1                  @ 2t
    b       erasure_limit

    .org    0x03003140 - 0x03002F7C
erasure_limit:
    cmp     r0, r1
    bge     fail_exit                       @ 0x03003144: too many erasures
    mov     r0, r7
    bl      RsCorrect
    b       return_result

    .org    0x03003208 - 0x03002F7C
fail_exit:
    mvn     r0, #0
    b       return_result

    .org    0x03003388 - 0x03002F7C
return_result:
    add     sp, sp, #STATE_SIZE
    ldmia   sp!, {r4-r11, pc}               @ 0x0300338C: the final return
    .size RsDecodeEntry, . - RsDecodeEntry

    .section .wr_stackargs, "a", %progbits
    .word   8                               @ t
    .word   WorkRamRootPowerTable           @ root powers for n = 64, 16 roots
    .word   0x03000CC4                      @ erasure flags

    .section .wr_header, "a", %progbits
    .ascii  "Kelvane Reed-Solomon work memory, errors-and-erasures routine, ARMv4\0"
    .balign 4
