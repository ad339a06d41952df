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
        Err(reason) => panic!("zarnel: malformed answer from the engine ({reason}); please report it"),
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

    fn get(&self, id: u32) -> Result<Span, String> {
        self.spans.get(id as usize).copied().ok_or_else(|| format!("unknown span id {id}"))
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

struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn byte(&mut self) -> Result<u8, String> {
        let b = *self.bytes.get(self.pos).ok_or("truncated record")?;
        self.pos += 1;
        Ok(b)
    }

    fn varint(&mut self) -> Result<u32, String> {
        let mut value: u32 = 0;
        for i in 0..5 {
            let b = self.byte()?;
            if i == 4 && b > 0x0F {
                return Err("over-long varint".into());
            }
            value |= u32::from(b & 0x7F) << (7 * i);
            if b & 0x80 == 0 {
                return Ok(value);
            }
        }
        Err("over-long varint".into())
    }

    fn text(&mut self) -> Result<&'a str, String> {
        let len = self.varint()? as usize;
        let end = self.pos.checked_add(len).filter(|&e| e <= self.bytes.len()).ok_or("truncated text")?;
        let text = core::str::from_utf8(&self.bytes[self.pos..end]).map_err(|e| e.to_string())?;
        self.pos = end;
        Ok(text)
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
    let mut r = Reader { bytes, pos: 2 };
    struct Open {
        delimiter: Delimiter,
        span: Span,
        trees: Vec<TokenTree>,
    }
    let mut stack: Vec<Open> = Vec::new();
    let mut root: Vec<TokenTree> = Vec::new();
    while r.pos < bytes.len() {
        let tag = r.byte()?;
        let tree = match tag {
            END => {
                let open = stack.pop().ok_or("END without an open group")?;
                let mut group = Group::new(open.delimiter, open.trees.into_iter().collect());
                group.set_span(open.span);
                TokenTree::Group(group)
            }
            GROUP => {
                let delimiter = delimiter_of(r.byte()?)?;
                let span = table.get(r.varint()?)?;
                stack.push(Open { delimiter, span, trees: Vec::new() });
                continue;
            }
            IDENT | RAW => {
                let span = table.get(r.varint()?)?;
                let text = r.text()?;
                let ident = if tag == RAW { Ident::new_raw(text, span) } else { Ident::new(text, span) };
                TokenTree::Ident(ident)
            }
            ALONE | JOINT => {
                let ch = r.byte()? as char;
                let span = table.get(r.varint()?)?;
                let spacing = if tag == JOINT { Spacing::Joint } else { Spacing::Alone };
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            LITERAL => {
                let id = r.varint()?;
                let span = table.get(id)?;
                let text = r.text()?;
                let literal = match table.literal(id, text) {
                    Some(original) => original.clone(),
                    None => {
                        let mut literal: Literal =
                            text.parse().map_err(|_| format!("not a literal: {text}"))?;
                        literal.set_span(span);
                        literal
                    }
                };
                TokenTree::Literal(literal)
            }
            INTEGER => {
                let span = table.get(r.varint()?)?;
                let mut literal = Literal::u32_unsuffixed(r.varint()?);
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
            _ => return Err(format!("bad tag {tag}")),
        };
        match stack.last_mut() {
            Some(open) => open.trees.push(tree),
            None => root.push(tree),
        }
    }
    if !stack.is_empty() {
        return Err("unclosed group".into());
    }
    Ok(root.into_iter().collect())
}
