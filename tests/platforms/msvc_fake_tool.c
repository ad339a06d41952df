/* A stand-in for cl.exe, lib.exe and vswhere.exe in msvc_wine.sh, built
 * with MinGW: appends the command line it was started with and the INCLUDE,
 * LIB and PATH it got to the file %FAKE_MSVC_RECORD%, writes the file that
 * /Fo or /OUT: names (as the real tool would, so that the build goes on),
 * and as vswhere.exe prints %FAKE_VSWHERE_OUTPUT%. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static const char *value(const char *name) {
  const char *v = getenv(name);
  return v ? v : "(unset)";
}

int main(int argc, char **argv) {
  const char *record = getenv("FAKE_MSVC_RECORD");
  if (record) {
    FILE *f = fopen(record, "a");
    if (!f) return 2;
    fprintf(f, "%s\nINCLUDE=%s\nLIB=%s\nPATH=%s\n\n", GetCommandLineA(), value("INCLUDE"), value("LIB"),
            value("PATH"));
    fclose(f);
  }
#ifdef VSWHERE
  fputs(value("FAKE_VSWHERE_OUTPUT"), stdout);
#endif
  for (int i = 1; i < argc; i++) {
    const char *out = NULL;
    if (strncmp(argv[i], "/Fo", 3) == 0) out = argv[i] + 3;
    if (strncmp(argv[i], "/OUT:", 5) == 0) out = argv[i] + 5;
    if (out) {
      FILE *o = fopen(out, "wb");
      if (!o) return 3;
      fputs("fake", o);
      fclose(o);
    }
  }
  return 0;
}
