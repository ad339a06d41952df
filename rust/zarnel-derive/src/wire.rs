//! The wire format's records, and the reading of an answer apart from
//! `proc_macro`: `decode` checks every record and hands what it reads to a
//! `Sink`. The bridge's sink makes `proc_macro` tokens (lib.rs); the tests
//! below use one that writes the records down, so every refusal runs in a
//! unit test, where `proc_macro` cannot.
//!
//! The sink's methods are `#[inline(always)]`, which rustc honours at
//! opt-level 0 too: the decoder costs no call per record for being generic.

use proc_macro::Delimiter;

pub(crate) const END: u8 = 0x00;
pub(crate) const GROUP: u8 = 0x01;
pub(crate) const IDENT: u8 = 0x02;
pub(crate) const RAW: u8 = 0x03;
pub(crate) const ALONE: u8 = 0x04;
pub(crate) const JOINT: u8 = 0x05;
pub(crate) const LITERAL: u8 = 0x06;
pub(crate) const TEXT: u8 = 0x07;
pub(crate) const INTEGER: u8 = 0x08;
pub(crate) const RESOLVED: u8 = 0x09;

/// The characters a punct may be, those `Punct::new` accepts: the engine's
/// `kPunctChars` (core/ascii.h), which a test below compares this with.
/// Anything else in an answer is a fault to report, not a panic.
pub(crate) const PUNCT_CHARS: &[u8] = b"=<>!~+-*/%^&|@.,;:#$?'";

const PUNCT_OK: [bool; 128] = {
    let mut ok = [false; 128];
    let mut i = 0;
    while i < PUNCT_CHARS.len() {
        ok[PUNCT_CHARS[i] as usize] = true;
        i += 1;
    }
    ok
};

/// How deeply groups may nest in an answer: the engine's `kMaxAnswerDepth`
/// (core/limits.h), which a test below compares this with. The engine never
/// writes deeper; past it, rustc's own recursion over the tokens would be
/// at risk.
pub(crate) const MAX_DEPTH: usize = 1016;

/// Zero bytes after the answer's copy: the fixed part of any record (tag,
/// delimiter or character, two varints of at most 5 bytes: 12 bytes) that
/// starts inside the answer ends inside the padding, so a record is read
/// with plain indexing and checked against the real end once, after its
/// fixed part.
const PAD: usize = 16;

/// Direct-mapped slots of the identifier cache (a power of two).
const SLOTS: usize = 64;

/// What the decoder makes of an answer, record by record, in order. Span
/// ids are below the count `decode` was given, or such an id (not 0) with
/// AT_CALL_SITE; a punct or an integer at the call site has id 0 whatever
/// the count.
pub(crate) trait Sink {
    /// What the decoder keeps of an identifier, to make it again.
    type Ident;
    /// A new identifier.
    fn ident(&mut self, span: u32, text: &str) -> Self::Ident;
    /// An identifier made before, at the same span with the same text.
    fn ident_again(&mut self, ident: &Self::Ident);
    fn raw_ident(&mut self, span: u32, text: &str);
    /// An identifier located at `span` that resolves names where `resolved`
    /// does.
    fn resolved_ident(&mut self, span: u32, resolved: u32, text: &str, raw: bool);
    fn punct(&mut self, ch: char, joint: bool, span: u32);
    fn literal(&mut self, span: u32, text: &str) -> Result<(), String>;
    fn integer(&mut self, span: u32, value: u32);
    /// A TEXT run: whole trees written as source text, to be lexed at
    /// `end_text` together with the runs right after it.
    fn text(&mut self, run: &str);
    /// The end of the TEXT runs since the last other record.
    fn end_text(&mut self) -> Result<(), String>;
    fn open(&mut self, delimiter: Delimiter, span: u32);
    fn close(&mut self);
}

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

/// Bit 31 of a span id: the input span with the rest of the id, resolving
/// names at the call site (a compile error at a user's tokens). Ids of the
/// input stay below.
pub(crate) const AT_CALL_SITE: u32 = 1 << 31;

