// The floor: the least a check runner can do for N trivial checks under the same thread rules.
// Each task gets a fresh thread with a 2 MiB stack, at most one per available processor is alive
// at once (one at a time with --sequential), the main thread writes one result line per task
// with a single write(2) as results arrive, then a summary line. Nothing else: no capture, no
// thread names, no report writer. The runner's overhead is whatever it costs above this.
//
// Usage: torvel-floor TASKS [--sequential]
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/scale/scale_check.hpp"

namespace {

constexpr std::size_t kStackSize = std::size_t{2} << 20;

struct Finished {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::uint32_t> indices;
};

struct Task {
  std::uint32_t index = 0;
  bool ok = false;
  Finished* finished = nullptr;
  pthread_t thread{};
};

void* run_task(void* arg) {
  auto* task = static_cast<Task*>(arg);
  task->ok = scale::relocated_word() == scale::kExpected;
  {
    std::lock_guard lock(task->finished->mutex);
    task->finished->indices.push_back(task->index);
  }
  task->finished->ready.notify_one();
  return nullptr;
}

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      std::exit(101);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void write_result(const Task& task) {
  char name[8];
  std::snprintf(name, sizeof name, "%05u", static_cast<unsigned>(task.index));
  std::string line = "test scale::check_";
  line += name;
  line += task.ok ? " ... ok\n" : " ... FAILED\n";
  write_all(line);
}

void start(Task& task, const pthread_attr_t& attr) {
  const int err = pthread_create(&task.thread, &attr, run_task, &task);
  if (err != 0) {
    std::fprintf(stderr, "error: cannot start a thread: %s\n", std::strerror(err));
    std::exit(101);
  }
}

std::size_t available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::uint32_t count = 0;
  if (argc < 2 ||
      std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), count).ec != std::errc{}) {
    std::fprintf(stderr, "usage: torvel-floor TASKS [--sequential]\n");
    return 2;
  }
  const bool sequential = argc > 2 && std::string_view(argv[2]) == "--sequential";
  const std::size_t workers = sequential ? 1 : available_processors();

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);

  Finished finished;
  std::vector<Task> tasks(count);
  std::string header = "\nrunning ";
  append_number(header, count);
  header += count == 1 ? " test\n" : " tests\n";
  write_all(header);

  std::size_t passed = 0;
  std::uint32_t next = 0;
  std::size_t running = 0;
  while (next < count || running > 0) {
    while (running < workers && next < count) {
      Task& task = tasks[next];
      task.index = next++;
      task.finished = &finished;
      start(task, attr);
      ++running;
    }
    std::uint32_t index = 0;
    {
      std::unique_lock lock(finished.mutex);
      finished.ready.wait(lock, [&] { return !finished.indices.empty(); });
      index = finished.indices.front();
      finished.indices.pop_front();
    }
    Task& task = tasks[index];
    pthread_join(task.thread, nullptr);
    --running;
    passed += task.ok ? 1 : 0;
    write_result(task);
  }
  pthread_attr_destroy(&attr);

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2fs", seconds);
  std::string summary = passed == count ? "\ntest result: ok. " : "\ntest result: FAILED. ";
  append_number(summary, passed);
  summary += " passed; ";
  append_number(summary, count - passed);
  summary += " failed; 0 ignored; 0 measured; 0 filtered out; finished in ";
  summary += elapsed;
  summary += "\n\n";
  write_all(summary);
  return passed == count ? 0 : 101;
}
