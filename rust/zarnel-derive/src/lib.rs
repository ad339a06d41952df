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
//!
//! Delimiters: 0 parenthesis, 1 brace, 2 bracket, 3 none. Span 0 is the call
//! site.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

#[repr(C)]
#[derive(Clone, Copy)]
struct ZarnelBuffer {
    data: *const u8,
    len: usize,
    owner: *mut core::ffi::c_void,
}

extern "C" {
    fn zarnel_derive_error(input: *const u8, len: usize) -> ZarnelBuffer;
    fn zarnel_free(buffer: ZarnelBuffer);
}

/// Derives `std::error::Error` and `Display` (and `From` for `#[from]`
/// fields). See the `zarnel` crate for the attribute language.
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut table = SpanTable::new();
    let wire = encode(input, &mut table);
    let answer = Answer(unsafe { zarnel_derive_error(wire.as_ptr(), wire.len()) });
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
        Err(reason) => {
            let message = format!("zarnel: malformed answer from the engine ({reason}); please report it");
            let mut body = TokenStream::new();
            body.extend([TokenTree::Literal(Literal::string(&message))]);
            let path: TokenStream = "::core::compile_error!".parse().unwrap_or_default();
            let mut out = path;
            out.extend([TokenTree::Group(Group::new(Delimiter::Brace, body))]);
            out
        }
    }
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
    /// Span ids and texts of input literals, in increasing id order.
    literals: Vec<(u32, Literal, String)>,
}

impl SpanTable {
    fn new() -> Self {
        SpanTable { spans: vec![Span::call_site()], literals: Vec::new() }
    }

    fn add(&mut self, span: Span) -> u32 {
        let id = self.spans.len() as u32;
        self.spans.push(span);
        id
    }

    fn literal(&self, id: u32, text: &str) -> Option<&Literal> {
        let i = self.literals.binary_search_by_key(&id, |l| l.0).ok()?;
        let (_, literal, original) = &self.literals[i];
        (original == text).then_some(literal)
    }
}

const END: u8 = 0x00;
const GROUP: u8 = 0x01;
const IDENT: u8 = 0x02;
const RAW: u8 = 0x03;
const ALONE: u8 = 0x04;
const JOINT: u8 = 0x05;
const LITERAL: u8 = 0x06;
const INTEGER: u8 = 0x08;

fn put_varint(out: &mut Vec<u8>, mut v: u32) {
    while v >= 0x80 {
        out.push((v as u8 & 0x7F) | 0x80);
        v >>= 7;
    }
    out.push(v as u8);
}

fn put_text(out: &mut Vec<u8>, text: &str) {
    put_varint(out, text.len() as u32);
    out.extend_from_slice(text.as_bytes());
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
    let mut stack = vec![input.into_iter()];
    while let Some(iter) = stack.last_mut() {
        let Some(tree) = iter.next() else {
            stack.pop();
            if !stack.is_empty() {
                out.push(END);
            }
            continue;
        };
        match tree {
            TokenTree::Group(g) => {
                out.push(GROUP);
                out.push(delimiter_byte(g.delimiter()));
                put_varint(&mut out, table.add(g.span()));
                put_varint(&mut out, table.add(g.span_open()));
                put_varint(&mut out, table.add(g.span_close()));
                stack.push(g.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                let id = table.add(ident.span());
                let text = ident.to_string();
                match text.strip_prefix("r#") {
                    Some(bare) => {
                        out.push(RAW);
                        put_varint(&mut out, id);
                        put_text(&mut out, bare);
                    }
                    None => {
                        out.push(IDENT);
                        put_varint(&mut out, id);
                        put_text(&mut out, &text);
                    }
                }
            }
            TokenTree::Punct(p) => {
                out.push(if p.spacing() == Spacing::Joint { JOINT } else { ALONE });
                // Punct characters are ASCII by construction.
                out.push(p.as_char() as u8);
                put_varint(&mut out, table.add(p.span()));
            }
            TokenTree::Literal(literal) => {
                let id = table.add(literal.span());
                let text = literal.to_string();
                out.push(LITERAL);
                put_varint(&mut out, id);
                put_text(&mut out, &text);
                table.literals.push((id, literal, text));
            }
        }
    }
    out
}

/// Reads the answer. Proc-macro crates are built without optimisation by
/// default, so this avoids per-byte `Result`s: a read past the end or a
/// malformed value yields 0 or "" and records the fault, which `decode`
/// reports once the record is read.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
    fault: Option<&'static str>,
}

