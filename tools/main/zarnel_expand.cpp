// The CMake build's zarnel-expand executable. It lives apart from the tool's
// other sources so that builds compiling every file of tools/ into a library
// (the Rust package's build script) leave out this `main`.
#include "tools/zarnel_expand.h"

int main(int argc, char** argv) { return zarnel_expand_main(argc, argv); }
