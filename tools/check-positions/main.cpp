// torvel-check-positions SOURCE NAME OUT [OTHER OTHER_NAME]...: writes OUT, the positions of the
// checks registered in SOURCE, recorded under the file name NAME (the path that reports show);
// functions not defined in SOURCE are looked for in the OTHER sources, recorded as their
// OTHER_NAME. The build runs it before compiling SOURCE; a check whose position cannot be found
// fails the build here, with a message in the compilers' own form that names the check.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/check-positions/scan.hpp"

namespace {

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::cerr << "usage: torvel-check-positions SOURCE NAME OUT [OTHER OTHER_NAME]...\n";
    return 2;
  }
  std::string source;
  if (!read_file(argv[1], source)) {
    std::cerr << argv[1] << ": error: cannot read the source\n";
    return 1;
  }
  std::vector<std::string> other_texts;
  std::vector<std::string_view> other_names;
  for (int k = 4; k + 1 < argc; k += 2) {
    if (!read_file(argv[k], other_texts.emplace_back())) {
      std::cerr << argv[k] << ": error: cannot read the source\n";
      return 1;
    }
    other_names.emplace_back(argv[k + 1]);
  }
  const std::vector<std::string_view> others(other_texts.begin(), other_texts.end());
  const auto positions = torvel::positions::scan_positions(source, others);
  if (!positions) {
    std::cerr << argv[1];
    if (positions.error().line != 0) {
      std::cerr << ':' << positions.error().line;
    }
    std::cerr << ": error: " << positions.error().message << '\n';
    return 1;
  }
  const std::string text = torvel::positions::render_positions(argv[2], *positions, other_names);
  // Rewritten only when it changes, so that only a moved check recompiles its source.
  std::string current;
  if (read_file(argv[3], current) && current == text) {
    return 0;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << argv[3] << ": error: cannot write the positions\n";
    return 1;
  }
  return 0;
}
