//! Display messages: every placeholder form and format spec, checked
//! against what the same `format!` prints.

#![deny(warnings)]

use std::path::{Path, PathBuf};
use zarnel::Error;

// One struct per case, all with the same fields, so each case is a line:
// the attribute's arguments, then the expected text. The field names come
// from the invocation, like the message, so both share one hygiene context
// as they would in hand-written code.
macro_rules! named_cases {
    ($fields:tt $([$($attr:tt)*] => $expected:expr;)*) => {{
        let mut failures = Vec::<String>::new();
        $(one_case!(failures, $fields, [$($attr)*], $expected);)*
        assert!(failures.is_empty(), "{}", failures.join("\n"));
    }};
}

macro_rules! one_case {
    ($failures:ident, { $($field:ident: $ty:ty = $value:expr),* $(,)? }, [$($attr:tt)*], $expected:expr) => {{
        #[derive(Error, Debug)]
        #[error($($attr)*)]
        #[allow(dead_code)]
        struct Case {
            $($field: $ty),*
        }
        let got = Case { $($field: $value),* }.to_string();
        if got != $expected {
            $failures.push(format!("{}: got {:?}, expected {:?}", stringify!($($attr)*), got, $expected));
        }
    }};
}

#[test]
fn named_fields_with_every_spec() {
    named_cases! {
        {
            n: i32 = 42,
            x: f64 = 1.23456,
            s: String = "hi".into(),
            v: Vec<u8> = vec![1, 2],
            w: usize = 6,
            path: PathBuf = PathBuf::from("/tmp/a b"),
            r#type: u8 = 7,
        }
        ["plain text"] => "plain text";
        ["{n}"] => "42";
        ["{n} and {n} again"] => "42 and 42 again";
        ["{n:5}|"] => "   42|";
        ["{n:<5}|"] => "42   |";
        ["{n:^6}|"] => "  42  |";
        ["{n:*>5}"] => "***42";
        ["{n:+}"] => "+42";
        ["{n:05}"] => "00042";
        ["{n:x} {n:X} {n:#x} {n:#X}"] => "2a 2A 0x2a 0x2A";
        ["{n:o} {n:#o}"] => "52 0o52";
        ["{n:b} {n:#010b}"] => "101010 0b00101010";
        ["{x:.2}"] => "1.23";
        ["{x:8.3}|"] => "   1.235|";
        ["{x:e} {x:E}"] => "1.23456e0 1.23456E0";
        ["{x:+.1e}"] => "+1.2e0";
        ["{s:?}"] => "\"hi\"";
        ["{s:>4}|{s:<4}|"] => "  hi|hi  |";
        ["{v:?}"] => "[1, 2]";
        ["{v:#?}"] => "[\n    1,\n    2,\n]";
        ["{n:?} {x:?}"] => "42 1.23456";
        ["{{n}} {{{n}}}"] => "{n} {42}";
        ["{path}"] => "/tmp/a b";
        ["{path:?}"] => "\"/tmp/a b\"";
        ["{r#type}"] => "7";
        ["{s:>0$}|", .w] => "    hi|";
        ["{}", .n] => "42";
        ["{}-{}", .n + 1, .s.len()] => "43-2";
        ["{0} {0:?}", .s] => "hi \"hi\"";
        ["{total}", total = .n * 2] => "84";
        ["{n} {extra:.1}", extra = .x * 10.0] => "42 12.3";
        ["{s:>width$}|", width = .w] => "    hi|";
        ["{:>1$}|", .s, .w] => "    hi|";
        ["{n:>w$}|"] => "    42|";
        ["{}", .path.display()] => "/tmp/a b";
        ["{}", .v.iter().map(|b| b.to_string()).collect::<Vec<_>>().join("+")] => "1+2";
        ["{}", if *.n > 0 { "positive" } else { "negative" }] => "positive";
        ["{n}", n = 5] => "5";
    }
}

#[test]
fn tuple_fields_by_position() {
    #[derive(Error, Debug)]
    #[error("{0} {1:?} {0:>4} {2:#x}")]
    struct Positions(i32, String, u8);
    assert_eq!(Positions(1, "a".into(), 255).to_string(), "1 \"a\"    1 0xff");

    #[derive(Error, Debug)]
    #[error("{} of {}", .0 + 1, .1)]
    struct Shorthand(usize, usize);
    assert_eq!(Shorthand(0, 3).to_string(), "1 of 3");

    #[derive(Error, Debug)]
    #[error("{1}{0}")]
    struct Reversed(char, char);
    assert_eq!(Reversed('b', 'a').to_string(), "ab");
}

