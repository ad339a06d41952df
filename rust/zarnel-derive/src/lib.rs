//! The derive macro behind `zarnel`: depend on `zarnel` and use its
//! re-export, `zarnel::Error`, rather than this crate.
//!
//! This crate is only a bridge. It serialises the tokens rustc hands it into
//! the engine's wire format, keeping every token's span in a table here and
//! sending only its index; calls the engine (C++, compiled by the build
//! script); and rebuilds the answer with the spans the indices name, so the
//! generated code and any error point at the user's own tokens.
//!
//! The wire format: the magic `Z1`, then a flat pre-order walk of records,
//! integers as LEB128 (at most 5 bytes):
//!
//! | record  | bytes                                   |
//! |---------|-----------------------------------------|
//! | END     | `00` (closes the innermost group)       |
//! | GROUP   | `01` delimiter span (answer) / span open close (input) |
//! | IDENT   | `02` span len text                      |
//! | RAW     | `03` span len text-without-`r#`         |
//! | ALONE   | `04` char span                          |
//! | JOINT   | `05` char span                          |
//! | LITERAL | `06` span len text                      |
//! | INTEGER | `08` span value (answer only)           |
//! | TEXT    | `07` trees len text (answer only)       |
//! | RESOLVED | `09` span, then an IDENT or RAW record (answer only) |
//!
//! Delimiters: 0 parenthesis, 1 brace, 2 bracket, 3 none. Span 0 is the call
//! site; an input span's id with bit 31 set is that span resolving names at
//! the call site (`Span::resolved_at`): a compile error written at a user's
//! tokens names `::core::compile_error!` as this crate's edition has it,
//! where a 2015 crate's own `::core` would be `crate::core`. TEXT is a run
//! of whole trees at the call site written as source text:
//! `TokenStream::from_str` makes all of it in one call, with exactly the
//! spans, delimiters and spacing the trees would have had, so only the
//! tokens with a span of their own are made one by one. RESOLVED makes the
//! identifier after it resolve names where its span does
//! (`Span::resolved_at`): a local that reads a field finds the field's
//! binding even when a macro wrote the message and another the fields.
//!
//! Cargo builds proc-macro crates without optimisation unless the user asks
//! otherwise, so this code runs at opt-level 0 in nearly every build: every
//! function call, iterator adapter and `Result` is real work there. The hot
//! loops (the encoder below, the decoder in wire.rs) therefore use plain
//! slice indexing (a compare and a load, no call), macros or
//! `#[inline(always)]` instead of small helper functions, and as few calls
//! into `proc_macro` per token as its API allows. Calls that cross into rustc
//! (making a stream from trees or text, walking a stream) cost the most, so
//! the answer's fixed code arrives as text.

extern crate proc_macro;

mod wire;

use core::fmt::Write as _;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use wire::{ALONE, END, GROUP, IDENT, JOINT, LITERAL, RAW};

#[repr(C)]
#[derive(Clone, Copy)]
struct ZarnelBuffer {
    data: *const u8,
    len: usize,
    owner: *mut core::ffi::c_void,
}

extern "C" {
    fn zarnel_derive(input: *const u8, len: usize, options: u32) -> ZarnelBuffer;
    fn zarnel_free(buffer: ZarnelBuffer);
}

/// What this compiler offers the generated code, as the build script found
/// out (build/provide.rs): bit 1, `Error::provide` exists; bit 4,
/// `core::error::Error` does, and generated code names the trait there.
const OPTIONS: u32 = (if cfg!(zarnel_provide) { 1 } else { 0 }) | (if cfg!(zarnel_core_error) { 4 } else { 0 });

/// The option bit that asks for call-site runs as TEXT records.
const TEXT_RUNS: u32 = 2;

#[doc = include_str!("attributes.md")]
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    expand(input, OPTIONS | TEXT_RUNS)
}

