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
//!
//! Cargo builds proc-macro crates without optimisation unless the user asks
//! otherwise, so this code runs at opt-level 0 in nearly every build: every
//! function call, iterator adapter and `Result` is real work there. The hot
//! loops below therefore use plain slice indexing (a compare and a load,
//! no call), macros instead of small helper functions, and as few calls into
//! `proc_macro` per token as its API allows.

extern crate proc_macro;

use core::fmt::Write as _;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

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
/// out (build/provide.rs): bit 1, `Error::provide` exists.
const OPTIONS: u32 = if cfg!(zarnel_provide) { 1 } else { 0 };

#[doc = include_str!("attributes.md")]
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut table = SpanTable::new();
    let wire = encode(input, &mut table);
    let answer = Answer(unsafe { zarnel_derive(wire.as_ptr(), wire.len(), OPTIONS) });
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

const END: u8 = 0x00;
const GROUP: u8 = 0x01;
const IDENT: u8 = 0x02;
const RAW: u8 = 0x03;
const ALONE: u8 = 0x04;
const JOINT: u8 = 0x05;
const LITERAL: u8 = 0x06;
const INTEGER: u8 = 0x08;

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

/// Zero bytes after the answer's copy: the fixed part of any record (tag,
/// delimiter or character, two varints of at most 5 bytes: 12 bytes) that
/// starts inside the answer ends inside the padding, so a record is read
/// with plain indexing and checked against the real end once, after its
/// fixed part.
const PAD: usize = 16;

/// Direct-mapped slots of the identifier cache (a power of two).
const SLOTS: usize = 256;

/// Characters `Punct::new` accepts; anything else in an answer is a fault
/// to report, not a panic.
const PUNCT_OK: [bool; 128] = {
    let mut ok = [false; 128];
    let chars = b"=<>!~+-*/%^&|@.,;:#$?'";
    let mut i = 0;
    while i < chars.len() {
        ok[chars[i] as usize] = true;
        i += 1;
    }
    ok
};

/// The rest of a varint whose first byte (already read) was `first`; at
/// most four more bytes, all inside the padding. `None` for an over-long
/// one.
fn long_varint(b: &[u8], p: &mut usize, first: u8) -> Option<u32> {
    let mut value = u32::from(first & 0x7F);
    let mut shift = 7;
    while shift < 35 {
        let byte = b[*p];
        *p += 1;
        if shift == 28 && byte > 0x0F {
            return None;
        }
        value |= u32::from(byte & 0x7F) << shift;
        if byte < 0x80 {
            return Some(value);
        }
        shift += 7;
    }
    None
}

extern "C" {
    // The C library's, which every Rust program links: one call, where
    // comparing two slices at opt-level 0 is a chain of generic calls.
    fn memcmp(a: *const u8, b: *const u8, n: usize) -> i32;
}

