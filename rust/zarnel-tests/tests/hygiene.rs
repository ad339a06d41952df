//! Messages and fields written in different macro contexts: a placeholder
//! or a `.field` argument reads the local the pattern binds for that field,
//! so it must find that binding whichever side wrote the message, the whole
//! attribute or the fields. A name that is no field keeps the context it
//! was written in.

#![deny(warnings)]

use zarnel::Error;

// The message from the caller, the fields from the macro.
macro_rules! with_message {
    ($name:ident, $msg:tt) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        pub struct $name {
            pub code: i32,
            pub r#type: &'static str,
        }
    };
    ($name:ident, $msg:tt, $($arg:tt)*) => {
        #[derive(Error, Debug)]
        #[error($msg, $($arg)*)]
        pub struct $name {
            pub code: i32,
            pub r#type: &'static str,
        }
    };
}

with_message!(Busy, "busy {code} {kind:?}", kind = .r#type);
with_message!(BusyRaw, "busy {r#type}");
with_message!(BusyArgs, "busy {} {}", .code, .code + 1);

// The whole attribute from the caller.
macro_rules! with_attribute {
    ($name:ident, #[$attr:meta]) => {
        #[derive(Error, Debug)]
        #[$attr]
        pub struct $name {
            pub code: i32,
        }
    };
}

with_attribute!(WholeAttribute, #[error("code {code:>4}|{}", .code * 2)]);

// The fields from the caller, the message from the macro.
macro_rules! with_fields {
    ($name:ident { $($field:tt)* }) => {
        #[derive(Error, Debug)]
        #[error("code {code}, {}", .code)]
        pub struct $name { $($field)* }
    };
}

with_fields!(CallerFields { pub code: i32 });

// Both from the caller, through the macro.
macro_rules! whole_item {
    ($($item:tt)*) => {
        #[derive(Error, Debug)]
        $($item)*
    };
}

whole_item! {
    #[error("both {code} {}", .code)]
    pub struct BothFromCaller { pub code: i32 }
}

// Both inside the macro, with no argument from the caller at all.
macro_rules! fixed {
    () => {
        #[derive(Error, Debug)]
        #[error("fixed {code}")]
        pub struct Fixed {
            pub code: i32,
        }
    };
}

fixed!();

// A name that is no field: the caller's constant, seen from the caller's
// message.
const LIMIT: i32 = 7;
with_message!(WithConstant, "{code} of {LIMIT}");

// Positions: the message from the caller, the fields from the macro, and
// `.0` from either.
macro_rules! positional {
    ($name:ident, $msg:tt) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        pub struct $name(pub i32, pub &'static str);
    };
    ($name:ident, $msg:tt, args) => {
        #[derive(Error, Debug)]
        #[error($msg, .1, .0)]
        pub struct $name(pub i32, pub &'static str);
    };
    ($name:ident, $msg:tt, $($arg:tt)*) => {
        #[derive(Error, Debug)]
        #[error($msg, $($arg)*)]
        pub struct $name(pub i32, pub &'static str);
    };
}

positional!(Positions, "{0} {1}");
positional!(PositionsMacroArgs, "{} {}", args);
positional!(PositionsCallerArgs, "{} {}", .1, .0);

// Enum variants: the message on the enum and on a variant from the caller,
// the variants' fields from the macro.
macro_rules! with_variants {
    ($name:ident, $enum_msg:tt, $variant_msg:tt) => {
        #[derive(Error, Debug)]
        #[error($enum_msg)]
        pub enum $name {
            Named {
                code: i32,
            },
            #[error($variant_msg, .1)]
            Tuple(i32, i32),
        }
    };
}

with_variants!(Variants, "named {code}", "tuple {0} {}");

// The variants' fields from the caller, the messages from the macro.
macro_rules! with_caller_variant_fields {
    ($name:ident, { $($named:tt)* }, ($($tuple:tt)*)) => {
        #[derive(Error, Debug)]
        pub enum $name {
            #[error("named {code} {}", .code)]
            Named { $($named)* },
            #[error("tuple {0} {}", .1)]
            Tuple($($tuple)*),
        }
    };
}

with_caller_variant_fields!(CallerVariants, { code: i32 }, (i32, i32));

#[test]
fn messages_find_fields_across_macro_contexts() {
    let cases: Vec<(String, &str)> = vec![
        (Busy { code: 3, r#type: "io" }.to_string(), "busy 3 \"io\""),
        (BusyRaw { code: 3, r#type: "io" }.to_string(), "busy io"),
        (BusyArgs { code: 3, r#type: "io" }.to_string(), "busy 3 4"),
        (WholeAttribute { code: 21 }.to_string(), "code   21|42"),
        (CallerFields { code: 5 }.to_string(), "code 5, 5"),
        (BothFromCaller { code: 6 }.to_string(), "both 6 6"),
        (Fixed { code: 8 }.to_string(), "fixed 8"),
        (WithConstant { code: 2, r#type: "" }.to_string(), "2 of 7"),
        (Positions(1, "a").to_string(), "1 a"),
        (PositionsMacroArgs(1, "a").to_string(), "a 1"),
        (PositionsCallerArgs(1, "a").to_string(), "a 1"),
        (Variants::Named { code: 9 }.to_string(), "named 9"),
        (Variants::Tuple(1, 2).to_string(), "tuple 1 2"),
        (CallerVariants::Named { code: 4 }.to_string(), "named 4 4"),
        (CallerVariants::Tuple(1, 2).to_string(), "tuple 1 2"),
    ];
    for (got, expected) in cases {
        assert_eq!(got, expected);
    }
}
