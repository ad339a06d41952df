//! The compiler's own identifier classes, for tools/gen_unicode_xid.rs.
//!
//! `xid_ranges!()` expands to `(&[(lo, hi), ...], &[(lo, hi), ...])`: the
//! code points that may start an identifier and those that may continue
//! one, as sorted inclusive ranges. The compiler that expands it decides:
//! `proc_macro::Ident::new` accepts exactly the text the compiler's lexer
//! reads as one identifier, so a code point may start one when it alone is
//! an identifier, and may continue one when `_` followed by it is one (no
//! character composes with `_`). `Ident::new` takes the text in NFC; the
//! identifier classes are closed under NFC, so the verdict on a code point's
//! NFC form is the verdict on the code point.
//!
//! Build: rustc --edition 2021 --crate-type proc-macro -O tools/xid_probe.rs

extern crate proc_macro;

use proc_macro::{Ident, Span, TokenStream};
use std::fmt::Write as _;
use std::panic;

fn accepted(text: &str) -> bool {
    panic::catch_unwind(|| Ident::new(text, Span::call_site())).is_ok()
}

fn ranges(of: impl Fn(char) -> bool) -> Vec<(u32, u32)> {
    let mut out: Vec<(u32, u32)> = Vec::new();
    for u in 0..=0x10FFFFu32 {
        let c = match char::from_u32(u) {
            Some(c) => c,
            None => continue,
        };
        if !of(c) {
            continue;
        }
        match out.last_mut() {
            Some(last) if last.1 + 1 == u => last.1 = u,
            _ => out.push((u, u)),
        }
    }
    out
}

fn slice(rs: &[(u32, u32)]) -> String {
    let mut s = String::from("&[");
    for (lo, hi) in rs {
        let _ = write!(s, "(0x{lo:X}, 0x{hi:X}),");
    }
    s.push(']');
    s
}

#[proc_macro]
pub fn xid_ranges(_: TokenStream) -> TokenStream {
    // A refused identifier panics: quietly, as the probe expects most to be.
    let hook = panic::take_hook();
    panic::set_hook(Box::new(|_| {}));
    let start = ranges(|c| accepted(c.encode_utf8(&mut [0; 4])));
    let cont = ranges(|c| {
        let mut text = String::from("_");
        text.push(c);
        accepted(&text)
    });
    panic::set_hook(hook);
    format!("({}, {})", slice(&start), slice(&cont)).parse().unwrap()
}
