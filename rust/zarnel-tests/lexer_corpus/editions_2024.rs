// What 2024 still lexes around the `#"` and `##` it reserves: raw strings
// and lifetimes, lone `#`s, attributes, and `gen` as a word to a macro.
r##"a"## br#"b"# cr#"c"# # # #[x] #![y] 'r#a 'r#a# gen r#gen c"d"
