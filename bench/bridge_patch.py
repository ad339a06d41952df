#!/usr/bin/env python3
"""Instruments a scratch copy of the bridge (rust/zarnel-derive/src/lib.rs):
times its encode and decode steps and the whole derive, counts the tokens in
and out, and appends one line per derive to the file named by
ZARNEL_BRIDGE_LOG. Never applied to the repository's own copy.

Usage: bench/bridge_patch.py PATH/TO/zarnel-derive/src/lib.rs
"""
import re
import sys

HELPER = r'''
mod __zarnel_bench {
    use proc_macro::{TokenStream, TokenTree};
    use std::cell::Cell;
    use std::io::Write;
    use std::time::Instant;

    thread_local! {
        pub static ENCODE_NS: Cell<u64> = Cell::new(0);
        pub static DECODE_NS: Cell<u64> = Cell::new(0);
    }

    /// Groups, identifiers, puncts, literals.
    fn count(ts: TokenStream, c: &mut [u64; 4]) {
        for tt in ts {
            match tt {
                TokenTree::Group(g) => {
                    c[0] += 1;
                    count(g.stream(), c)
                }
                TokenTree::Ident(_) => c[1] += 1,
                TokenTree::Punct(_) => c[2] += 1,
                TokenTree::Literal(_) => c[3] += 1,
            }
        }
    }

    pub fn time<T>(cell: &'static std::thread::LocalKey<Cell<u64>>, f: impl FnOnce() -> T) -> T {
        let t = Instant::now();
        let r = f();
        cell.with(|c| c.set(t.elapsed().as_nanos() as u64));
        r
    }

    pub fn timed(input: TokenStream, f: fn(TokenStream) -> TokenStream) -> TokenStream {
        let mut cin = [0u64; 4];
        count(input.clone(), &mut cin);
        let t = Instant::now();
        let out = f(input);
        let total = t.elapsed().as_nanos() as u64;
        let mut cout = [0u64; 4];
        count(out.clone(), &mut cout);
        if let Some(path) = std::env::var_os("ZARNEL_BRIDGE_LOG") {
            let line = format!(
                "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n",
                ENCODE_NS.with(|c| c.get()), DECODE_NS.with(|c| c.get()), total,
                cin[0], cin[1], cin[2], cin[3], cout[0], cout[1], cout[2], cout[3]);
            if let Ok(mut f) = std::fs::OpenOptions::new().create(true).append(true).open(path) {
                let _ = f.write_all(line.as_bytes());
            }
        }
        out
    }
}

fn encode(input: TokenStream, table: &mut SpanTable) -> Vec<u8> {
    __zarnel_bench::time(&__zarnel_bench::ENCODE_NS, || encode_unmeasured(input, table))
}

fn decode(bytes: &[u8], table: &SpanTable) -> Result<TokenStream, String> {
    __zarnel_bench::time(&__zarnel_bench::DECODE_NS, || decode_unmeasured(bytes, table))
}
'''


def main():
    path = sys.argv[1]
    src = open(path).read()
    entry = re.compile(r"(#\[proc_macro_derive\([^\n]*\)\]\s*)pub fn derive_error\(input: TokenStream\) -> TokenStream \{")
    steps = [
        (entry, r"\1pub fn derive_error(input: TokenStream) -> TokenStream {\n"
                r"    __zarnel_bench::timed(input, derive_error_unmeasured)\n}\n\n"
                r"fn derive_error_unmeasured(input: TokenStream) -> TokenStream {"),
        (re.compile(r"\bfn encode\(input: TokenStream, table: &mut SpanTable\) -> Vec<u8> \{"),
         "fn encode_unmeasured(input: TokenStream, table: &mut SpanTable) -> Vec<u8> {"),
        (re.compile(r"\bfn decode\(bytes: &\[u8\], table: &SpanTable\) -> Result<TokenStream, String> \{"),
         "fn decode_unmeasured(bytes: &[u8], table: &SpanTable) -> Result<TokenStream, String> {"),
    ]
    for pattern, repl in steps:
        src, n = pattern.subn(repl, src)
        if n != 1:
            sys.exit("bridge_patch: the bridge no longer has the shape this expects (%s)" % pattern.pattern[:60])
    open(path, "w").write(src + HELPER)


if __name__ == "__main__":
    main()
