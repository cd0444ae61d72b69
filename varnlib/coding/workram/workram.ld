/* Places the Reed-Solomon routine and its tables at the fixed addresses of the 32 KiB work memory
   (0x03000000..0x03007FFF) that the block codec writes into and runs. */
ENTRY(RsDecodeEntry)

SECTIONS
{
  . = 0x03000000;
  .wr_header : { KEEP(*(.wr_header)) }

  /* alpha^(i mod 255) for i = 0..511, so that a sum of two logs needs no reduction */
  . = 0x03000400;
  .wr_exp : { KEEP(*(.wr_exp)) }

  . = 0x03000A6C;
  .wr_antilog : { KEEP(*(.wr_antilog)) }
  . = 0x03000B6C;
  .wr_log : { KEEP(*(.wr_log)) }

  /* 0x03000C6C codeword (log form), 0x03000CC4 erasure flags, 0x03000D1C rebuilt root powers:
     written by the codec, zero in the image */

  . = 0x03000E9C;
  .wr_rootpow : { KEEP(*(.wr_rootpow)) }

  . = 0x030012A0;
  .text : { *(.text .text.*) *(.rodata .rodata.*) }
  ASSERT(. <= 0x03002F7C, "helper code runs into the routine at 0x03002F7C")
  .data : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
  ASSERT(SIZEOF(.data) == 0, "the routine keeps no static data: its scratch is on the stack")

  . = 0x03002F7C;
  .wr_routine : { KEEP(*(.wr_routine)) }
  ASSERT(. == 0x03003390, "the routine's fixed addresses moved")

  /* t, root power table address and erasure flag address, read at r13 on entry; the stack
     grows down from here */
  . = 0x03007B98;
  .wr_stackargs : { KEEP(*(.wr_stackargs)) }
  ASSERT(. == 0x03007BA4, "stack arguments are three words")

  . = 0x03007FFC;
  .wr_end : { LONG(0) }

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
