// Integer literals: bases, separators, suffixes, and what follows them.
0 1 9 1_000 1__2 1_ 00 007 0_0 0_
0x1F 0xff 0xDEAD_beef 0x_1 0x1e3 0x1E_u8 0xffu8
0o17 0o_7 0o777_u16 0b1010 0b_1 0b1010_1010u8
1u8 2usize 3i128 4isize 1_u32 0u8 0_i16 1i 1foo 123abc 0x1fz
u8 1.5 x1 1x
-1 +1 !0 -0x1
(1) [2] {3} 1,2;3
