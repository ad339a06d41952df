//! The bridge hands rustc the answer's call-site runs as text and makes
//! only the other tokens one by one. Built that way or entirely tree by
//! tree, an answer must be the same trees with the same spacing and the
//! same spans, down to their location and hygiene: each case below is
//! expanded both ways and the two spellings compared.

use zarnel_derive::__answer_both_ways as both_ways;

/// The two spellings agree, and the answer holds at least `spans` distinct
/// spans (so that the comparison compared the user's spans too).
fn same(case: &str, spans_at_least: usize, (as_text, as_trees): (&str, &str)) {
    assert_eq!(as_text, as_trees, "{case}: the answer differs when built from text");
    // Spans print as `#CONTEXT bytes(START..END)`.
    let mut spans: Vec<&str> = as_text
        .lines()
        .flat_map(|line| line.split(" #").skip(1))
        .map(|span| span.split(')').next().unwrap_or(span))
        .collect();
    spans.sort_unstable();
    spans.dedup();
    assert!(spans.len() >= spans_at_least, "{case}: too few distinct spans to compare:\n{as_text}");
}

/// Fragments matched by `macro_rules!` reach the derive as invisible
/// groups, which never travel as text.
macro_rules! through_fragments {
    ($ty:ty, $arg:expr) => {
        both_ways! {
            #[error("{0} {}", $arg)]
            pub struct Fragments(#[source] $ty, u8);
        }
    };
}

#[test]
fn answers_built_from_text_runs_equal_answers_built_tree_by_tree() {
    same(
        "generic struct",
        5,
        both_ways! {
            /// Docs on the type.
            #[error("read {path} ({len} bytes): {source}", len = .buf.len())]
            pub struct Read<'a, 'b: 'a, T: Clone + 'a, const N: usize>
            where
                T: Into<String>,
            {
                path: &'a str,
                buf: [T; N],
                /// Docs on a field.
                #[source]
                source: std::io::Error,
                other: &'b (),
            }
        },
    );
    same(
        "enum of every variant shape",
        5,
        both_ways! {
            pub enum Mixed<E: std::fmt::Debug> {
                #[error("io {0}")]
                Io(#[from] std::io::Error),
                #[error(transparent)]
                Other(Box<dyn std::error::Error + Send + Sync>),
                /// A variant with docs.
                #[error("source {source} at {backtrace:?}")]
                Src { #[source] source: std::fmt::Error, backtrace: std::backtrace::Backtrace },
                #[error("generic {0:?} {1:#x}")]
                Gen(E, u8),
                #[error("unit")]
                Unit,
            }
        },
    );
    same(
        "raw identifiers",
        5,
        both_ways! {
            #[error("{r#type} {r#fn}")]
            pub struct r#Raw { r#type: u8, r#fn: String, #[from] r#try: std::fmt::Error }
        },
    );
    same(
        "literals of every kind in format arguments",
        5,
        both_ways! {
            #[error(r#"raw "{}" {} {} {} {:?} {:?} {}"#, -1, 1u8, 2.5f32, -0x7f_i64, b"bytes", 'c', "\u{2603}")]
            pub struct Literals;
        },
    );
    same("invisible groups", 5, through_fragments!(std::io::Error, 3 + 4));
    same(
        "a broken rule: the compile error and the placeholder impls",
        5,
        both_ways! {
            #[error("one")]
            #[error("two")]
            pub struct Twice<T>(T) where T: Copy;
        },
    );
    same(
        "a refused union",
        5,
        both_ways! {
            #[error("a union")]
            pub union Bits { int: u32, float: f32 }
        },
    );
    same(
        "not a declaration at all",
        1,
        both_ways! {
            pub struct Unfinished<T: Clone> { a: T, b }
        },
    );
}
