// The command-line expander as a function, for the programs that are it:
// the CMake build's executable and the Rust package's binary.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Runs zarnel-expand with the command line `argv` (argv[0] the program) and
// returns its exit status. Writes to standard output and standard error.
int zarnel_expand_main(int argc, char** argv);

#ifdef __cplusplus
}
#endif
