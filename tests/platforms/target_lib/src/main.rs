//! Calls the engine once through its C ABI, with the tokens of
//! `#[error("x")] struct E;` in its wire form, and checks that an answer in
//! the same form comes back.

#[repr(C)]
#[derive(Clone, Copy)]
struct Buffer {
    data: *const u8,
    len: usize,
    owner: *mut core::ffi::c_void,
}

extern "C" {
    fn zarnel_derive(input: *const u8, len: usize, options: u32) -> Buffer;
    fn zarnel_free(buffer: Buffer);
}

fn main() {
    // "Z1", then records: `#` ALONE, `[...]` GROUP bracket with `error` IDENT
    // and `("x")` GROUP paren with a LITERAL, END, END, then `struct` `E`
    // IDENTs and `;` ALONE. Every span id is distinct.
    let mut input = b"Z1".to_vec();
    input.extend_from_slice(&[0x04, b'#', 1]);
    input.extend_from_slice(&[0x01, 2, 2, 3, 4]);
    input.extend_from_slice(&[0x02, 5, 5]);
    input.extend_from_slice(b"error");
    input.extend_from_slice(&[0x01, 0, 6, 7, 8]);
    input.extend_from_slice(&[0x06, 9, 3]);
    input.extend_from_slice(b"\"x\"");
    input.extend_from_slice(&[0x00, 0x00]);
    input.extend_from_slice(&[0x02, 10, 6]);
    input.extend_from_slice(b"struct");
    input.extend_from_slice(&[0x02, 11, 1, b'E']);
    input.extend_from_slice(&[0x04, b';', 12]);
    let answer = unsafe { zarnel_derive(input.as_ptr(), input.len(), 0) };
    let bytes = unsafe { std::slice::from_raw_parts(answer.data, answer.len) }.to_vec();
    unsafe { zarnel_free(answer) };
    let text = String::from_utf8_lossy(&bytes);
    if !bytes.starts_with(b"Z1") || !text.contains("Display") {
        eprintln!("unexpected answer: {text:?}");
        std::process::exit(1);
    }
    println!("engine answered with {} bytes", bytes.len());
}