/// The derive, with the answer in the form `options` asks for.
fn expand(input: TokenStream, options: u32) -> TokenStream {
    let mut table = SpanTable::new();
    let wire = encode(input, &mut table);
    if table.spans.len() > wire::AT_CALL_SITE as usize {
        return compile_error_at_call_site(
            "zarnel: the derive input has more than 2^31 tokens, which is not supported",
        );
    }
    let answer = Answer(unsafe { zarnel_derive(wire.as_ptr(), wire.len(), options) });
    let bytes: &[u8] = if answer.0.data.is_null() {
        &[]
    } else {
        // The engine owns these bytes until `Answer` is dropped.
        unsafe { core::slice::from_raw_parts(answer.0.data, answer.0.len) }
    };
    match decode(bytes, &table) {
        Ok(tokens) => tokens,
        // A panic would leave the user a cascade of unrelated errors; a
        // compile error names the problem and nothing else.
        Err(reason) => compile_error_at_call_site(&format!(
            "zarnel: malformed answer from the engine ({reason}); please report it"
        )),
    }
}

/// `::core::compile_error! { "message" }` at the derive.
fn compile_error_at_call_site(message: &str) -> TokenStream {
    let mut body = TokenStream::new();
    body.extend([TokenTree::Literal(Literal::string(message))]);
    let mut out: TokenStream = "::core::compile_error!".parse().unwrap_or_default();
    out.extend([TokenTree::Group(Group::new(Delimiter::Brace, body))]);
    out
}

/// Test hook: the answer for the item it is given, built with the call-site
/// runs as text and built tree by tree, each spelled out one tree a line
/// with its spans (their location and hygiene, as rustc prints them).
/// Expands to the two spellings as a pair of string literals.
#[cfg(feature = "answer-check")]
#[doc(hidden)]
#[proc_macro]
pub fn __answer_both_ways(input: TokenStream) -> TokenStream {
    let as_text = spell(expand(input.clone(), OPTIONS | TEXT_RUNS));
    let as_trees = spell(expand(input, OPTIONS));
    let mut pair = TokenStream::new();
    pair.extend([
        TokenTree::Literal(Literal::string(&as_text)),
        TokenTree::Punct(Punct::new(',', Spacing::Alone)),
        TokenTree::Literal(Literal::string(&as_trees)),
    ]);
    TokenStream::from(TokenTree::Group(Group::new(Delimiter::Parenthesis, pair)))
}

#[cfg(feature = "answer-check")]
fn spell(stream: TokenStream) -> String {
    fn walk(stream: TokenStream, depth: usize, out: &mut String) {
        for tree in stream {
            let indent = "  ".repeat(depth);
            match tree {
                TokenTree::Group(g) => {
                    let _ = writeln!(
                        out,
                        "{indent}group {:?} {:?} open {:?} close {:?}",
                        g.delimiter(),
                        g.span(),
                        g.span_open(),
                        g.span_close()
                    );
                    walk(g.stream(), depth + 1, out);
                }
                TokenTree::Ident(i) => {
                    let _ = writeln!(out, "{indent}ident {i} {:?}", i.span());
                }
                TokenTree::Punct(p) => {
                    let _ = writeln!(out, "{indent}punct {} {:?} {:?}", p.as_char(), p.spacing(), p.span());
                }
                TokenTree::Literal(l) => {
                    let _ = writeln!(out, "{indent}literal {l} {:?}", l.span());
                }
            }
        }
    }
    let mut out = String::new();
    walk(stream, 0, &mut out);
    out
}

/// Frees the engine's buffer however this function is left.
struct Answer(ZarnelBuffer);

impl Drop for Answer {
    fn drop(&mut self) {
        unsafe { zarnel_free(self.0) }
    }
}

/// The spans of the input, by id, and the input literals with their text,
/// which the answer may hand back to be reused unchanged.
struct SpanTable {
    spans: Vec<Span>,
    /// Span id, literal, and the range of its text in `literal_text`, in
    /// increasing id order.
    literals: Vec<(u32, Literal, usize, usize)>,
    /// The texts of all input literals, back to back: one buffer rather
    /// than a `String` per literal.
    literal_text: Vec<u8>,
    /// The input's `$crate` identifiers by span id: before Rust 1.64,
    /// `Ident::new` panics on that name, so an answer's `$crate` is a copy
    /// of the input's.
    crates: Vec<(u32, Ident)>,
}