/// Rebuilds the answer: one pass over the bytes, with the trees of all open
/// groups on one stack; a group's trees go to rustc in one piece when it
/// closes.
fn decode(bytes: &[u8], table: &SpanTable) -> Result<TokenStream, String> {
    if bytes.len() < 2 || bytes[0] != b'Z' || bytes[1] != b'1' {
        return Err("bad magic".into());
    }
    let n = bytes.len();
    let mut padded = Vec::with_capacity(n + PAD);
    padded.extend_from_slice(bytes);
    padded.extend_from_slice(&[0u8; PAD]);
    let b: &[u8] = &padded;
    let base = b.as_ptr();
    let spans: &[Span] = &table.spans;

    // A varint at `p`, inside a record whose start was below `n`.
    macro_rules! varint {
        ($p:ident) => {{
            let first = b[$p];
            $p += 1;
            if first < 0x80 {
                first as u32
            } else {
                match long_varint(b, &mut $p, first) {
                    Some(v) => v,
                    None => return Err("over-long varint".into()),
                }
            }
        }};
    }
    macro_rules! span {
        ($id:expr) => {{
            let id = $id as usize;
            if id >= spans.len() {
                return Err("unknown span id".into());
            }
            spans[id]
        }};
    }
    // The end of a text of `len` bytes at `p`, once the fixed part of the
    // record is known to lie inside the answer.
    macro_rules! text_end {
        ($p:ident, $len:expr) => {{
            if $p > n {
                return Err("truncated record".into());
            }
            let len = $len as usize;
            if len > n - $p {
                return Err("truncated text".into());
            }
            $p + len
        }};
    }

    // Identifiers by (span, text): the answer repeats a few names (`core`,
    // `fmt`, `Self`, `__formatter`, ...) at the call site many times, and a
    // clone is much cheaper than validating and interning the name again.
    // `slots` holds 1 + an index into `idents`, 0 when empty; a colliding
    // name just takes the slot over.
    let mut slots = [0u32; SLOTS];
    let mut idents: Vec<(u32, usize, usize, Ident)> = Vec::with_capacity(64);

    // About one tree per four bytes of answer; a huge answer grows it.
    let mut trees = Trees::with_capacity(n.min(1 << 16) / 4 + 8);
    macro_rules! push {
        ($tree:expr) => {{
            let tree = $tree;
            if trees.len == trees.cap {
                trees.grow();
            }
            // SAFETY: `len < cap`: the slot is inside the allocation, and
            // free.
            unsafe { trees.base.add(trees.len).write(tree) };
            trees.len += 1;
        }};
    }
    // Open groups: where their trees start in `trees`, delimiter, span.
    let mut open: Vec<(usize, Delimiter, u32)> = Vec::with_capacity(32);
    let mut p = 2;
    while p < n {
        let tag = b[p];
        p += 1;
        match tag {
            IDENT => {
                let id = varint!(p);
                let len = varint!(p);
                let end = text_end!(p, len);
                if end == p {
                    return Err("empty identifier".into());
                }
                let span = span!(id);
                let slot = (len as usize * 7 + b[p] as usize * 31 + b[end - 1] as usize + id as usize * 131) % SLOTS;
                let cached = slots[slot] as usize;
                let mut hit = false;
                if cached != 0 {
                    let (cid, cat, clen, ref ident) = idents[cached - 1];
                    // SAFETY: both ranges lie inside `b`: `cat..cat + clen`
                    // was checked when it was cached, `p..end` just now.
                    if cid == id && clen == end - p && unsafe { memcmp(base.add(cat), base.add(p), clen) } == 0 {
                        push!(TokenTree::Ident(ident.clone()));
                        hit = true;
                    }
                }
                if !hit {
                    let text = match core::str::from_utf8(&b[p..end]) { Ok(text) => text, Err(_) => return Err("invalid UTF-8".into()) };
                    let ident = match table.crates.iter().find(|c| c.0 == id) {
                        Some((_, ident)) if text == "$crate" => ident.clone(),
                        _ => Ident::new(text, span),
                    };
                    push!(TokenTree::Ident(ident.clone()));
                    idents.push((id, p, end - p, ident));
                    slots[slot] = idents.len() as u32;
                }
                p = end;
            }
            ALONE | JOINT => {
                let ch = b[p];
                p += 1;
                let id = varint!(p);
                if p > n {
                    return Err("truncated record".into());
                }
                if ch >= 0x80 || !PUNCT_OK[ch as usize] {
                    return Err(format!("bad punct character {ch}"));
                }
                let mut punct = Punct::new(ch as char, if tag == JOINT { Spacing::Joint } else { Spacing::Alone });
                // New tokens already carry the call site, span 0.
                if id != 0 {
                    punct.set_span(span!(id));
                }
                push!(TokenTree::Punct(punct));
            }
            GROUP => {
                let delimiter = match b[p] {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    d => return Err(format!("bad delimiter {d}")),
                };
                p += 1;
                let id = varint!(p);
                if p > n {
                    return Err("truncated record".into());
                }
                if id as usize >= spans.len() {
                    return Err("unknown span id".into());
                }
                open.push((trees.len, delimiter, id));
            }
            END => {
                let (start, delimiter, id) = match open.pop() {
                    Some(open) => open,
                    None => return Err("END without an open group".into()),
                };
                let stream = trees.take_from(start);
                let mut group = Group::new(delimiter, stream);
                if id != 0 {
                    group.set_span(spans[id as usize]);
                }
                push!(TokenTree::Group(group));
            }
            RAW => {
                let id = varint!(p);
                let len = varint!(p);
                let end = text_end!(p, len);
                if end == p {
                    return Err("empty identifier".into());
                }
                let text = match core::str::from_utf8(&b[p..end]) { Ok(text) => text, Err(_) => return Err("invalid UTF-8".into()) };
                push!(TokenTree::Ident(Ident::new_raw(text, span!(id))));
                p = end;
            }
            LITERAL => {
                let id = varint!(p);
                let len = varint!(p);
                let end = text_end!(p, len);
                let span = span!(id);
                let raw = &b[p..end];
                p = end;
                push!(TokenTree::Literal(match table.literal(id, raw) {
                    Some(original) => original.clone(),
                    None => {
                        let text = match core::str::from_utf8(raw) { Ok(text) => text, Err(_) => return Err("invalid UTF-8".into()) };
                        let mut literal: Literal = text.parse().map_err(|_| format!("not a literal: {text}"))?;
                        if id != 0 {
                            literal.set_span(span);
                        }
                        literal
                    }
                }));
            }
            INTEGER => {
                let id = varint!(p);
                let value = varint!(p);
                if p > n {
                    return Err("truncated record".into());
                }
                let mut literal = Literal::u32_unsuffixed(value);
                if id != 0 {
                    literal.set_span(span!(id));
                }
                push!(TokenTree::Literal(literal));
            }
            _ => return Err(format!("bad tag {tag}")),
        }
    }
    if !open.is_empty() {
        return Err("unclosed group".into());
    }
    Ok(trees.take_from(0))
}

