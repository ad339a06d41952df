#include "text/source_map.h"

#include <cstring>

namespace zarnel {

SourceMap::SourceMap() {
  // Span id 0 is the call site; its entry is a placeholder that info() never
  // hands out.
  spans_.emplace_back();
}

uint32_t SourceMap::add_file(std::string name, std::string text) {
  // A file is added to be lexed, which registers about one span per three
  // bytes of typical source: make room once instead of growing repeatedly.
  spans_.reserve(spans_.size() + text.size() / 3 + 16);
  files_.push_back(File{std::move(name), std::move(text)});
  return static_cast<uint32_t>(files_.size() - 1);
}

Span SourceMap::add_span(const SpanInfo& info) {
  spans_.push_back(info);
  return Span{static_cast<uint32_t>(spans_.size() - 1)};
}

const SpanInfo* SourceMap::info(Span span) const {
  const uint32_t id = span.place().id;  // where it is, however it resolves
  if (id == 0 || id >= spans_.size()) return nullptr;
  return &spans_[id];
}

std::string_view SourceMap::line_text(uint32_t file, uint32_t line) const {
  if (file >= files_.size() || line == 0) return {};
  std::string_view text = files_[file].text;
  // Only error reporting asks for lines, so a scan beats keeping a line index
  // for every file.
  size_t start = 0;
  for (uint32_t n = 1; n < line; ++n) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    if (nl == nullptr) return {};
    start = static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

}  // namespace zarnel
