// Byte strings and C strings with their escapes.
b"" b"a" b"a\xff\0" b"\n\r\t\\\0\'\"" b"\x00\x7f\x80\xff" b"#" b"\"#"
b"two
lines" b"cont\
    inued" b"x"suffix
c"" c"a" c"\xff\u{e9}é" c"\n\r\t\\\'\"" c"\x01\x7f\x80" c"\u{1F600}😀"
c"two
lines" c"cont\
    inued" c"x"suffix
(b"a") [c"b"] {b""} b"a",c"b";
