//! Whether a static library defines the functions its users call, in
//! machine code. Read from the objects themselves, not from the archive's
//! index: an archiver with a link-time-optimisation plugin (binutils' `ar`
//! loads GCC's by itself) indexes the functions of objects that hold only
//! bytecode, which the linker rustc runs may not read (lld, the default on
//! x86-64 Linux, reads no GCC bytecode), and the library then links into a
//! proc macro that rustc cannot load, far from the cause.
//!
//! ELF, Mach-O and COFF objects are read: every platform a C++ compiler
//! builds the engine for but WebAssembly and AIX, which are not checked.
//! The script has the reader of its own machine's format only (the tests
//! have all three): each is code for rustc to build before the script can
//! start, and the proc macro's objects are always in that format. A cross
//! build's objects in another format (`zarnel-expand` for MinGW, built on
//! Linux) are then not checked. Each reader takes its fields from a table
//! of offsets, through one integer reader that never reads past the data
//! and clamps what it reads, so a damaged file ends the scan rather than
//! the script.

/// Whether libraries for `triple` are in a format `missing` reads.
pub fn readable(triple: &str) -> bool {
    !(triple.starts_with("wasm") || triple.contains("-aix"))
}

/// The entry points that no object of the archive `library` defines in
/// machine code, as the build's error names them (`` `a` and `b` in
/// machine code ``, with what the objects hold instead where that was
/// seen); nothing when all are, or when `library` is not an archive with
/// its objects inside (a thin one). `entries` are C names; GNU, BSD and
/// Windows archives are read alike.
pub fn missing(library: &[u8], entries: &[&str]) -> Option<String> {
    if !library.starts_with(b"!<arch>\n") {
        return None;
    }
    let mut seen = Seen { entries, found: Vec::new(), instead: "", unread: false };
    for _ in entries {
        seen.found.push(false);
    }
    let mut at = 8;
    while at + 60 <= library.len() {
        let start = at + 60;
        let end = start.saturating_add(uint(&library[..at + 58], at + 48, 10, true)).min(library.len());
        let mut data = &library[start..end];
        // A BSD name longer than the header's field comes first in the data.
        let mut name = &library[at..at + 16];
        if name.starts_with(b"#1/") {
            let length = uint(name, 3, 13, true).min(data.len());
            name = &data[..length];
            data = &data[length..];
        }
        // Not the index or the long names of GNU and Windows archives (`/`,
        // `//`, `/SYM64/`; a member's long name is `/` and a number), nor
        // BSD's index.
        let special = name.starts_with(b"__.SYMDEF")
            || (name.first() == Some(&b'/') && !matches!(name.get(1), Some(b) if b.is_ascii_digit()));
        if !special {
            object(data, &mut seen);
        }
        at = end + (end & 1);
    }
    if seen.unread {
        return None;
    }
    let mut left = 0;
    for found in &seen.found {
        left += if *found { 0 } else { 1 };
    }
    if left == 0 {
        return None;
    }
    let mut text = String::new();
    for i in 0..entries.len() {
        if !seen.found[i] {
            left -= 1;
            text.push('`');
            text.push_str(entries[i]);
            text.push_str(if left == 0 {
                "` in machine code"
            } else if left == 1 {
                "` and "
            } else {
                "`, "
            });
        }
    }
    if !seen.instead.is_empty() {
        text.push_str(" (they hold ");
        text.push_str(seen.instead);
        text.push(')');
    }
    Some(text)
}

struct Seen<'a> {
    entries: &'a [&'a str],
    found: Vec<bool>,
    /// What some member holds in place of machine code: the first kind
    /// seen.
    instead: &'static str,
    /// Whether an object is in a format this script does not read.
    unread: bool,
}

impl Seen<'_> {
    /// A global name an object defines in machine code.
    fn defined(&mut self, name: &[u8]) {
        for i in 0..self.entries.len() {
            if name == self.entries[i].as_bytes() {
                self.found[i] = true;
            }
        }
    }

    fn instead(&mut self, what: &'static str) {
        if self.instead.is_empty() {
            self.instead = what;
        }
    }
}

