// Writes the seed corpora of the fuzz targets from Rust source files:
//   zarnel_fuzz_seeds OUT_DIR FILE.rs...
// For every item of every file that derives Error: OUT_DIR/derive/NAME-N.rs,
// the canonical text of the tokens the derive receives, and
// OUT_DIR/abi/NAME-N.bin, the wire buffer the bridge would pass for them
// (spans numbered as the lexer numbers them). The lexer target reads the
// source files themselves in place (run.sh), so they are not copied.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/wire.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "text/source_map.h"
#include "tools/items.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) {
    std::fprintf(stderr, "usage: zarnel_fuzz_seeds OUT_DIR FILE.rs...\n");
    return 2;
  }
  fs::path out = argv[1];
  for (const char* dir : {"derive", "abi"}) fs::create_directories(out / dir);
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    fs::path input = argv[i];
    std::ifstream in(input, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = input.stem().string();
    zarnel::SourceMap map;
    zarnel::LexResult lexed = zarnel::lex_file(map, map.add_file(input.string(), text));
    if (!lexed.ok()) {
      continue;  // seeds only the lexer, which reads the file in place
    }
    int n = 0;
    for (const auto& item : zarnel::tool::find_deriving_items(lexed.tokens)) {
      std::string stem = name + "-" + std::to_string(++n);
      std::string buffer;
      zarnel::wire::encode_input(item.tokens, buffer);
      if (!write(out / "derive" / (stem + ".rs"), zarnel::to_text(item.tokens) + "\n") ||
          !write(out / "abi" / (stem + ".bin"), buffer)) {
        return 1;
      }
      written += 2;
    }
  }
  std::printf("%d seed files in %s\n", written, out.string().c_str());
  return 0;
}