impl<'a> Reader<'a> {
    fn byte(&mut self) -> u8 {
        match self.bytes.get(self.pos) {
            Some(&b) => {
                self.pos += 1;
                b
            }
            None => {
                self.fault = Some("truncated record");
                0
            }
        }
    }

    fn varint(&mut self) -> u32 {
        let first = self.byte();
        if first < 0x80 {
            return u32::from(first);
        }
        let mut value = u32::from(first & 0x7F);
        for i in 1..5 {
            let b = self.byte();
            if i == 4 && b > 0x0F {
                self.fault = Some("over-long varint");
                return 0;
            }
            value |= u32::from(b & 0x7F) << (7 * i);
            if b < 0x80 {
                return value;
            }
        }
        self.fault = Some("over-long varint");
        0
    }

    fn text(&mut self) -> &'a str {
        let len = self.varint() as usize;
        let start = self.pos;
        if len > self.bytes.len() - start {
            self.fault = Some("truncated text");
            return "";
        }
        self.pos += len;
        match core::str::from_utf8(&self.bytes[start..self.pos]) {
            Ok(text) => text,
            Err(_) => {
                self.fault = Some("invalid UTF-8");
                ""
            }
        }
    }
}

fn delimiter_of(b: u8) -> Result<Delimiter, String> {
    Ok(match b {
        0 => Delimiter::Parenthesis,
        1 => Delimiter::Brace,
        2 => Delimiter::Bracket,
        3 => Delimiter::None,
        _ => return Err(format!("bad delimiter {b}")),
    })
}

/// Rebuilds the answer. Each stream is collected into a vector and handed
/// to rustc in one piece, so the calls into the compiler stay one per
/// stream rather than one per token.
fn decode(bytes: &[u8], table: &SpanTable) -> Result<TokenStream, String> {
    if bytes.len() < 2 || &bytes[..2] != b"Z1" {
        return Err("bad magic".into());
    }
    let mut r = Reader { bytes, pos: 2, fault: None };
    struct Open {
        delimiter: Delimiter,
        span: Span,
        trees: Vec<TokenTree>,
    }
    let spans = &table.spans[..];
    let span_of = |id: u32, fault: &mut Option<&'static str>| match spans.get(id as usize) {
        Some(&span) => span,
        None => {
            *fault = Some("unknown span id");
            Span::call_site()
        }
    };
    let mut stack: Vec<Open> = Vec::new();
    let mut trees: Vec<TokenTree> = Vec::new(); // of the innermost open group
    while r.pos < bytes.len() {
        let tag = r.byte();
        let tree = match tag {
            END => {
                let Some(open) = stack.pop() else { return Err("END without an open group".into()) };
                let inner = core::mem::replace(&mut trees, open.trees);
                let mut group = Group::new(open.delimiter, inner.into_iter().collect());
                group.set_span(open.span);
                TokenTree::Group(group)
            }
            GROUP => {
                let delimiter = delimiter_of(r.byte())?;
                let span = span_of(r.varint(), &mut r.fault);
                let outer = core::mem::take(&mut trees);
                stack.push(Open { delimiter, span, trees: outer });
                continue;
            }
            IDENT | RAW => {
                let span = span_of(r.varint(), &mut r.fault);
                let text = r.text();
                if text.is_empty() {
                    r.fault.get_or_insert("empty identifier");
                }
                if r.fault.is_some() {
                    break;
                }
                TokenTree::Ident(if tag == RAW { Ident::new_raw(text, span) } else { Ident::new(text, span) })
            }
            ALONE | JOINT => {
                let ch = r.byte();
                let span = span_of(r.varint(), &mut r.fault);
                if r.fault.is_some() {
                    break;
                }
                // Punct::new itself rejects anything but operator characters.
                let mut punct = Punct::new(ch as char, if tag == JOINT { Spacing::Joint } else { Spacing::Alone });
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            LITERAL => {
                let id = r.varint();
                let span = span_of(id, &mut r.fault);
                let text = r.text();
                if r.fault.is_some() {
                    break;
                }
                TokenTree::Literal(match table.literal(id, text) {
                    Some(original) => original.clone(),
                    None => {
                        let mut literal: Literal = text.parse().map_err(|_| format!("not a literal: {text}"))?;
                        literal.set_span(span);
                        literal
                    }
                })
            }
            INTEGER => {
                let span = span_of(r.varint(), &mut r.fault);
                let mut literal = Literal::u32_unsuffixed(r.varint());
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
            _ => return Err(format!("bad tag {tag}")),
        };
        trees.push(tree);
    }
    if let Some(fault) = r.fault {
        return Err(fault.into());
    }
    if !stack.is_empty() {
        return Err("unclosed group".into());
    }
    Ok(trees.into_iter().collect())
}
