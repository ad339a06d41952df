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

/// What the objects of a library hold, as far as the check is concerned.
pub struct Scan {
    /// The entry points that no object defines in machine code.
    pub missing: Vec<String>,
    /// What some member holds instead of machine code, if that was seen.
    pub instead: Option<&'static str>,
}

/// Whether libraries for `triple` are in a format `scan` reads.
pub fn readable(triple: &str) -> bool {
    !(triple.starts_with("wasm") || triple.contains("-aix"))
}

/// Scans the archive `library` (a `!<arch>` file: GNU, BSD and Windows
/// ones alike) for `entries`, the C names of the functions it must
/// define. `None` when it is not such an archive (a thin archive, whose
/// objects are elsewhere).
pub fn scan(library: &[u8], entries: &[&str]) -> Option<Scan> {
    if !library.starts_with(b"!<arch>\n") {
        return None;
    }
    let mut seen = Seen { entries, found: Vec::new(), instead: None };
    for _ in entries {
        seen.found.push(false);
    }
    let mut at = 8;
    while at + 60 <= library.len() {
        let header = &library[at..at + 60];
        let start = at + 60;
        let end = start.saturating_add(decimal(&header[48..58])).min(library.len());
        let mut data = &library[start..end];
        // A BSD name longer than the header's field comes first in the data.
        let mut name = &header[..16];
        if header.starts_with(b"#1/") {
            let length = decimal(&header[3..16]).min(data.len());
            name = &data[..length];
            data = &data[length..];
        }
        // The index and the long names of GNU and Windows archives (`/`,
        // `//`, `/SYM64/`; a member's long name is `/` and a number), and
        // BSD's index.
        let special = match name.get(1) {
            _ if name.starts_with(b"__.SYMDEF") => true,
            Some(b) => name[0] == b'/' && !b.is_ascii_digit(),
            None => false,
        };
        if !special {
            object(data, &mut seen);
        }
        at = end + (end & 1);
    }
    let mut missing = Vec::new();
    for (i, entry) in entries.iter().enumerate() {
        if !seen.found[i] {
            missing.push(entry.to_string());
        }
    }
    Some(Scan { missing, instead: seen.instead })
}

struct Seen<'a> {
    entries: &'a [&'a str],
    found: Vec<bool>,
    instead: Option<&'static str>,
}

impl Seen<'_> {
    /// A global name an object defines in machine code.
    fn defined(&mut self, name: &[u8]) {
        for (i, entry) in self.entries.iter().enumerate() {
            if name == entry.as_bytes() {
                self.found[i] = true;
            }
        }
    }

    /// What a member holds in place of machine code; the first kind seen
    /// is the one told.
    fn instead(&mut self, what: &'static str) {
        if self.instead.is_none() {
            self.instead = Some(what);
        }
    }
}

fn object(data: &[u8], seen: &mut Seen) {
    let magic = uint(data, 0, 4, true);
    match magic {
        0x7f45_4c46 => elf(data, seen),
        0xfeed_face | 0xfeed_facf => mach_o(data, magic == 0xfeed_facf, true, seen),
        0xcefa_edfe | 0xcffa_edfe => mach_o(data, magic == 0xcffa_edfe, false, seen),
        // Raw and wrapped LLVM bitcode (clang's -flto, -emit-llvm).
        0x4243_c0de | 0xdec0_170b => seen.instead("LLVM bitcode"),
        _ => coff(data, seen),
    }
}

fn elf(d: &[u8], seen: &mut Seen) {
    let wide = d.get(4) == Some(&2);
    let big = d.get(5) == Some(&2);
    let (table, size, mut count) = if wide { (pos(d, 0x28, 8, big), uint(d, 0x3a, 2, big), uint(d, 0x3c, 2, big)) } else { (pos(d, 0x20, 4, big), uint(d, 0x2e, 2, big), uint(d, 0x30, 2, big)) };
    if count == 0 {
        // More sections than the header's field holds: section 0's size
        // tells how many.
        count = if wide { pos(d, table + 32, 8, big) } else { pos(d, table + 20, 4, big) };
    }
    if size == 0 || count > d.len() / size {
        return;
    }
    // (offset, size, linked section, entry size) of section `i`.
    let section = |i: usize| {
        let at = table + i * size;
        if wide {
            (pos(d, at + 24, 8, big), pos(d, at + 32, 8, big), pos(d, at + 40, 4, big), pos(d, at + 56, 8, big))
        } else {
            (pos(d, at + 16, 4, big), pos(d, at + 20, 4, big), pos(d, at + 24, 4, big), pos(d, at + 36, 4, big))
        }
    };
    for i in 0..count {
        // SHT_SYMTAB.
        if uint(d, table + i * size + 4, 4, big) != 2 {
            continue;
        }
        let (symbols, length, strings, entry) = section(i);
        if entry == 0 || strings >= count {
            continue;
        }
        let strings = section(strings).0;
        for k in 0..length / entry {
            let at = symbols + k * entry;
            let (name, info, index) = if wide { (uint(d, at, 4, big), uint(d, at + 4, 1, big), uint(d, at + 6, 2, big)) } else { (uint(d, at, 4, big), uint(d, at + 12, 1, big), uint(d, at + 14, 2, big)) };
            // Defined (in a section, or common), global, weak or unique.
            let binding = info >> 4;
            if index == 0 || !(binding == 1 || binding == 2 || binding == 10) {
                continue;
            }
            let name = c_string(d, strings.saturating_add(name));
            if name == b"__gnu_lto_slim" {
                seen.instead("GCC's link-time-optimisation bytecode");
            }
            seen.defined(name);
        }
    }
}

