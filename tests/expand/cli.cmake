# Command-line behaviour of zarnel-expand, one expect_run per case.
# Fixtures live in DIR; scratch files go to OUT.

file(MAKE_DIRECTORY ${OUT})
set(failures 0)

# Expected texts that hold semicolons go through files (STDOUT_FILE): a
# semicolon in a function argument would split it into a list.
# expect_run(NAME ARGS ... [RC n] [STDIN file] [ENV VAR=value ...]
#            [STDOUT text] [STDOUT_FILE path] [EMPTY_STDOUT]
#            [STDOUT_MATCH regex ...] [STDERR text] [STDERR_MATCH regex ...]
#            [SLASHES])
# SLASHES: paths in stderr are compared with / for separators, as Windows
# joins module paths with \ (as the compiler does there).
function(expect_run name)
  cmake_parse_arguments(A "EMPTY_STDOUT;SLASHES" "RC;STDIN;STDOUT;STDOUT_FILE;STDERR"
                        "ARGS;ENV;STDOUT_MATCH;STDERR_MATCH" ${ARGN})
  set(cmd ${EMULATOR} ${TOOL} ${A_ARGS})
  if(A_ENV)
    set(cmd ${CMAKE_COMMAND} -E env ${A_ENV} ${cmd})
  endif()
  set(input)
  if(A_STDIN)
    set(input INPUT_FILE ${A_STDIN})
  endif()
  execute_process(COMMAND ${cmd} ${input} WORKING_DIRECTORY ${DIR}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(A_SLASHES AND EMULATOR MATCHES "wine")
    string(REPLACE "\\" "/" err "${err}")
  endif()

  set(problems "")
  if(NOT "${rc}" STREQUAL "${A_RC}")
    string(APPEND problems "  exit status ${rc}, expected ${A_RC}\n")
  endif()
  if(A_EMPTY_STDOUT AND NOT out STREQUAL "")
    string(APPEND problems "  stdout should be empty\n")
  endif()
  if(DEFINED A_STDOUT AND NOT out STREQUAL A_STDOUT)
    string(APPEND problems "  stdout differs\n")
  endif()
  if(A_STDOUT_FILE)
    file(READ ${A_STDOUT_FILE} want)
    if(NOT out STREQUAL want)
      string(APPEND problems "  stdout differs from ${A_STDOUT_FILE}\n")
    endif()
  endif()
  foreach(re ${A_STDOUT_MATCH})
    if(NOT out MATCHES "${re}")
      string(APPEND problems "  stdout does not match '${re}'\n")
    endif()
  endforeach()
  if(DEFINED A_STDERR AND NOT err STREQUAL A_STDERR)
    string(APPEND problems "  stderr differs\n")
  endif()
  foreach(re ${A_STDERR_MATCH})
    if(NOT err MATCHES "${re}")
      string(APPEND problems "  stderr does not match '${re}'\n")
    endif()
  endforeach()

  if(problems)
    message("${name}: FAILED\n${problems}--- stdout:\n${out}--- stderr:\n${err}---")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  else()
    message(STATUS "${name}: ok")
  endif()
  set(last_stdout "${out}" PARENT_SCOPE)
endfunction()

# --- Options --------------------------------------------------------------
expect_run(version ARGS --version RC 0 STDOUT "zarnel-expand 0.1.0\n")
expect_run(help ARGS --help RC 0
  STDOUT_MATCH "Usage: zarnel-expand" "--plain" "--no-format" "--tokens"
               "--message-format=" "--color=" "--help" "--version"
               "mod NAME;" "NAME/mod.rs" ".path = " "includes itself"
               "256 deep" "cfg_attr\\(PRED, derive\\(Error\\)\\)"
               "how many" "FILE:LINE:COL" "--no-provide" "--provide" "--paths=core\\|std"
               "RUSTC_BOOTSTRAP" "--edition=YEAR" "Cargo.toml" "edition.workspace = true")
expect_run(no-files ARGS RC 2 EMPTY_STDOUT STDERR_MATCH "no input files")
expect_run(unknown-option ARGS --bogus ok.rs RC 2 EMPTY_STDOUT
  STDERR_MATCH "unknown option '--bogus'" "--help")
expect_run(bad-color ARGS --color=sometimes ok.rs RC 2 EMPTY_STDOUT
  STDERR_MATCH "sometimes")
expect_run(bad-message-format ARGS --message-format json ok.rs RC 2
  EMPTY_STDOUT STDERR_MATCH "json")
expect_run(bad-paths ARGS --paths=alloc ok.rs RC 2
  EMPTY_STDOUT STDERR_MATCH "unknown paths 'alloc' \\(expected core or std\\)")

# --- Input errors: exit 2 and nothing on stdout, even for the good files ---
expect_run(missing-file ARGS --plain ok.rs missing.rs RC 2 EMPTY_STDOUT
  STDERR "zarnel-expand: missing.rs: No such file or directory\n")
expect_run(not-utf8 ARGS --plain ok.rs latin1.rs RC 2 EMPTY_STDOUT
  STDERR "zarnel-expand: latin1.rs:2:7: not valid UTF-8 (byte 0xE9)\n")
expect_run(directory ARGS --plain . RC 2 EMPTY_STDOUT
  STDERR "zarnel-expand: .: Is a directory\n")

# --- Standard input reads like a file ---------------------------------------
expect_run(plain-file ARGS --plain ok.rs RC 0)
file(WRITE ${OUT}/ok.plain "${last_stdout}")
expect_run(plain-stdin ARGS --plain - STDIN ${DIR}/ok.rs RC 0
  STDOUT_FILE ${OUT}/ok.plain)
file(WRITE ${OUT}/ok.plain2 "${last_stdout}${last_stdout}")
expect_run(two-files ARGS --plain ok.rs - STDIN ${DIR}/ok.rs RC 0
  STDOUT_FILE ${OUT}/ok.plain2)

# --- The readable layout ----------------------------------------------------
# A first line says which compiler the expansion is for, each file is
# introduced by a comment naming it and counting its items, each item by a
# comment naming it and where it is declared. The tests of the layout choose
# the compiler, so that the rustc on PATH does not matter.
set(pinned --provide --paths=core)
expect_run(layout ARGS --no-format ${pinned} ok.rs RC 0
  STDOUT_MATCH "^// expanded as for the options given: ::core::error::Error, provide methods\n\n// ok.rs: 2 deriving items\n// expansion of NotFound \\(ok.rs:5\\)\n"
               "\n// expansion of store::StoreError \\(ok.rs:10\\)\n"
               "impl ::core::fmt::Display for NotFound")
file(WRITE ${OUT}/ok.layout "${last_stdout}")

# rustfmt is found on PATH and fed the layout through a pipe; when it fails,
# or there is none, the built-in layout is printed. The stand-ins name
# their tools by absolute path: PATH holds only their own folder.
file(MAKE_DIRECTORY ${OUT}/good-bin ${OUT}/bad-bin ${OUT}/no-bin)
file(WRITE ${OUT}/good-bin/rustfmt
  "#!/bin/sh\n[ \"$*\" = \"--edition 2021 --emit stdout\" ] || exit 3\n"
  "echo '// formatted'\nexec /bin/cat\n")
file(WRITE ${OUT}/bad-bin/rustfmt "#!/bin/sh\n/bin/cat >/dev/null\nexit 1\n")
file(CHMOD ${OUT}/good-bin/rustfmt ${OUT}/bad-bin/rustfmt
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${OUT}/ok.formatted "// formatted\n${last_stdout}")
# Windows builds print the built-in layout: the tool runs rustfmt only
# where it has posix_spawn.
if(NOT EMULATOR MATCHES "wine")
  expect_run(rustfmt-used ARGS ${pinned} ok.rs RC 0 ENV PATH=${OUT}/good-bin
    STDOUT_FILE ${OUT}/ok.formatted)
endif()
expect_run(rustfmt-fails ARGS ${pinned} ok.rs RC 0 ENV PATH=${OUT}/bad-bin
  STDOUT_FILE ${OUT}/ok.layout)
expect_run(rustfmt-absent ARGS ${pinned} ok.rs RC 0 ENV PATH=${OUT}/no-bin
  STDOUT_FILE ${OUT}/ok.layout)
expect_run(no-format-wins ARGS --no-format ${pinned} ok.rs RC 0 ENV PATH=${OUT}/good-bin
  STDOUT_FILE ${OUT}/ok.layout)

# --- Diagnostics ------------------------------------------------------------
# The compiler's layout: a span over several lines is underlined to the end
# of its first line; tabs in the source line are kept in the underline.
expect_run(human ARGS --no-format --color=never broken.rs RC 1
  STDOUT_MATCH "compile_error"
  STDERR "error: missing #[error(\"...\")] display attribute\n --> broken.rs:5:2\n  |\n5 | \tSecond {\n  | \t^^^^^^^^\n\n")
expect_run(short ARGS --plain --message-format=short broken.rs RC 1
  STDERR "broken.rs:5:2: error: missing #[error(\"...\")] display attribute\n")
string(ASCII 27 esc)
expect_run(color-always ARGS --plain --color=always broken.rs RC 1
  STDERR_MATCH "^${esc}\\[1;31merror${esc}\\[0m")
expect_run(color-auto-off-a-terminal ARGS --plain broken.rs RC 1
  STDERR_MATCH "^error: missing")

# A file of several pieces (over 1 MiB) with a bad token at its very end:
# the error, and none of the expansions before it.
file(READ ${DIR}/ok.rs ok_text)
string(REPEAT "${ok_text}\n// padding padding padding padding padding padding padding\n" 4000 big_text)
string(LENGTH "${big_text}" big_bytes)
if(big_bytes LESS 1100000)
  message(FATAL_ERROR "large-bad-file fixture too small: ${big_bytes} bytes")
endif()
file(WRITE ${OUT}/large-bad.rs "${big_text}\"unterminated\n")
string(REGEX MATCHALL "\n" big_lines "${big_text}")
list(LENGTH big_lines big_line_count)
math(EXPR bad_line "${big_line_count} + 1")
expect_run(large-bad-file ARGS --plain --message-format=short ${OUT}/large-bad.rs RC 1
  EMPTY_STDOUT STDERR_MATCH "large-bad.rs:${bad_line}:1: error: ")

# A long source line is shown as the compiler shows it: the part around the
# column, with `...` where it is cut.
string(REPEAT "1, " 30000 before)
string(REPEAT ", 1" 30000 after)
file(WRITE ${OUT}/long-line.rs "fn f() { g(${before}`${after}) }\n")
string(REPEAT " 1," 21 shown_before)
string(REPEAT ", 1" 21 shown_after)
string(REPEAT " " 67 caret_indent)
expect_run(long-line ARGS --plain --color=never ${OUT}/long-line.rs RC 1 EMPTY_STDOUT
  STDERR "error: unknown start of token: `\n --> ${OUT}/long-line.rs:1:90012\n  |\n1 | ...${shown_before} `${shown_after}, ...\n  | ${caret_indent}^\n\n")

# --- Files too large to read ---------------------------------------------------
# Past 256 MiB a file is refused, whether its size is known before it is
# read (a sparse file) or only as it is read (a device that never ends).
# (`.` for the message's semicolon, which would split the argument.)
set(too_large "larger than 256 MiB, more than zarnel-expand reads from one file. split it into modules\n$")
find_program(TRUNCATE truncate)
if(TRUNCATE)
  file(REMOVE ${OUT}/sparse.rs)
  execute_process(COMMAND ${TRUNCATE} -s 2G ${OUT}/sparse.rs RESULT_VARIABLE sparse_rc)
  if(sparse_rc EQUAL 0)
    expect_run(sparse-file ARGS --plain ${OUT}/sparse.rs RC 2 EMPTY_STDOUT
      STDERR_MATCH "^zarnel-expand: [^\n]*/sparse.rs: ${too_large}")
  endif()
  file(REMOVE ${OUT}/sparse.rs)
endif()
if(EXISTS /dev/zero AND NOT EMULATOR MATCHES "wine")
  expect_run(endless-device ARGS --plain /dev/zero RC 2 EMPTY_STDOUT
    STDERR_MATCH "^zarnel-expand: /dev/zero: ${too_large}")
endif()

# --- Nothing found is said ----------------------------------------------------
expect_run(none-readable ARGS --no-format ${pinned} none.rs RC 0
  STDOUT "// expanded as for the options given: ::core::error::Error, provide methods\n\n// none.rs: no deriving items\n\n"
  STDERR "")
expect_run(none-plain ARGS --plain none.rs RC 0 EMPTY_STDOUT
  STDERR "zarnel-expand: no struct, enum or union derives Error in the files read\n")

# --- A crate's modules, followed as the compiler finds their files ----------
# The headers of the readable layout name each file in the order the
# compiler reads them, and each item by its module path.
expect_run(crate ARGS --no-format ${pinned} crate/src/lib.rs RC 0 STDERR "")
string(REGEX MATCHALL "// [^\n]*\n" headers "${last_stdout}")
string(JOIN "" headers ${headers})
# Windows joins module paths with its own separator, as the compiler does
# there.
if(EMULATOR MATCHES "wine")
  string(REPLACE "\\" "/" headers "${headers}")
endif()
file(READ ${DIR}/crate.headers want_headers)
if(NOT headers STREQUAL want_headers)
  message("crate-headers: FAILED\n--- got:\n${headers}--- want (crate.headers):\n${want_headers}---")
  math(EXPR failures "${failures} + 1")
endif()
# Standard input is no crate root: its modules are not looked for.
expect_run(stdin-not-walked ARGS --plain - STDIN ${DIR}/crate/src/lib.rs RC 0
  STDERR "")
# Modules that cannot be followed are errors at their declaration; the
# rest is expanded.
# /dev/zero is a device on POSIX systems only; on Windows it is a file
# that is not there.
set(device_error "couldn't read \"/dev/zero\": not a regular file")
if(EMULATOR MATCHES "wine")
  set(device_error "file not found for module `device`: create \"/dev/zero\"")
endif()
expect_run(walk-broken SLASHES ARGS --plain --message-format=short walk/broken/lib.rs RC 1
  STDOUT_MATCH "for Kept"
  STDERR "walk/broken/lib.rs:1:5: error: file not found for module `absent`: create \"walk/broken/absent.rs\" or \"walk/broken/absent/mod.rs\"
walk/broken/lib.rs:2:5: error: file for module `twice` found at both \"walk/broken/twice.rs\" and \"walk/broken/twice/mod.rs\": delete or rename one of them
walk/broken/lib.rs:4:5: error: ${device_error}
walk/broken/lib.rs:6:5: error: couldn't read \"walk/broken/.\": Is a directory
walk/broken/../../latin1.rs:2:7: error: not valid UTF-8 (byte 0xE9)
")
expect_run(walk-self SLASHES ARGS --plain --message-format=short walk/loop/lib.rs RC 1
  EMPTY_STDOUT
  STDERR "walk/loop/lib.rs:3:5: error: circular modules: walk/loop/lib.rs -> walk/loop/lib.rs\n")
expect_run(walk-cycle SLASHES ARGS --plain --message-format=short walk/cycle/a.rs RC 1
  EMPTY_STDOUT
  STDERR "walk/cycle/b.rs:2:5: error: circular modules: walk/cycle/a.rs -> walk/cycle/b.rs -> walk/cycle/a.rs\n")
# A chain of distinct files deeper than the bound stops at it.
file(MAKE_DIRECTORY ${OUT}/deep)
foreach(i RANGE 0 300)
  math(EXPR next "${i} + 1")
  file(WRITE ${OUT}/deep/f${i}.rs "#[path = \"f${next}.rs\"]\nmod f${next};\n")
endforeach()
file(WRITE ${OUT}/deep/f301.rs "")
expect_run(walk-deep SLASHES ARGS --plain --message-format=short ${OUT}/deep/f0.rs RC 1
  STDERR "${OUT}/deep/f255.rs:2:5: error: module files nest more than 256 deep: `f256` is not followed\n")

# --- The compiler the expansion is for ---------------------------------------
# By default the rustc on PATH decides (stand-ins here, which print what
# `rustc -vV` does); the options decide instead, each on its own.
if(NOT EMULATOR MATCHES "wine")
  foreach(release 1.80.1 1.81.0 1.97.0-nightly)
    file(MAKE_DIRECTORY ${OUT}/rustc-${release})
    file(WRITE ${OUT}/rustc-${release}/rustc
      "#!/bin/sh\n[ \"$*\" = \"-vV\" ] || exit 3\n"
      "printf 'rustc ${release}\\nbinary: rustc\\nrelease: ${release}\\nLLVM version: 19\\n'\n")
    file(CHMOD ${OUT}/rustc-${release}/rustc
      PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endforeach()
  # A case per compiler: its name, the rustc release on PATH and
  # RUSTC_BOOTSTRAP (- for none), the first line, the options.
  foreach(case
      "old|1.80.1|-|rustc 1.80.1 \\(the rustc on PATH\\): ::std::error::Error, no provide methods"
      "core|1.81.0|-|rustc 1.81.0 \\(the rustc on PATH\\): ::core::error::Error, no provide methods"
      "nightly|1.97.0-nightly|-|rustc 1.97.0-nightly \\(the rustc on PATH\\): ::core::error::Error, provide methods"
      "bootstrap|1.81.0|1|rustc 1.81.0 \\(the rustc on PATH\\): ::core::error::Error, provide methods"
      "one-option|1.80.1|-|rustc 1.80.1 \\(the rustc on PATH\\) and the options given: ::std::error::Error, provide methods|--provide"
      "other-option|1.97.0-nightly|-|rustc 1.97.0-nightly \\(the rustc on PATH\\) and the options given: ::std::error::Error, provide methods|--paths=std"
      "options-only|1.80.1|-|the options given: ::core::error::Error, no provide methods|--paths=core|--no-provide"
      "no-rustc|-|-|a current stable compiler \\(no rustc on PATH\\): ::core::error::Error, no provide methods")
    string(REPLACE "|" ";" fields "${case}")
    list(POP_FRONT fields name release bootstrap line)
    set(path ${OUT}/no-bin)
    if(NOT release STREQUAL "-")
      set(path ${OUT}/rustc-${release})
    endif()
    set(env PATH=${path})
    if(NOT bootstrap STREQUAL "-")
      list(APPEND env RUSTC_BOOTSTRAP=${bootstrap})
    endif()
    expect_run(compiler-${name} ARGS --no-format ${fields} ../struct_backtrace.rs RC 0
      ENV --unset=RUSTC_BOOTSTRAP ${env}
      STDOUT_MATCH "^// expanded as for ${line}\n\n")
  endforeach()
endif()

# --- Backtrace fields: provide where the compiler has it ------------------
expect_run(provide ARGS --plain --provide ../struct_backtrace.rs RC 0
  STDOUT_MATCH "provide !")
expect_run(std-paths ARGS --plain --paths=std ../struct_backtrace.rs RC 0
  STDOUT_MATCH "impl :: std :: error :: Error for TraceOnly")
if(last_stdout MATCHES "core :: error")
  message("std-paths: FAILED\n  a core path is written\n${last_stdout}")
  math(EXPR failures "${failures} + 1")
endif()
expect_run(no-provide ARGS --plain --no-provide --paths=core ../struct_backtrace.rs RC 0
  STDOUT_MATCH "impl :: core :: error :: Error for TraceOnly {}")
if(last_stdout MATCHES "provide")
  message("no-provide: FAILED\n  a provide method is written\n${last_stdout}")
  math(EXPR failures "${failures} + 1")
endif()

# --- Editions: each crate's from its Cargo.toml, or --edition -----------------
# A 2018 crate writes `impl#generics` inside a macro call, which 2021
# reserves; its module file is read as its root is, and its header names the
# manifest that chose (with the separators of the system: `sep`).
set(sep "[/\\]")
expect_run(edition-from-manifest ARGS --no-format ${pinned} editions/e2018/src/lib.rs RC 0
  STDERR ""
  STDOUT_MATCH "\n// editions/e2018/src/lib.rs: 1 deriving item \\(edition 2018, from editions${sep}e2018${sep}Cargo.toml\\)\n"
               "\n// editions/e2018/src${sep}inner.rs: 1 deriving item\n")
expect_run(edition-option-wins ARGS --plain --message-format=short --edition=2021
  editions/e2018/src/lib.rs RC 1
  STDERR "editions/e2018/src/lib.rs:6:9: error: prefix `impl` is unknown (reserved since Rust 2021, and --edition 2021 reads the file so: insert a space, or give an older edition)\n")
expect_run(edition-2015-by-default ARGS --plain editions/e2015/src/lib.rs RC 0 STDERR ""
  STDOUT_MATCH "let Self \\{async , await , dyn , try\\} = self")
expect_run(edition-2015-words-are-keywords-later ARGS --plain --message-format=short
  --edition 2018 editions/e2015/src/lib.rs RC 1
  STDERR "editions/e2015/src/lib.rs:5:5: error: expected identifier\n")
foreach(member member inline)
  expect_run(edition-from-workspace-${member} ARGS --no-format ${pinned}
    editions/ws/${member}/src/lib.rs RC 0 STDERR ""
    STDOUT_MATCH "// editions/ws/${member}/src/lib.rs: 1 deriving item \\(edition 2018, from editions${sep}ws${sep}Cargo.toml\\)\n")
endforeach()
expect_run(edition-unknown SLASHES ARGS --plain editions/bad/src/lib.rs RC 2 EMPTY_STDOUT
  STDERR "zarnel-expand: editions/bad/src/lib.rs: editions/bad/Cargo.toml:4: unknown edition \"2027\" (expected 2015, 2018, 2021 or 2024): correct it, or give --edition\n")
expect_run(edition-unknown-but-chosen ARGS --plain --edition 2021 editions/bad/src/lib.rs RC 0)
expect_run(edition-bad-option ARGS --edition=2020 ok.rs RC 2 EMPTY_STDOUT
  STDERR_MATCH "unknown edition '2020' \\(expected 2015, 2018, 2021 or 2024\\)")
expect_run(edition-missing-value ARGS ok.rs --edition RC 2 EMPTY_STDOUT
  STDERR_MATCH "option '--edition' needs a value")
# Standard input has no Cargo.toml: 2021 unless --edition says otherwise.
expect_run(edition-stdin ARGS --plain --message-format=short - STDIN ${DIR}/editions/e2018/src/lib.rs RC 1
  STDERR_MATCH "^<stdin>:6:9: error: prefix `impl` is unknown \\(reserved since Rust 2021")
expect_run(edition-stdin-chosen ARGS --plain --edition=2018 - STDIN ${DIR}/editions/e2018/src/lib.rs RC 0)
# 2024 reserves `gen`, `#"` and `##`; --tokens lexes by the edition too.
file(WRITE ${OUT}/gen.rs "#[derive(Error, Debug)]\n#[error(\"{gen}\")]\npub struct G { gen: u8 }\n")
expect_run(edition-gen-before-2024 ARGS --plain --edition=2021 ${OUT}/gen.rs RC 0)
expect_run(edition-gen-2024 ARGS --plain --message-format=short --edition=2024 ${OUT}/gen.rs RC 1
  STDERR_MATCH "gen.rs:3:16: error: expected identifier\n$")
file(WRITE ${OUT}/hashes.rs "m!(a ## b);\n")
expect_run(edition-tokens-2021 ARGS --tokens --edition=2021 ${OUT}/hashes.rs RC 0
  STDOUT_MATCH "Punct # Joint\nPunct # Alone\n")
expect_run(edition-tokens-2024 ARGS --tokens --message-format=short --edition=2024 ${OUT}/hashes.rs RC 1
  STDERR_MATCH "hashes.rs:1:6: error: reserved multi-hash token is forbidden \\(reserved since Rust 2024")

# --- cfg_attr: the layout says under which predicate an expansion holds ------
expect_run(cfg-attr-layout ARGS --no-format ../cfg_attr.rs RC 1
  STDOUT_MATCH "// expansion of A \\(../cfg_attr.rs:7\\), in effect when cfg\\(feature = \"std\"\\) holds\n"
               "// expansion of D \\(../cfg_attr.rs:22\\), in effect when cfg\\(all\\(unix, feature = \"x\"\\)\\) holds\n"
               "// expansion of E \\(../cfg_attr.rs:30\\)\n")

# --- Renamed derives, and items the walk does not read ----------------------
# A derive renamed by a `use` is expanded; one in a function body is named
# in a note after the header (on standard error with --plain), so the count
# never silently leaves it out.
expect_run(skipped ARGS --no-format ${pinned} skipped.rs RC 0
  STDOUT_MATCH "\n// skipped.rs: 1 deriving item\n// skipped.rs:10: Local derives Error inside a function body: not expanded\n// expansion of Renamed \\(skipped.rs:5\\)\n")
expect_run(skipped-plain ARGS --plain ${pinned} skipped.rs RC 0
  STDOUT_MATCH "^[^\n]*Renamed[^\n]*\n$"
  STDERR "zarnel-expand: note: skipped.rs:10: Local derives Error inside a function body: not expanded\n")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} command-line case(s) failed")
endif()
