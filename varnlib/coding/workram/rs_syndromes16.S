@ Syndromes for 16 roots, the hot loop of every run: S_k = sum over j of c_j * alpha^((120+k) j).
@ Coefficients are in log form, so each term is one root-power byte plus one antilog look-up;
@ the sixteen syndromes stay packed four to a register and each term is XORed into its lane.

    .syntax unified
    .arm
    .text
    .global RsSyndromes16
    .type RsSyndromes16, %function
@ r0 codeword (log form, 0xFF = zero), r1 n, r2 root power table (row k at n*k), r3 out: 4 words
RsSyndromes16:
    push    {r4-r11, lr}
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    ldr     r8, =WorkRamExpTable
    movs    r9, r1
    beq     done
next_position:
    ldrb    r10, [r0], #1                   @ log c_j
    cmp     r10, #255
    beq     zero_coefficient                @ a zero coefficient adds nothing
    add     r10, r8, r10                    @ alpha^(log c_j + .)
    mov     lr, r2

    .irp    lane, 0, 8, 16, 24
    ldrb    r11, [lr], r1
    ldrb    r12, [r10, r11]
    eor     r4, r4, r12, lsl #\lane
    .endr
    .irp    lane, 0, 8, 16, 24
    ldrb    r11, [lr], r1
    ldrb    r12, [r10, r11]
    eor     r5, r5, r12, lsl #\lane
    .endr
    .irp    lane, 0, 8, 16, 24
    ldrb    r11, [lr], r1
    ldrb    r12, [r10, r11]
    eor     r6, r6, r12, lsl #\lane
    .endr
    .irp    lane, 0, 8, 16, 24
    ldrb    r11, [lr], r1
    ldrb    r12, [r10, r11]
    eor     r7, r7, r12, lsl #\lane
    .endr

zero_coefficient:
    add     r2, r2, #1
    subs    r9, r9, #1
    bne     next_position
done:
    stmia   r3, {r4-r7}
    pop     {r4-r11, pc}
    .ltorg
    .size RsSyndromes16, . - RsSyndromes16