fn mach_o(d: &[u8], wide: bool, big: bool, seen: &mut Seen) {
    let commands = pos(d, 16, 4, big);
    let mut at = if wide { 32 } else { 28 };
    for _ in 0..commands {
        if at > d.len() {
            break;
        }
        let (command, size) = (uint(d, at, 4, big), pos(d, at + 4, 4, big));
        // LC_SYMTAB.
        if command == 2 {
            let (symbols, count, strings) = (pos(d, at + 8, 4, big), pos(d, at + 12, 4, big), pos(d, at + 16, 4, big));
            let entry = if wide { 16 } else { 12 };
            for k in 0..count.min(d.len() / entry) {
                let s = symbols + k * entry;
                let kind = uint(d, s + 4, 1, big);
                // External, defined in a section, no debugging entry.
                if kind & 0xe0 != 0 || kind & 0x0e != 0x0e || kind & 1 == 0 {
                    continue;
                }
                let name = c_string(d, strings.saturating_add(uint(d, s, 4, big)));
                // C names carry a leading underscore.
                if let Some((b'_', rest)) = name.split_first() {
                    seen.defined(rest);
                }
            }
        }
        if size == 0 {
            break;
        }
        at += size;
    }
}

/// The GUID that marks a big COFF object (`/bigobj`, `-mbig-obj`).
const BIG_OBJECT: [u8; 16] = [0xc7, 0xa1, 0xba, 0xd1, 0xee, 0xba, 0xa9, 0x4b, 0xaf, 0x20, 0xfa, 0xf6, 0x6a, 0xa4, 0xdc, 0xb8];

fn coff(d: &[u8], seen: &mut Seen) {
    let (machine, symbols, count, entry, index) = if uint(d, 0, 2, false) == 0 && uint(d, 2, 2, false) == 0xffff {
        if uint(d, 4, 2, false) < 2 || d.get(12..28) != Some(&BIG_OBJECT[..]) {
            // cl.exe's /GL writes objects of this header that only its own
            // linker reads.
            seen.instead("MSVC's whole-program-optimisation code (/GL)");
            return;
        }
        (uint(d, 6, 2, false), pos(d, 48, 4, false), pos(d, 52, 4, false), 20, 4)
    } else {
        (uint(d, 0, 2, false), pos(d, 8, 4, false), pos(d, 12, 4, false), 18, 2)
    };
    // x86, x86-64, 32-bit ARM, ARM64, ARM64EC and ARM64X.
    if !matches!(machine, 0x14c | 0x8664 | 0x1c0 | 0x1c2 | 0x1c4 | 0xaa64 | 0xa641 | 0xa64e) {
        seen.instead("something other than object code, such as assembly");
        return;
    }
    if count > d.len() / entry {
        return;
    }
    let strings = symbols + count * entry;
    let mut k = 0;
    while k < count {
        let at = symbols + k * entry;
        let section = uint(d, at + 12, index, false);
        let class = uint(d, at + 12 + index + 2, 1, false);
        // In a section (numbered from 1; the negative ones are absolute
        // and debugging symbols), external.
        if section >= 1 && section < 1 << (8 * index - 1) && class == 2 {
            let name = if uint(d, at, 4, false) == 0 {
                c_string(d, strings.saturating_add(uint(d, at + 4, 4, false)))
            } else {
                let short = d.get(at..at + 8).unwrap_or(&[]);
                let mut end = 0;
                while end < short.len() && short[end] != 0 {
                    end += 1;
                }
                &short[..end]
            };
            // 32-bit x86 puts an underscore before C names.
            match name.split_first() {
                Some((b'_', rest)) if machine == 0x14c => seen.defined(rest),
                _ => seen.defined(name),
            }
        }
        k += 1 + uint(d, at + 12 + index + 3, 1, false);
    }
}

/// The unsigned integer of `len` bytes at `at`; 0 where the data ends
/// before it.
fn uint(data: &[u8], at: usize, len: usize, big: bool) -> usize {
    let bytes = match data.get(at..at.saturating_add(len)) {
        Some(bytes) => bytes,
        None => return 0,
    };
    let mut value: u64 = 0;
    for i in 0..len {
        let byte = if big { bytes[i] } else { bytes[len - 1 - i] };
        value = value << 8 | byte as u64;
    }
    value.min(usize::MAX as u64) as usize
}

/// An offset, size or count at `at`: no more than the data's length, so
/// that sums of a few never overflow, whatever a damaged file says.
fn pos(data: &[u8], at: usize, len: usize, big: bool) -> usize {
    uint(data, at, len, big).min(data.len())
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

/// A decimal field of an archive member's header, blanks after it.
fn decimal(field: &[u8]) -> usize {
    let mut value: usize = 0;
    for &b in field {
        if !b.is_ascii_digit() {
            break;
        }
        value = value.saturating_mul(10).saturating_add((b - b'0') as usize);
    }
    value
}
