/*
 * Runs external programs over a report and turns their exit status and output into test results.
 * run_tool does the process work: it hands the input over in a memory file, waits for the child
 * and collects both outputs. The helpers after it choose the program and judge the run: the
 * checkers return an assertion result, while the readers return the tool's text and record a bad
 * exit with EXPECT_EQ, so their caller goes on.
 */
#include "tests/machine/consumers.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/mem_file.hpp"

namespace torvel::testing {

ToolRun run_tool(const std::vector<std::string>& argv, std::string_view input) {
  // Memory files instead of pipes: the child can write any amount while nobody reads, so a large
  // report never deadlocks the test.
  MemFile in;
  MemFile out;
  MemFile err;
  in.put(input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd(), 2);
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the spawn. The array has to end in a
  // null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));  // NOLINT
  args.push_back(nullptr);

  ToolRun run;
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, and it does not search PATH.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    run.err = "cannot start " + argv[0];
    return run;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal leaves status at -1, so it can't pass for a clean exit.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = out.text();
  run.err = err.text();
  return run;
}

::testing::AssertionResult json_lines_valid(std::string_view stream) {
  if (!stream.empty() && stream.back() != '\n') {
    return ::testing::AssertionFailure() << "the stream does not end with a line feed";
  }
  // Each raw line parsed on its own: two objects on one line, or one split over two, fail.
  const ToolRun run = run_tool({JQ_PROGRAM, "-R", "-r", "fromjson | type"}, stream);
  if (run.status != 0) return ::testing::AssertionFailure() << "jq: " << run.err;
  std::size_t lines = 0;
  for (const char c : stream) lines += c == '\n' ? 1 : 0;
  std::string expected;
  // The filter prints one type name per line, so a stream of two objects has to give
  // "object\nobject\n"; an array on the second line would give "array" there.
  for (std::size_t i = 0; i < lines; ++i) expected += "object\n";
  if (run.out != expected) return ::testing::AssertionFailure() << "jq read: " << run.out;
  return ::testing::AssertionSuccess();
}

std::string json_field(std::string_view line, std::string_view filter) {
  // -j prints strings raw and adds no line feed, so the output is the field's exact text.
  const ToolRun run = run_tool({JQ_PROGRAM, "-j", std::string(filter)}, line);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

::testing::AssertionResult xml_well_formed(std::string_view document) {
  const ToolRun run = run_tool({XMLLINT_PROGRAM, "--noout", "-"}, document);
  if (run.status != 0) return ::testing::AssertionFailure() << "xmllint: " << run.err;
  return ::testing::AssertionSuccess();
}

std::string xml_string(std::string_view document, std::string_view xpath) {
  ToolRun run = run_tool({XMLLINT_PROGRAM, "--xpath", std::string(xpath), "-"}, document);
  EXPECT_EQ(run.status, 0) << run.err;
  // Just one line feed goes, so a value that itself ends in one keeps its own.
  if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();  // added by the tool
  return run.out;
}

namespace {
ToolRun read_junit(std::string_view document) {
  return run_tool({NODE_PROGRAM, READ_JUNIT_SCRIPT}, document);
}
}  // namespace

bool have_junit_reader() {
  // The static runs the script once per process, on an empty document; later calls reuse the
  // answer.
  static const bool have = read_junit("").status != 3;  // 3: the package cannot be loaded
  return have;
}

std::string junit_reading(std::string_view document) {
  const ToolRun run = read_junit(document);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

}  // namespace torvel::testing
