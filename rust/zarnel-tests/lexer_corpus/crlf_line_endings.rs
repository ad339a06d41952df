// Line endings written as CR LF: literal and doc texts hold plain LFs.
/// doc line
//! inner doc line
/** block
   doc */
"two
lines"
r"raw
two"
b"byte
string"
"continued\
    here"
x = 1;