/// The trees of all open groups, innermost last, in one allocation. `buf`
/// only provides the memory (its length stays 0); `len` counts the live
/// trees at `base`, which `push!` writes and `take_from` moves out, without
/// the chain of calls `Vec::push` and `Vec::drain` are at opt-level 0.
struct Trees {
    buf: Vec<TokenTree>,
    base: *mut TokenTree,
    len: usize,
    cap: usize,
}

impl Trees {
    fn with_capacity(n: usize) -> Self {
        let mut buf = Vec::with_capacity(n);
        let base = buf.as_mut_ptr();
        let cap = buf.capacity();
        Trees { buf, base, len: 0, cap }
    }

    #[cold]
    fn grow(&mut self) {
        let live = self.len;
        // While `reserve` moves them, the trees belong to `buf`.
        self.len = 0;
        // SAFETY: the first `live` slots hold trees.
        unsafe { self.buf.set_len(live) };
        self.buf.reserve(live.max(16));
        // SAFETY: they are ours again.
        unsafe { self.buf.set_len(0) };
        self.len = live;
        self.base = self.buf.as_mut_ptr();
        self.cap = self.buf.capacity();
    }

    /// The trees from `start` on, as one stream: one call into rustc.
    fn take_from(&mut self, start: usize) -> TokenStream {
        // SAFETY: `start <= len`; the trees move to `run`, which drops any
        // it does not hand out.
        let run = Run { at: unsafe { self.base.add(start) }, left: self.len - start };
        self.len = start;
        run.collect()
    }
}

impl Drop for Trees {
    fn drop(&mut self) {
        // SAFETY: the first `len` slots hold trees, owned here only.
        unsafe { core::ptr::drop_in_place(core::ptr::slice_from_raw_parts_mut(self.base, self.len)) }
    }
}

/// Trees moved out of `Trees`, handed out in order. `fold` is written out
/// because the default one calls `next` per tree.
struct Run {
    at: *const TokenTree,
    left: usize,
}

impl Iterator for Run {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.left == 0 {
            return None;
        }
        // SAFETY: `at` points at the next of `left` trees owned by `self`.
        let tree = unsafe { (*(self.at as *const core::mem::MaybeUninit<TokenTree>)).assume_init_read() };
        self.at = unsafe { self.at.add(1) };
        self.left -= 1;
        Some(tree)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.left, Some(self.left))
    }

    fn fold<B, F: FnMut(B, TokenTree) -> B>(mut self, init: B, mut f: F) -> B {
        let mut acc = init;
        while self.left != 0 {
            // SAFETY: as in `next`; `left` drops first, so a panic in `f`
            // cannot make `drop` read this tree again.
            let tree = unsafe { (*(self.at as *const core::mem::MaybeUninit<TokenTree>)).assume_init_read() };
            self.at = unsafe { self.at.add(1) };
            self.left -= 1;
            acc = f(acc, tree);
        }
        acc
    }
}

impl Drop for Run {
    fn drop(&mut self) {
        while self.next().is_some() {}
    }
}