fn object(data: &[u8], seen: &mut Seen) {
    let magic = uint(data, 0, 4, true);
    if magic == 0x7f45_4c46 {
        elf(&Bytes { data, big: data.get(5) == Some(&2) }, seen);
    } else if magic == 0xfeed_face || magic == 0xfeed_facf || magic == 0xcefa_edfe || magic == 0xcffa_edfe {
        mach_o(&Bytes { data, big: magic >> 24 == 0xfe }, magic & 0xff == 0xcf || magic >> 24 == 0xcf, seen);
    } else if magic == 0x4243_c0de || magic == 0xdec0_170b {
        // Raw and wrapped LLVM bitcode (clang's -flto, -emit-llvm).
        seen.instead("LLVM bitcode");
    } else if magic == 0x0000_ffff {
        if uint(data, 4, 2, false) >= 2 && data.get(12..28) == Some(BIG_OBJECT) {
            coff(&Bytes { data, big: false }, &COFF_BIG, seen);
        } else {
            // cl.exe's /GL writes objects of this header that only its
            // own linker reads.
            seen.instead("MSVC's whole-program-optimisation code (/GL)");
        }
    } else if matches!(uint(data, 0, 2, false), 0x14c | 0x8664 | 0x1c0 | 0x1c2 | 0x1c4 | 0xaa64 | 0xa641 | 0xa64e) {
        // x86, x86-64, 32-bit ARM, ARM64, ARM64EC and ARM64X.
        coff(&Bytes { data, big: false }, &COFF, seen);
    } else {
        seen.instead("something other than object code, such as assembly");
    }
}

/// An object's bytes and their order.
struct Bytes<'a> {
    data: &'a [u8],
    big: bool,
}

impl Bytes<'_> {
    /// The integer of `len` bytes at `at`.
    fn int(&self, at: usize, len: usize) -> usize {
        uint(self.data, at, len, self.big)
    }

    /// An offset, size or count of `len` bytes at `at`: no more than the
    /// data's length, so that sums of a few never overflow, whatever a
    /// damaged file says.
    fn pos(&self, at: usize, len: usize) -> usize {
        let value = self.int(at, len);
        if value > self.data.len() {
            self.data.len()
        } else {
            value
        }
    }

    /// The field `k` of a layout at `base`.
    fn field(&self, base: usize, layout: &[(usize, usize)], k: usize) -> usize {
        self.pos(base + layout[k].0, layout[k].1)
    }
}

/// Where the fields the ELF reader needs are, as (offset, length): in the
/// file header the section table, its entry size and count; in a section
/// header its type, offset, size, linked section and entry size; in a
/// symbol its name, binding and section.
const ELF32: [(usize, usize); 11] =
    [(0x20, 4), (0x2e, 2), (0x30, 2), (4, 4), (16, 4), (20, 4), (24, 4), (36, 4), (0, 4), (12, 1), (14, 2)];
const ELF64: [(usize, usize); 11] =
    [(0x28, 8), (0x3a, 2), (0x3c, 2), (4, 4), (24, 8), (32, 8), (40, 4), (56, 8), (0, 4), (4, 1), (6, 2)];

#[cfg(any(test, not(any(target_vendor = "apple", windows))))]
fn elf(b: &Bytes, seen: &mut Seen) {
    let f: &[(usize, usize)] = if b.data.get(4) == Some(&2) { &ELF64 } else { &ELF32 };
    let table = b.field(0, f, 0);
    let size = b.field(0, f, 1);
    let mut count = b.field(0, f, 2);
    if count == 0 {
        // More sections than the header's field holds: section 0's size
        // tells how many.
        count = b.field(table, f, 5);
    }
    if size == 0 || count > b.data.len() / size {
        return;
    }
    for i in 0..count {
        let section = table + i * size;
        let strings = b.field(section, f, 6);
        let entry = b.field(section, f, 7);
        // SHT_SYMTAB.
        if b.field(section, f, 3) != 2 || strings >= count || entry == 0 {
            continue;
        }
        let symbols = b.field(section, f, 4);
        let strings = b.field(table + strings * size, f, 4);
        for k in 0..b.field(section, f, 5) / entry {
            let symbol = symbols + k * entry;
            // Defined (in a section, or common), global, weak or unique.
            let binding = b.field(symbol, f, 9) >> 4;
            if b.field(symbol, f, 10) == 0 || !(binding == 1 || binding == 2 || binding == 10) {
                continue;
            }
            let name = c_string(b.data, strings + b.field(symbol, f, 8));
            if name == b"__gnu_lto_slim" {
                seen.instead("GCC's link-time-optimisation bytecode");
            }
            seen.defined(name);
        }
    }
}

