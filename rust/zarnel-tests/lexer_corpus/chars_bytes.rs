// Character and byte literals with every escape, and suffixes on them.
'a' 'Z' '0' ' ' '/' '"' '#' '€' 'é' '😀' '東'
'\n' '\r' '\t' '\\' '\0' '\'' '\"'
'\x00' '\x41' '\x7f' '\x7F'
'\u{0}' '\u{41}' '\u{e9}' '\u{1F600}' '\u{1_F6_00}' '\u{10FFFF}' '\u{00000a}'
b'a' b' ' b'"' b'\'' b'\\' b'\n' b'\r' b'\t' b'\0' b'\x00' b'\x7f' b'\x80' b'\xff' b'\xFF'
'a'suffix b'a'_x '\n'q
('a') ['b'] {b'c'} 'a','b';