impl SpanTable {
    fn new() -> Self {
        let mut spans = Vec::with_capacity(256);
        spans.push(Span::call_site());
        SpanTable { spans, literals: Vec::new(), literal_text: Vec::new(), crates: Vec::new() }
    }

    /// The input literal with this span id, if its text is `text`.
    fn literal(&self, id: u32, text: &[u8]) -> Option<&Literal> {
        let i = self.literals.binary_search_by_key(&id, |l| l.0).ok()?;
        let (_, literal, start, end) = &self.literals[i];
        (&self.literal_text[*start..*end] == text).then_some(literal)
    }
}

/// Appends a varint; span ids and text lengths are nearly always below
/// 0x80, one byte.
macro_rules! put_varint {
    ($out:expr, $v:expr) => {{
        let mut v: u32 = $v;
        while v >= 0x80 {
            $out.push((v as u8 & 0x7F) | 0x80);
            v >>= 7;
        }
        $out.push(v as u8);
    }};
}

/// Lets `Display` write straight into the wire buffer: no `String` per
/// identifier or literal.
struct Sink<'a>(&'a mut Vec<u8>);

impl core::fmt::Write for Sink<'_> {
    fn write_str(&mut self, s: &str) -> core::fmt::Result {
        self.0.extend_from_slice(s.as_bytes());
        Ok(())
    }
}

/// Writes `value`'s text as a length-prefixed text and returns where the
/// text starts. The length goes in front once the text is written: one
/// byte is reserved, and the text moves only in the rare case that its
/// length needs more.
fn put_display(out: &mut Vec<u8>, value: &dyn core::fmt::Display) -> usize {
    let at = out.len();
    out.push(0);
    let _ = write!(Sink(out), "{value}");
    let len = out.len() - at - 1;
    if len < 0x80 {
        out[at] = len as u8;
        at + 1
    } else {
        let mut prefix = Vec::with_capacity(5);
        put_varint!(prefix, len as u32);
        out.splice(at..at + 1, prefix.iter().copied());
        at + prefix.len()
    }
}