#[cfg(any(test, target_vendor = "apple"))]
fn mach_o(b: &Bytes, wide: bool, seen: &mut Seen) {
    let entry = if wide { 16 } else { 12 };
    let mut at = if wide { 32 } else { 28 };
    for _ in 0..b.pos(16, 4) {
        if at > b.data.len() {
            break;
        }
        // LC_SYMTAB.
        if b.int(at, 4) == 2 {
            let symbols = b.pos(at + 8, 4);
            let strings = b.pos(at + 16, 4);
            let mut count = b.pos(at + 12, 4);
            if count > b.data.len() / entry {
                count = b.data.len() / entry;
            }
            for k in 0..count {
                let symbol = symbols + k * entry;
                // External, defined in a section, no debugging entry; C
                // names carry a leading underscore.
                let name = c_string(b.data, strings + b.pos(symbol, 4));
                if b.int(symbol + 4, 1) & 0xef == 0x0f && name.first() == Some(&b'_') {
                    seen.defined(&name[1..]);
                }
            }
        }
        let size = b.pos(at + 4, 4);
        if size == 0 {
            break;
        }
        at += size;
    }
}

/// The GUID that marks a big COFF object (`/bigobj`, `-mbig-obj`).
const BIG_OBJECT: &[u8] =
    &[0xc7, 0xa1, 0xba, 0xd1, 0xee, 0xba, 0xa9, 0x4b, 0xaf, 0x20, 0xfa, 0xf6, 0x6a, 0xa4, 0xdc, 0xb8];

/// Where the COFF reader's fields are, as (offset, length): in the header
/// the machine, the symbol table and the symbol count; the size of a
/// symbol (as an offset); in a symbol its section number, class and count
/// of auxiliary entries. A big object's, then a plain one's.
const COFF_BIG: [(usize, usize); 7] = [(6, 2), (48, 4), (52, 4), (20, 0), (12, 4), (18, 1), (19, 1)];
const COFF: [(usize, usize); 7] = [(0, 2), (8, 4), (12, 4), (18, 0), (12, 2), (16, 1), (17, 1)];

#[cfg(any(test, windows))]
fn coff(b: &Bytes, f: &[(usize, usize)], seen: &mut Seen) {
    let machine = b.int(f[0].0, 2);
    let symbols = b.field(0, f, 1);
    let count = b.field(0, f, 2);
    let entry = f[3].0;
    if count > b.data.len() / entry {
        return;
    }
    let strings = symbols + count * entry;
    let mut k = 0;
    while k < count {
        let symbol = symbols + k * entry;
        // In a section (numbered from 1; the negative ones are absolute
        // and debugging symbols), external.
        let section = b.int(symbol + f[4].0, f[4].1);
        if section >= 1 && section < 1 << (8 * f[4].1 - 1) && b.field(symbol, f, 5) == 2 {
            // A long name is in the string table, a short one in place.
            let name = if b.int(symbol, 4) == 0 {
                c_string(b.data, strings + b.pos(symbol + 4, 4))
            } else {
                match b.data.get(symbol..symbol + 8) {
                    Some(short) => c_string(short, 0),
                    None => &[],
                }
            };
            // 32-bit x86 puts an underscore before C names.
            if machine == 0x14c && name.first() == Some(&b'_') {
                seen.defined(&name[1..]);
            } else {
                seen.defined(name);
            }
        }
        k += 1 + b.field(symbol, f, 6);
    }
}

// The readers this script has not: objects it cannot tell about.
#[cfg(not(any(test, not(any(target_vendor = "apple", windows)))))]
fn elf(_: &Bytes, seen: &mut Seen) {
    seen.unread = true;
}

#[cfg(not(any(test, target_vendor = "apple")))]
fn mach_o(_: &Bytes, _: bool, seen: &mut Seen) {
    seen.unread = true;
}

#[cfg(not(any(test, windows)))]
fn coff(_: &Bytes, _: &[(usize, usize)], seen: &mut Seen) {
    seen.unread = true;
}

/// The unsigned integer of `len` bytes at `at`, or `len` decimal digits
/// (an archive header's field, blanks after them) when `len` is 10 or more;
/// 0 where the data ends before it.
fn uint(data: &[u8], at: usize, len: usize, big: bool) -> usize {
    let bytes = match data.get(at..at.saturating_add(len)) {
        Some(bytes) => bytes,
        None => return 0,
    };
    let mut value: usize = 0;
    for i in 0..len {
        if len >= 10 {
            if !bytes[i].is_ascii_digit() {
                break;
            }
            value = value.saturating_mul(10).saturating_add((bytes[i] - b'0') as usize);
        } else {
            let byte = if big { bytes[i] } else { bytes[len - 1 - i] };
            value = value << 8 | byte as usize;
        }
    }
    value
}

/// The NUL-terminated name at `at`.
fn c_string(data: &[u8], at: usize) -> &[u8] {
    let rest = data.get(at..).unwrap_or(&[]);
    let mut end = 0;
    while end < rest.len() && rest[end] != 0 {
        end += 1;
    }
    &rest[..end]
}
