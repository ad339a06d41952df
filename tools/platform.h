// The few POSIX calls the tool makes, on Windows too (MinGW, MSVC): the
// same names through the C runtime's <io.h>, flags it lacks as no-ops, and
// standard streams without newline translation, so that output is the same
// bytes everywhere and CRLF input reaches the lexer as it is.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows handles are not inherited unless asked
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_BINARY
#define O_BINARY 0  // POSIX never translates newlines
#endif

namespace zarnel::tool {

// open(2) on a path as the platform spells it: wide characters on Windows.
inline int open_path(const std::filesystem::path& path, int flags) {
#ifdef _WIN32
  return ::_wopen(path.c_str(), flags);
#else
  return ::open(path.c_str(), flags);
#endif
}

// The error of a failed open: Windows refuses to open a directory
// (EACCES), where POSIX opens it and the read fails with EISDIR.
inline int open_error(const std::filesystem::path& path, int error) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) ? EISDIR : error;
}

inline void binary_stdio() {
#ifdef _WIN32
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
#endif
}

}  // namespace zarnel::tool
