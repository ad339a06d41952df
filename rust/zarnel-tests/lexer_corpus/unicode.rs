// Identifiers beyond ASCII, and whitespace beyond ASCII between tokens.
naïve 東京 Δx ℮ _é µ ſ ǅ ŉ ａｂｃ ℘ x١ x٣٤
éclair über ßtraße Ωmega
a bc‎d‏e f	ghi
"é" 'é' r"é" b"e" 'é
// Identifiers the compiler normalises (NFC): decomposed letters, singletons.
é café 'é r#é K Ωmega Å ḍ̇
q̣̇ ḍ̇ ḍ̇ 각 가 ǟ Ἄ
// Suffixes beyond ASCII, which stay as written.
1é 1x́ "a"é "a"x́ 'c'x́ r"r"K
