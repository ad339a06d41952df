//! `dump!{ ... }` expands to a string literal that spells out, one line per
//! token, exactly the tokens the compiler handed the macro. The lexer tests
//! compare it with `zarnel-expand --tokens` over the same text.
//!
//! The dump, shared with `zarnel-expand --tokens`:
//!
//! ```text
//! Ident NAME           an identifier as `Ident::to_string` spells it,
//!                      so a raw one keeps its `r#`
//! Punct C SPACING      the punct's character, then `Joint` or `Alone`
//! Literal TEXT         `Literal::to_string`: the literal as written,
//!                      suffix included
//! Open D ... Close D   a group: D is `(`/`)`, `[`/`]`, `{`/`}`, or `None`
//!                      for an invisible group; its trees come in between
//! ```
//!
//! Trees are listed in pre-order, every line ends with a line feed, and
//! nothing else is written: no indentation, no trailing spaces. A literal
//! whose text holds line feeds (a string over several lines, a block doc
//! comment) takes one line per line of its text: the first after
//! `Literal `, each further one after `| `. No other line starts with `|`,
//! so the dump reads back into exactly one token sequence.
//!
//! This file is also compiled on its own, with no dependencies, by the
//! lexer corpus test: it must stay a single self-contained file.

extern crate proc_macro;

use proc_macro::{Delimiter, Literal, Spacing, TokenStream, TokenTree};

/// The tokens of its input, one line each; see the crate documentation.
#[proc_macro]
pub fn dump(input: TokenStream) -> TokenStream {
    let mut out = String::new();
    dump_stream(input, &mut out);
    TokenStream::from(TokenTree::Literal(Literal::string(&out)))
}

fn dump_stream(stream: TokenStream, out: &mut String) {
    for tree in stream {
        match tree {
            TokenTree::Ident(ident) => {
                out.push_str("Ident ");
                out.push_str(&ident.to_string());
                out.push('\n');
            }
            TokenTree::Punct(punct) => {
                out.push_str("Punct ");
                out.push(punct.as_char());
                out.push_str(match punct.spacing() {
                    Spacing::Joint => " Joint\n",
                    Spacing::Alone => " Alone\n",
                });
            }
            TokenTree::Literal(literal) => {
                out.push_str("Literal ");
                out.push_str(&literal.to_string().replace('\n', "\n| "));
                out.push('\n');
            }
            TokenTree::Group(group) => {
                let (open, close) = match group.delimiter() {
                    Delimiter::Parenthesis => ("(", ")"),
                    Delimiter::Bracket => ("[", "]"),
                    Delimiter::Brace => ("{", "}"),
                    Delimiter::None => ("None", "None"),
                };
                out.push_str("Open ");
                out.push_str(open);
                out.push('\n');
                dump_stream(group.stream(), out);
                out.push_str("Close ");
                out.push_str(close);
                out.push('\n');
            }
        }
    }
}
