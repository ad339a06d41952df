// The side table behind spans of tokens lexed from text: which file, which
// bytes, which line and column. Span id 0 is the call site and has no source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/token.h"
#include "core/vec.h"

namespace zarnel {

// 1-based line; 1-based column counted in Unicode scalar values, as rustc
// reports columns.
struct LineCol {
  uint32_t line = 0;
  uint32_t col = 0;
};

struct SpanInfo {
  uint32_t file = 0;
  uint32_t lo = 0;  // byte offset of the first byte
  uint32_t hi = 0;  // byte offset one past the last byte
  LineCol start;    // position of the first character
  LineCol end;      // position just after the last character
};

class SourceMap {
 public:
  struct File {
    std::string name;
    std::string text;
  };

  SourceMap();

  uint32_t add_file(std::string name, std::string text);
  const File& file(uint32_t id) const { return files_[id]; }
  size_t file_count() const { return files_.size(); }

  Span add_span(const SpanInfo& info);
  // Where `span` is (resolving at the call site or not); nullptr for the
  // call site and for ids this map never handed out.
  const SpanInfo* info(Span span) const;
  size_t span_count() const { return spans_.size(); }

  // The text of a 1-based line of a file, without its line terminator.
  std::string_view line_text(uint32_t file, uint32_t line) const;

 private:
  Vec<File> files_;
  Vec<SpanInfo> spans_;  // index = span id; entry 0 is the call site
};

}  // namespace zarnel