fn delimiter_byte(d: Delimiter) -> u8 {
    match d {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

/// The input as a wire buffer: a pre-order walk with an explicit stack of
/// iterators, so deep nesting cannot exhaust the compiler thread's stack.
fn encode(input: TokenStream, table: &mut SpanTable) -> Vec<u8> {
    let mut out = Vec::with_capacity(4096);
    out.extend_from_slice(b"Z1");
    let mut stack = Vec::with_capacity(16);
    stack.push(input.into_iter());
    while let Some(iter) = stack.last_mut() {
        let tree = match iter.next() {
            Some(tree) => tree,
            None => {
                stack.pop();
                if !stack.is_empty() {
                    out.push(END);
                }
                continue;
            }
        };
        let id = table.spans.len() as u32;
        match tree {
            TokenTree::Group(g) => {
                table.spans.push(g.span());
                table.spans.push(g.span_open());
                table.spans.push(g.span_close());
                out.push(GROUP);
                out.push(delimiter_byte(g.delimiter()));
                put_varint!(out, id);
                put_varint!(out, id + 1);
                put_varint!(out, id + 2);
                stack.push(g.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                table.spans.push(ident.span());
                let tag = out.len();
                out.push(IDENT);
                put_varint!(out, id);
                let text = put_display(&mut out, &ident);
                // A raw identifier prints as `r#name`; the wire carries
                // `name` under its own tag. Rare, so the bytes just move.
                if out.len() - text >= 2 && out[text] == b'r' && out[text + 1] == b'#' {
                    let bare = out[text + 2..].to_vec();
                    out.truncate(tag);
                    out.push(RAW);
                    put_varint!(out, id);
                    put_varint!(out, bare.len() as u32);
                    out.extend_from_slice(&bare);
                } else if &out[text..] == b"$crate" {
                    table.crates.push((id, ident));
                }
            }
            TokenTree::Punct(p) => {
                table.spans.push(p.span());
                out.push(if p.spacing() == Spacing::Joint { JOINT } else { ALONE });
                // Punct characters are ASCII by construction.
                out.push(p.as_char() as u8);
                put_varint!(out, id);
            }
            TokenTree::Literal(literal) => {
                table.spans.push(literal.span());
                out.push(LITERAL);
                put_varint!(out, id);
                let text = put_display(&mut out, &literal);
                let start = table.literal_text.len();
                table.literal_text.extend_from_slice(&out[text..]);
                table.literals.push((id, literal, start, table.literal_text.len()));
            }
        }
    }
    out
}

/// A stream being built: the group it will become (delimiter, span id) and
/// where its trees and pieces start on the decoder's stacks.
struct Level {
    delimiter: Delimiter,
    span: u32,
    trees: usize,
    pieces: usize,
}

/// The trees and the finished pieces of every open stream, innermost last.
/// A stream is its pieces in order, then the trees after the last piece; a
/// piece is a lexed TEXT run with the trees that followed it appended, or
/// the trees that came before the first run. Every step that hands trees or
/// text to rustc is one call.
struct Parts {
    trees: Vec<TokenTree>,
    pieces: Vec<TokenStream>,
}

impl Parts {
    /// Hands the trees waiting at `level` to rustc: appended to the level's
    /// last piece, or as its first.
    fn flush(&mut self, level: &Level) {
        if self.trees.len() == level.trees {
            return;
        }
        let waiting = self.trees.split_off(level.trees);
        if self.pieces.len() > level.pieces {
            if let Some(last) = self.pieces.last_mut() {
                last.extend(waiting);
            }
        } else {
            self.pieces.push(waiting.into_iter().collect());
        }
    }

    /// The whole stream of `level`, taken off the stacks.
    fn finish(&mut self, level: &Level) -> TokenStream {
        if self.pieces.len() == level.pieces {
            return self.trees.split_off(level.trees).into_iter().collect();
        }
        self.flush(level);
        let mut pieces = self.pieces.split_off(level.pieces);
        if pieces.len() == 1 {
            return pieces.pop().unwrap_or_default();
        }
        pieces.into_iter().collect()
    }
}

/// Makes the answer's tokens as the decoder (wire.rs) reads them. TEXT
/// runs go to rustc as text, one call each; every other tree is made here,
/// and a stream's trees go to rustc in one call.
struct Build<'a> {
    table: &'a SpanTable,
    /// `table.spans`: indexing a slice takes no call at opt-level 0.
    spans: &'a [Span],
    parts: Parts,
    /// The levels around the innermost open stream, `level`.
    open: Vec<Level>,
    level: Level,
    /// Text runs not yet handed to rustc: they belong to the innermost open
    /// stream, as any other record ends them.
    text: String,
    /// Input spans resolved at the call site, by id: each `resolved_at` is a
    /// round trip into rustc, made once per span.
    at_call_site: Vec<(u32, Span)>,
}

impl Build<'_> {
    /// The span an id names; the decoder has checked it.
    #[inline(always)]
    fn span(&mut self, id: u32) -> Span {
        if id & wire::AT_CALL_SITE == 0 {
            self.spans[id as usize]
        } else {
            self.resolved_at_call_site(id)
        }
    }

    /// Rare: a compile error's span, located at the input's token and
    /// resolving names at the call site.
    #[cold]
    fn resolved_at_call_site(&mut self, id: u32) -> Span {
        if let Some(&(_, span)) = self.at_call_site.iter().find(|m| m.0 == id) {
            return span;
        }
        let span = self.spans[(id & !wire::AT_CALL_SITE) as usize].resolved_at(Span::call_site());
        self.at_call_site.push((id, span));
        span
    }
}

impl wire::Sink for Build<'_> {
    type Ident = Ident;

    #[inline(always)]
    fn ident(&mut self, span: u32, text: &str) -> Ident {
        let ident = match self.table.crates.iter().find(|c| c.0 == span) {
            Some((_, ident)) if text == "$crate" => ident.clone(),
            _ => Ident::new(text, self.span(span)),
        };
        self.parts.trees.push(TokenTree::Ident(ident.clone()));
        ident
    }

    #[inline(always)]
    fn ident_again(&mut self, ident: &Ident) {
        self.parts.trees.push(TokenTree::Ident(ident.clone()));
    }

    #[inline(always)]
    fn raw_ident(&mut self, span: u32, text: &str) {
        let span = self.span(span);
        self.parts.trees.push(TokenTree::Ident(Ident::new_raw(text, span)));
    }

    #[inline(always)]
    fn resolved_ident(&mut self, span: u32, resolved: u32, text: &str, raw: bool) {
        let span = self.span(span).resolved_at(self.span(resolved));
        self.parts.trees.push(TokenTree::Ident(if raw { Ident::new_raw(text, span) } else { Ident::new(text, span) }));
    }

    #[inline(always)]
    fn punct(&mut self, ch: char, joint: bool, span: u32) {
        let mut punct = Punct::new(ch, if joint { Spacing::Joint } else { Spacing::Alone });
        // New tokens already carry the call site, span 0.
        if span != 0 {
            punct.set_span(self.span(span));
        }
        self.parts.trees.push(TokenTree::Punct(punct));
    }

    #[inline(always)]
    fn literal(&mut self, span: u32, text: &str) -> Result<(), String> {
        let literal = match self.table.literal(span, text.as_bytes()) {
            Some(original) => original.clone(),
            None => {
                let mut literal: Literal = text.parse().map_err(|_| format!("not a literal: {text}"))?;
                if span != 0 {
                    literal.set_span(self.span(span));
                }
                literal
            }
        };
        self.parts.trees.push(TokenTree::Literal(literal));
        Ok(())
    }

    #[inline(always)]
    fn integer(&mut self, span: u32, value: u32) {
        let mut literal = Literal::u32_unsuffixed(value);
        if span != 0 {
            literal.set_span(self.span(span));
        }
        self.parts.trees.push(TokenTree::Literal(literal));
    }

    #[inline(always)]
    fn text(&mut self, run: &str) {
        // Runs that follow each other (a template's, then the one a hole
        // wrote) go to rustc as one text.
        if !self.text.is_empty() {
            self.text.push(' ');
        }
        self.text.push_str(run);
    }

    #[inline(always)]
    fn end_text(&mut self) -> Result<(), String> {
        if !self.text.is_empty() {
            let run: TokenStream = match self.text.parse() {
                Ok(run) => run,
                Err(_) => return Err(format!("TEXT does not lex: {}", self.text)),
            };
            self.text.clear();
            self.parts.flush(&self.level);
            self.parts.pieces.push(run);
        }
        Ok(())
    }

    #[inline(always)]
    fn open(&mut self, delimiter: Delimiter, span: u32) {
        let inner = Level { delimiter, span, trees: self.parts.trees.len(), pieces: self.parts.pieces.len() };
        self.open.push(core::mem::replace(&mut self.level, inner));
    }

    #[inline(always)]
    fn close(&mut self) {
        // The decoder closes only groups it opened.
        if let Some(outer) = self.open.pop() {
            let inner = core::mem::replace(&mut self.level, outer);
            let mut group = Group::new(inner.delimiter, self.parts.finish(&inner));
            if inner.span != 0 {
                group.set_span(self.span(inner.span));
            }
            self.parts.trees.push(TokenTree::Group(group));
        }
    }
}

/// Rebuilds the answer: one pass over the bytes (wire.rs).
fn decode(bytes: &[u8], table: &SpanTable) -> Result<TokenStream, String> {
    let mut build = Build {
        table,
        spans: &table.spans,
        parts: Parts { trees: Vec::with_capacity(64), pieces: Vec::with_capacity(16) },
        open: Vec::with_capacity(16),
        level: Level { delimiter: Delimiter::None, span: 0, trees: 0, pieces: 0 },
        text: String::new(),
        at_call_site: Vec::new(),
    };
    wire::decode(bytes, table.spans.len(), &mut build)?;
    Ok(build.parts.finish(&build.level))
}
