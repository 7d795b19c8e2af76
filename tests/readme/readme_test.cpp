// Every ```cpp block of the README that begins with an #include is a whole source: it compiles
// against the project's headers (its positions found by the generator first, when it includes
// them), so the examples cannot drift from the code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using torvel::testing::describe;
using torvel::testing::ProcessRequest;
using torvel::testing::ProcessResult;
using torvel::testing::run_process;

// The file's bytes, unchanged. A path that can't be opened gives an empty string, which the test
// then meets as too few sources.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cuts out each block between an opening cpp fence and the next line that starts with a fence, in
// README order, and keeps those that start with an include. Other blocks are taken as fragments
// and skipped.
std::vector<std::string> whole_sources(const std::string& readme) {
  std::vector<std::string> out;
  constexpr std::string_view kOpen = "```cpp\n";
  for (std::size_t at = readme.find(kOpen); at != std::string::npos; at = readme.find(kOpen, at)) {
    at += kOpen.size();
    const std::size_t end = readme.find("\n```", at);
    // A fence that is never closed ends the search; the blocks found before it are still returned.
    if (end == std::string::npos) {
      break;
    }
    // `end` is the newline before the closing fence, so the + 1 keeps that newline as the end of
    // the block's last line.
    std::string block = readme.substr(at, end + 1 - at);
    if (block.starts_with("#include")) {
      out.push_back(std::move(block));
    }
    at = end;
  }
  return out;
}

TEST(Readme, CodeBlocksCompile) {
  const std::vector<std::string> sources = whole_sources(read(TORVEL_README_PATH));
  // Without a lower bound, a README that was not read or whose fences changed would leave the loop
  // nothing to do, and the test would pass.
  ASSERT_GE(sources.size(), 4u) << "the README's whole examples were not found";
  const fs::path dir = fs::temp_directory_path() / ("torvel-readme-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const fs::path source = dir / "checks.cpp";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // generator or the compiler opens it. Each block overwrites the one before.
    std::ofstream(source, std::ios::binary) << sources[i];
    if (sources[i].find("checks.positions.inc") != std::string::npos) {
      ProcessRequest generate;
      generate.program = TORVEL_POSITIONS_PATH;
      generate.args = {source.string(), "checks.cpp", (dir / "checks.positions.inc").string()};
      const ProcessResult r = run_process(generate);
      // Stops the test here, because the block could not compile without its positions file. A
      // compile failure below lets the remaining blocks go on.
      ASSERT_EQ(r.exit_status, 0) << "block " << i << ":\n" << sources[i] << describe(r);
    }
    ProcessRequest compile;
    compile.program = TORVEL_CXX;
    // Only the syntax and types are checked, with warnings as errors, and no object file is
    // written. The second include path is the scratch directory, where the generated positions
    // file lies.
    compile.args = {"-std=c++23", "-fsyntax-only", "-Wall",        "-Wextra",
                    "-Wpedantic", "-Werror",       "-I",           TORVEL_SOURCE_ROOT,
                    "-I",         dir.string(),    source.string()};
    compile.timeout = torvel::testing::hang_limit(std::chrono::seconds(120));
    const ProcessResult r = run_process(compile);
    EXPECT_EQ(r.exit_status, 0) << "block " << i << ":\n" << sources[i] << describe(r);
  }
  fs::remove_all(dir);
}

}  // namespace
