// Checks for guarded runs: quiet ones, one for each way a check ends its process, and checks that
// run beside an ending one, hang, or wait for a signal. The ones that coordinate across workers
// keep their marks in the folder that GUARD_FIXTURE_DIR names, and return at once without it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "runner/run/run.hpp"
#include "runtime/assert.hpp"
#include "runtime/check_table.hpp"
#include "runtime/panic.hpp"
#include "runtime/rows.hpp"

namespace guarded {
namespace {

using namespace std::chrono_literals;

std::string mark_dir() {
  const char* dir = std::getenv("GUARD_FIXTURE_DIR");
  return dir != nullptr ? dir : "";
}

// The worker that the check which ends its process ran in last.
std::optional<pid_t> culprit_worker() {
  std::ifstream in(mark_dir() + "/culprit.pid");
  long pid = 0;
  if (!(in >> pid)) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Written whole, then renamed into place, so that a reader never sees half a number.
void write_pid(const std::string& name) {
  const std::string path = mark_dir() + "/" + name;
  {
    std::ofstream out(path + ".tmp");
    out << ::getpid() << '\n';
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
}

void note_run(std::string_view name) {
  const std::string line = std::string(name) + ' ' + std::to_string(::getpid()) + '\n';
  const int fd = ::open((mark_dir() + "/runs").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  static_cast<void>(::write(fd, line.data(), line.size()));
  ::close(fd);
}

[[noreturn]] void wait_forever() {
  for (;;) std::this_thread::sleep_for(10ms);
}

std::atomic<int> g_beside{0};
constexpr int kNeighbours = 8;

}  // namespace

void first() {
  std::cout << "first speaks\n";
}

void segfaults() {
  std::cout << "about to end\n";
  std::raise(SIGSEGV);
}

void aborts() {
  std::cout << "about to end\n";
  std::abort();
}

[[noreturn, gnu::noinline]] void throw_runtime_error() {
  throw std::runtime_error("nowhere to go");
}

void throws_through_noexcept() noexcept {
  throw_runtime_error();
}

void terminates() {
  std::cout << "about to end\n";
  throws_through_noexcept();
}

void calls_exit() {
  std::cout << "about to end\n";
  std::exit(3);
}

void calls_quick_exit() {
  std::cout << "about to end\n";
  std::quick_exit(4);
}

void calls_underscore_exit() {
  std::cout << "about to end\n";
  std::cout.flush();
  std::_Exit(5);
}

namespace {
struct FailsWhenDestroyed {
  FailsWhenDestroyed() = default;
  FailsWhenDestroyed(const FailsWhenDestroyed&) = delete;
  FailsWhenDestroyed& operator=(const FailsWhenDestroyed&) = delete;
  ~FailsWhenDestroyed() noexcept(false) { torvel::panic("failed again while unwinding"); }
};
}  // namespace

void fails_twice() {
  std::cout << "about to end\n";
  const FailsWhenDestroyed guard;
  torvel::panic("first failure");
}

void thread_crashes() {
  std::cout << "about to end\n";
  std::thread([] { std::raise(SIGSEGV); }).join();
}

void fails() {
  torvel::assert_eq(1, 2);
}

void last() {
  std::cout << "last speaks\n";
}

// Ends its process once all its neighbours run beside it; run again later, it ends at once.
void end_beside(void (*end)()) {
  if (mark_dir().empty()) return;
  if (!culprit_worker()) {
    while (g_beside.load() < kNeighbours) std::this_thread::sleep_for(1ms);
  }
  write_pid("culprit.pid");
  end();
}

void crashes() {
  end_beside([] { std::raise(SIGSEGV); });
}

void kills_itself() {
  end_beside([] { ::kill(::getpid(), SIGKILL); });
}

struct NeighbourRow {
  std::string_view name;
};
constexpr NeighbourRow kNeighbourRows[kNeighbours] = {{"n0"}, {"n1"}, {"n2"}, {"n3"},
                                                      {"n4"}, {"n5"}, {"n6"}, {"n7"}};

// Runs until the check beside it has ended another worker than its own, or its own with it.
void neighbour(const NeighbourRow& row) {
  if (mark_dir().empty()) return;
  note_run(row.name);
  ++g_beside;
  for (;;) {
    if (const auto culprit = culprit_worker(); culprit && *culprit != ::getpid()) return;
    std::this_thread::sleep_for(1ms);
  }
}

void forever() {
  std::cout << "hanging\n";
  wait_forever();
}

// Waits in its worker for a signal; run again after that worker was killed, it passes.
void waits() {
  if (mark_dir().empty()) return;
  std::ifstream in(mark_dir() + "/worker.pid");
  if (long pid = 0; in >> pid && pid != ::getpid()) return;
  write_pid("worker.pid");
  wait_forever();
}

namespace {

#include "checks.positions.inc"

using torvel::check;
constexpr auto kChecks = torvel::check_table(
    kCheckPositions, check("quiet::first", first), check("ends::segfaults", segfaults),
    check("ends::aborts", aborts), check("ends::terminates", terminates),
    check("ends::calls_exit", calls_exit), check("ends::calls_quick_exit", calls_quick_exit),
    check("ends::calls_underscore_exit", calls_underscore_exit),
    check("ends::fails_twice", fails_twice), check("ends::thread_crashes", thread_crashes),
    check("quiet::fails", fails), check("quiet::skipped", first).ignored("not today"),
    check("quiet::last", last), check("beside::crashes", crashes),
    check("beside::kills_itself", kills_itself),
    torvel::rows<"beside::neighbour", kNeighbourRows, neighbour>(),
    check("hangs::forever", forever), check("signals::waits", waits));

}  // namespace
}  // namespace guarded

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, guarded::kChecks);
}
