// Doc comments of every kind, with quotes and hashes that set the raw
// string's hashes, beside comments that are not doc comments.
/// outer line
///no space
///
///	tab and trailing spaces   
/// a "b"# c
/// "
/// # "## "#
/// ends in a quote"
/// "#"## "### "#"
/// backslashes \ \\ \" \n and Unicode é€😀
/// a */ in a line doc
///! outer doc starting with a bang
//! inner line
//!
//!no space
//! inner "quoted"# text
/** block */
/**block*/
/** a /* nested */ b */
/**
 * several
 * lines with "quotes"#
 */
/*! inner block */
/*!*/
/*! "## */
/** "### */
/**"*/
x
//// four slashes: a plain comment
/***/ /**/ /*** three stars: plain */ /*!/ x */
// plain comment /// with a doc marker inside
y
