/*
 * Passes the command line unchanged to zarnel_expand_main, whose result becomes the exit status.
 */
#include "tools/zarnel_expand.h"

int main(int argc, char** argv) { return zarnel_expand_main(argc, argv); }
