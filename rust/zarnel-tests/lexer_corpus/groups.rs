// Groups nested and empty, and tokens pressed against delimiters.
() [] {} ()[]{} ([{}]) {[()]} (((x))) [[[]]]
f(a, [b], {c}) a(b)c [x](y){z}
(,) [;] {:} (.) (..) (::) (#) ($) (?) (!) (~)
({ /// doc inside groups
}) [ /** block doc */ ] { //! inner
}
