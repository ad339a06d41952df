# [error (1)] pub union Refused < 'a , T : Copy = u8 > where T : Send , {a : & 'a T ,}
