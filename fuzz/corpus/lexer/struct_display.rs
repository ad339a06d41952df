// Structs: the Display impl that each kind of field list and format gets.

// No attribute: the Error impl only; the author writes Display.
#[derive(Error, Debug)]
pub struct Plain;

// A message without placeholders is written with write_str.
#[derive(Error, Debug)]
#[error("failed")]
pub struct Failed;

// Fields named in the format string become named arguments; a bare
// placeholder goes through as_display; the first placeholder of a field
// decides its binding.
#[derive(Error, Debug)]
#[error("read {path}: {code:#x} {path:?}")]
pub struct Read {
    path: String,
    code: u32,
}

// Positions become field__N bindings of the _N locals; a position that is
// no field stays a positional reference.
#[derive(Error, Debug)]
#[error("{0}: {1:?} {2}", "extra")]
pub struct Pair(String, u8);

// Shorthand in the arguments loses its dot; member accesses stay.
#[derive(Error, Debug)]
#[error("{}: {} of {}", .name, .count + 1, self.limit)]
pub struct Counted {
    name: String,
    count: u32,
    limit: u32,
}

#[derive(Error, Debug)]
#[error("first {}, nested {}", .0, .1.0)]
pub struct Nested(String, (u8, u8));

// Doubled braces are text; an explicit named argument wins over the field
// of that name; a raw field name gets a binding without r#.
#[derive(Error, Debug)]
#[error("{{literal}} {r#type} {limit}", limit = 10)]
pub struct Escaped {
    r#type: String,
    limit: u8,
}

// Arguments that end in a comma get no second comma before the bindings.
#[derive(Error, Debug)]
#[error("{code} {}", 7,)]
pub struct Trailing {
    code: u8,
}
