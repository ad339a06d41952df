// Quoted strings: every escape, line continuations, multi-line text, suffixes.
"" "abc" "a\"b" "a'b" "#" "\\" "\"#"
"\n\r\t\\\0\'\""
"\x00\x41\x7f\x7F"
"\u{0}\u{41}\u{e9}\u{1F600}\u{1_F6_00}\u{10FFFF}\u{00000a}"
"é€😀 東京 Δ"
"line one
line two
	tabbed line"
"continued \
    on the next line"
"continued \
   
    past a blank line"
"ends with a continuation\
"
"a\"suffix"suffix "b"_x "c"x1
("a") ["b"] {"c"} "a","b";