/// Reads an answer into `sink`, checking every record: one pass over the
/// bytes. `spans` is how many span ids the input had.
pub(crate) fn decode<S: Sink>(bytes: &[u8], spans: usize, sink: &mut S) -> Result<(), String> {
    if bytes.len() < 2 || bytes[0] != b'Z' || bytes[1] != b'1' {
        return Err("bad magic".into());
    }
    let n = bytes.len();
    let mut padded = Vec::with_capacity(n + PAD);
    padded.extend_from_slice(bytes);
    padded.extend_from_slice(&[0u8; PAD]);
    let b: &[u8] = &padded;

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
    // An input span, or one with AT_CALL_SITE (never the call site's own,
    // id 0, which needs no resolving).
    macro_rules! span {
        ($id:expr) => {{
            let id = $id;
            let input = (id & !AT_CALL_SITE) as usize;
            if input >= spans || (input == 0 && id != 0) {
                return Err("unknown span id".into());
            }
            id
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
    // Reads an identifier record's span id into `$id` and the end of its
    // text into `$end`, at `p` after the tag.
    macro_rules! ident_record {
        ($p:ident, $id:ident, $end:ident) => {
            let $id = varint!($p);
            let len = varint!($p);
            let $end = text_end!($p, len);
            if $end == $p {
                return Err("empty identifier".into());
            }
            let $id = span!($id);
        };
    }
    macro_rules! utf8 {
        ($bytes:expr) => {
            match core::str::from_utf8($bytes) {
                Ok(text) => text,
                Err(_) => return Err("invalid UTF-8".into()),
            }
        };
    }

    // Identifiers by (span, text): the user's names (a field, the type)
    // recur in an answer, and a clone is much cheaper than validating and
    // interning the name again. `slots` holds 1 + an index into `idents`,
    // 0 when empty; a colliding name just takes the slot over.
    let mut slots = [0u32; SLOTS];
    let mut idents: Vec<(u32, usize, usize, S::Ident)> = Vec::with_capacity(32);
    let mut depth = 0usize;
    // TEXT runs the sink has not yet ended. (No `?` in this loop: at
    // opt-level 0 each is a call.)
    let mut in_text = false;
    let mut p = 2;
    while p < n {
        let tag = b[p];
        p += 1;
        if in_text && tag != TEXT {
            in_text = false;
            if let Err(e) = sink.end_text() {
                return Err(e);
            }
        }
        match tag {
            IDENT => {
                ident_record!(p, id, end);
                let slot = ((end - p) * 7 + b[p] as usize * 31 + b[end - 1] as usize + id as usize * 131) % SLOTS;
                let cached = slots[slot] as usize;
                let mut hit = false;
                if cached != 0 {
                    let (cid, cat, clen, ref ident) = idents[cached - 1];
                    if cid == id && b[cat..cat + clen] == b[p..end] {
                        sink.ident_again(ident);
                        hit = true;
                    }
                }
                if !hit {
                    let ident = sink.ident(id, utf8!(&b[p..end]));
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
                // New tokens already carry the call site, span 0.
                let id = if id != 0 { span!(id) } else { 0 };
                sink.punct(ch as char, tag == JOINT, id);
            }
            TEXT => {
                let _trees = varint!(p);
                let len = varint!(p);
                let end = text_end!(p, len);
                sink.text(utf8!(&b[p..end]));
                in_text = true;
                p = end;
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
                let id = span!(id);
                if depth == MAX_DEPTH {
                    return Err(format!("groups nested deeper than {MAX_DEPTH}"));
                }
                depth += 1;
                sink.open(delimiter, id);
            }
            END => {
                if depth == 0 {
                    return Err("END without an open group".into());
                }
                depth -= 1;
                sink.close();
            }
            RESOLVED => {
                // Rare (a field named in a message), so kept out of the
                // IDENT path and the identifier cache: the pair is read here.
                let resolved = span!(varint!(p));
                if p >= n || (b[p] != IDENT && b[p] != RAW) {
                    return Err("RESOLVED not followed by an identifier".into());
                }
                let raw = b[p] == RAW;
                p += 1;
                ident_record!(p, id, end);
                sink.resolved_ident(id, resolved, utf8!(&b[p..end]), raw);
                p = end;
            }
            RAW => {
                ident_record!(p, id, end);
                sink.raw_ident(id, utf8!(&b[p..end]));
                p = end;
            }
            LITERAL => {
                let id = varint!(p);
                let len = varint!(p);
                let end = text_end!(p, len);
                let id = span!(id);
                if let Err(e) = sink.literal(id, utf8!(&b[p..end])) {
                    return Err(e);
                }
                p = end;
            }
            INTEGER => {
                let id = varint!(p);
                let value = varint!(p);
                if p > n {
                    return Err("truncated record".into());
                }
                let id = if id != 0 { span!(id) } else { 0 };
                sink.integer(id, value);
            }
            _ => return Err(format!("bad tag {tag}")),
        }
    }
    if in_text {
        sink.end_text()?;
    }
    if depth != 0 {
        return Err("unclosed group".into());
    }
    Ok(())
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Writes every record down as a line.
    #[derive(Default)]
    struct Log {
        lines: Vec<String>,
    }

    impl Sink for Log {
        type Ident = String;
        fn ident(&mut self, span: u32, text: &str) -> String {
            self.lines.push(format!("ident {text} @{span}"));
            text.to_owned()
        }
        fn ident_again(&mut self, ident: &String) {
            self.lines.push(format!("ident again {ident}"));
        }
        fn raw_ident(&mut self, span: u32, text: &str) {
            self.lines.push(format!("raw {text} @{span}"));
        }
        fn resolved_ident(&mut self, span: u32, resolved: u32, text: &str, raw: bool) {
            self.lines.push(format!("ident {}{text} @{span} resolved at {resolved}", if raw { "r#" } else { "" }));
        }
        fn punct(&mut self, ch: char, joint: bool, span: u32) {
            self.lines.push(format!("punct {ch}{} @{span}", if joint { " joint" } else { "" }));
        }
        fn literal(&mut self, span: u32, text: &str) -> Result<(), String> {
            self.lines.push(format!("literal {text} @{span}"));
            Ok(())
        }
        fn integer(&mut self, span: u32, value: u32) {
            self.lines.push(format!("integer {value} @{span}"));
        }
        fn text(&mut self, run: &str) {
            self.lines.push(format!("text {run}"));
        }
        fn end_text(&mut self) -> Result<(), String> {
            Ok(())
        }
        fn open(&mut self, delimiter: Delimiter, span: u32) {
            self.lines.push(format!("open {delimiter:?} @{span}"));
        }
        fn close(&mut self) {
            self.lines.push("close".into());
        }
    }

    /// The span ids every test's input has.
    const SPANS: usize = 400;

    fn decode_log(bytes: &[u8]) -> Result<Vec<String>, String> {
        let mut log = Log::default();
        decode(bytes, SPANS, &mut log).map(|()| log.lines)
    }

    /// One of each record, inside a group: `(a a r#b 'x' ,; 7 "s" c)` with
    /// a TEXT run and a two-byte span id.
    fn answer() -> Vec<u8> {
        let mut b = b"Z1".to_vec();
        b.extend_from_slice(&[GROUP, 0, 0]);
        b.extend_from_slice(&[IDENT, 5, 1, b'a']);
        b.extend_from_slice(&[IDENT, 5, 1, b'a']);
        b.extend_from_slice(&[RAW, 0, 1, b'b']);
        b.extend_from_slice(&[TEXT, 3, 7]);
        b.extend_from_slice(b"'x' , ;");
        b.extend_from_slice(&[JOINT, b'\'', 0, IDENT, 0, 1, b'l']);
        b.extend_from_slice(&[INTEGER, 0xAC, 0x02, 7]);
        b.extend_from_slice(&[LITERAL, 1, 3]);
        b.extend_from_slice(b"\"s\"");
        b.extend_from_slice(&[RESOLVED, 9, RAW, 0, 1, b'c']);
        // Span 5 resolved at the call site: AT_CALL_SITE | 5.
        b.extend_from_slice(&[ALONE, b'!', 0x85, 0x80, 0x80, 0x80, 0x08]);
        b.push(END);
        b
    }

    #[test]
    fn reads_each_record() {
        let lines = decode_log(&answer()).unwrap();
        assert_eq!(
            lines,
            [
                "open Parenthesis @0",
                "ident a @5",
                "ident again a",
                "raw b @0",
                "text 'x' , ;",
                "punct ' joint @0",
                "ident l @0",
                "integer 7 @300",
                "literal \"s\" @1",
                "ident r#c @0 resolved at 9",
                "punct ! @2147483653",
                "close",
            ]
            .map(String::from)
        );
    }

    /// Every answer cut short inside its group is refused, none panics.
    #[test]
    fn refuses_every_truncation() {
        let whole = answer();
        assert_eq!(decode_log(&whole[..2]), Ok(Vec::new()));
        for cut in 3..whole.len() {
            let result = decode_log(&whole[..cut]);
            assert!(result.is_err(), "cut at {cut}: {result:?}");
        }
    }

    #[test]
    fn refuses_bad_records() {
        let cases: &[(&[u8], &str)] = &[
            (b"", "bad magic"),
            (b"Z2", "bad magic"),
            (b"Z1\x0A", "bad tag 10"),
            (b"Z1\x02\x00\x00", "empty identifier"),
            (b"Z1\x03\x00\x00", "empty identifier"),
            (b"Z1\x02\x00\x05ab", "truncated text"),
            (b"Z1\x02\x00", "truncated record"),
            (b"Z1\x02\x80", "truncated record"),
            (b"Z1\x02\xFF\xFF\xFF\xFF\x7F\x01a", "over-long varint"),
            (b"Z1\x02\x80\x80\x80\x80\x80\x01a", "over-long varint"),
            (b"Z1\x02\x90\x03\x01a", "unknown span id"),
            (b"Z1\x06\x90\x03\x01\x31", "unknown span id"),
            (b"Z1\x04=\x90\x03", "unknown span id"),
            (b"Z1\x02\x00\x02\xC3\x28", "invalid UTF-8"),
            (b"Z1\x07\x01\x01\xFF", "invalid UTF-8"),
            (b"Z1\x04a\x00", "bad punct character 97"),
            (b"Z1\x05\xC3\x00", "bad punct character 195"),
            (b"Z1\x04=", "truncated record"),
            (b"Z1\x01\x04\x00\x00", "bad delimiter 4"),
            (b"Z1\x01\x00", "truncated record"),
            (b"Z1\x00", "END without an open group"),
            (b"Z1\x01\x00\x00\x00\x00", "END without an open group"),
            (b"Z1\x01\x01\x00", "unclosed group"),
            (b"Z1\x09\x00\x04=\x00", "RESOLVED not followed by an identifier"),
            (b"Z1\x09\x00", "RESOLVED not followed by an identifier"),
            (b"Z1\x09\x90\x03\x02\x00\x01a", "unknown span id"),
            // With AT_CALL_SITE: the call site's own id, and an id past the input.
            (b"Z1\x02\x80\x80\x80\x80\x08\x01a", "unknown span id"),
            (b"Z1\x02\x90\x83\x80\x80\x08\x01a", "unknown span id"),
            (b"Z1\x08\x00", "truncated record"),
        ];
        for &(bytes, want) in cases {
            assert_eq!(decode_log(bytes), Err(want.to_owned()), "{bytes:?}");
        }
    }

    #[test]
    fn refuses_groups_nested_deeper_than_the_engine_writes() {
        let nested = |depth: usize| {
            let mut b = b"Z1".to_vec();
            for _ in 0..depth {
                b.extend_from_slice(&[GROUP, 1, 0]);
            }
            b.resize(b.len() + depth, END);
            b
        };
        assert!(decode_log(&nested(MAX_DEPTH)).is_ok());
        assert_eq!(decode_log(&nested(MAX_DEPTH + 1)), Err(format!("groups nested deeper than {MAX_DEPTH}")));
    }

    /// The engine's sources: in the package beside this crate, else the
    /// repository's.
    fn engine_file(path: &str) -> String {
        let manifest = std::path::Path::new(env!("CARGO_MANIFEST_DIR"));
        let packaged = manifest.join("engine").join(path);
        let file = if packaged.exists() { packaged } else { manifest.join("../..").join(path) };
        std::fs::read_to_string(&file).unwrap_or_else(|e| panic!("{}: {e}", file.display()))
    }

    /// The text after `before` up to the next `after`.
    fn between<'a>(text: &'a str, before: &str, after: char) -> &'a str {
        let start = text.find(before).unwrap_or_else(|| panic!("no `{before}`")) + before.len();
        let len = text[start..].find(after).unwrap_or_else(|| panic!("nothing after `{before}`"));
        &text[start..start + len]
    }

    #[test]
    fn punct_chars_are_the_engines() {
        let header = engine_file("core/ascii.h");
        let engine = between(&header, "kPunctChars = \"", '"');
        let mut ours: Vec<u8> = PUNCT_CHARS.to_vec();
        let mut theirs: Vec<u8> = engine.bytes().collect();
        ours.sort_unstable();
        theirs.sort_unstable();
        assert_eq!(String::from_utf8(ours).unwrap(), String::from_utf8(theirs).unwrap());
        // And the decoder takes exactly these.
        for ch in 0..=255u8 {
            let bytes = [b'Z', b'1', ALONE, ch, 0];
            let ok = decode_log(&bytes).is_ok();
            assert_eq!(ok, engine.as_bytes().contains(&ch), "punct character {ch}");
        }
    }

    #[test]
    fn depth_is_the_engines() {
        let header = engine_file("core/limits.h");
        let depth: usize = between(&header, "kMaxDepth = ", ';').trim().parse().unwrap();
        let extra: usize = between(&header, "kMaxAnswerDepth = kMaxDepth + ", ';').trim().parse().unwrap();
        assert_eq!(MAX_DEPTH, depth + extra);
    }
}
