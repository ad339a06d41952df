// Raw strings with and without hashes, including quotes and hashes inside.
r"" r"a\b" r"\n stays" r#""# r#"a"b"# r##"a"#b"## r###"a"##b"### r#"""#
r#"a"## x
r"raw over
two lines" r#"and "quoted"
lines"#
r"é€😀" r"x"suffix r#"y"#_z
br"" br"x\" br#"y"z"# br##"a"#b"## br"ab"q
cr"" cr"b" cr#"c"# cr##"d"#e"## cr"é"
(r"a") [br"b"] {cr"c"} r"a",r#"b"#;