/// A width or precision `N$` reads field N, as `{N}` does; past the
/// fields it is the write macro's positional argument N.
#[test]
fn counts_by_position_read_fields() {
    #[derive(Error, Debug)]
    #[error("{0:>1$}|{0:.2$}|{:>1$}|{0:01$}|{0:<2$.1$}|{0:$>1$}|{0:>w$}|{:>3$}|{}", .0.len(), 7, "z", 6, w = .2)]
    struct Counts(String, usize, usize);
    assert_eq!(Counts("abc".into(), 5, 1).to_string(), "  abc|a|    3|abc  |abc|$$abc|abc|     7|z");

    #[derive(Error, Debug)]
    enum Padded {
        #[error("{0:x>1$}|{1:02$}")]
        Left(u8, usize, usize),
    }
    assert_eq!(Padded::Left(7, 3, 4).to_string(), "xx7|0003");
}

#[test]
fn units_enums_and_enum_level_messages() {
    #[derive(Error, Debug)]
    #[error("unit error")]
    struct Unit;
    assert_eq!(Unit.to_string(), "unit error");

    #[derive(Error, Debug)]
    enum Kind {
        #[error("unit variant")]
        A,
        #[error("tuple {0}/{1}")]
        B(u8, u8),
        #[error("named {x:?}")]
        C { x: Option<u8> },
    }
    assert_eq!(Kind::A.to_string(), "unit variant");
    assert_eq!(Kind::B(1, 2).to_string(), "tuple 1/2");
    assert_eq!(Kind::C { x: None }.to_string(), "named None");

    #[derive(Error, Debug)]
    #[error("fallback for {self:?}")]
    enum Fallback {
        First,
        #[error("own message {0}")]
        Second(u8),
        Third {
            code: u8,
        },
    }
    assert_eq!(Fallback::First.to_string(), "fallback for First");
    assert_eq!(Fallback::Second(4).to_string(), "own message 4");
    assert_eq!(Fallback::Third { code: 1 }.to_string(), "fallback for Third { code: 1 }");
}

#[test]
fn paths_display_through_display_method() {
    #[derive(Error, Debug)]
    #[error("{0} and {1}")]
    struct Paths<'a>(PathBuf, &'a Path);
    let owned = PathBuf::from("a/b");
    assert_eq!(Paths(owned.clone(), Path::new("c")).to_string(), "a/b and c");
}

#[test]
fn messages_with_unicode_and_escapes() {
    #[derive(Error, Debug)]
    #[error("caf\u{e9} \"{name}\"\t→ {name:?}\n\\")]
    struct Text {
        name: &'static str,
    }
    assert_eq!(Text { name: "ü" }.to_string(), "café \"ü\"\t→ \"ü\"\n\\");

    #[derive(Error, Debug)]
    #[error(r#"raw "{0}""#)]
    struct Raw(u8);
    assert_eq!(Raw(1).to_string(), "raw \"1\"");
}

// A message handed through a `$msg:literal` fragment reaches the derive
// wrapped in an invisible group.
macro_rules! error_with_message {
    ($name:ident, $msg:literal) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        struct $name(u8);
    };
}

error_with_message!(FromFragment, "fragment {0}");

#[test]
fn message_from_a_literal_fragment() {
    assert_eq!(FromFragment(3).to_string(), "fragment 3");
}

#[derive(Error, Debug)]
#[error("{größe} of {ärger:?}")]
struct UnicodeNames {
    größe: u8,
    ärger: &'static str,
}

#[test]
fn unicode_field_names() {
    let e = UnicodeNames { größe: 9, ärger: "x" };
    assert_eq!(e.to_string(), "9 of \"x\"");
}

// An expression handed through a `$e:expr` fragment is one operand, as it
// is where macro_rules writes it: `$e * 2` with `1 + 2` is 6. Without
// parentheses of its own the compiler would read the invisible group as
// `1 + 2 * 2`.
macro_rules! error_with_expression {
    ($name:ident, $e:expr, $neg:expr) => {
        #[derive(Error, Debug)]
        #[error("{} {} {} {} {n} {}", $e * 2, -$e, $e, $neg.abs(), .0 - $e, n = $e)]
        struct $name(i32);
    };
}

error_with_expression!(FromExpression, 1 + 2, -4i32);

#[test]
fn expression_fragments_keep_their_precedence() {
    assert_eq!(FromExpression(10).to_string(), "6 -3 3 4 3 7");
}

// Text-direction controls, written as escapes, stay escapes when the
// shorthand rewrites the string: the compiler refuses them raw in a literal.
#[derive(Error, Debug)]
#[error("a\u{202e}b {0} \u{2066}c\u{2069} \u{300}\u{a0}")]
struct Directions(u8);

#[test]
fn rewritten_strings_keep_their_escapes() {
    assert_eq!(Directions(1).to_string(), "a\u{202e}b 1 \u{2066}c\u{2069} \u{300}\u{a0}");
}
