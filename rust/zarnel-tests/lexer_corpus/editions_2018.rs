// Before 2021 a word or a lifetime may touch `#` or a quote, `c"..."` is a
// word and a string, and `'r#a` a lifetime, `#` and a word; the words 2018
// made keywords are identifiers to a macro all the same.
impl#generics x#y k#z foo#[attr]
'a#b 'r#a 'r#a# 'static#x
c"s" cr"t" cr#"u"# rb"v" z"w" z'c' z'l b'x' br"y" r"z" r#"w"#
async await dyn try gen r#async r#dyn r#gen
