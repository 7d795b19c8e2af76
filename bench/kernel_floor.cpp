// The kernel's floor: what N fresh threads cost with nothing of the C library around them. Each
// task is a raw clone(2) sharing the process's memory, files and signal handlers, on a stack the
// program made once and reuses after its previous user has ended, running the scale body and
// leaving by the exit system call. Creation is spread over min(8, processors / 2) creator
// threads, each owning some of the processors' slots and ending and refilling them in turn; a
// creator writes one result line per task as it sees it end, then main writes the summary.
//
// A reference only, not a way to run checks: the child has no thread control block of its own,
// so thread-locals, errno, the allocator's per-thread cache and exception state are not its own.
//
// Usage: torvel-kernel-floor TASKS
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/scale/scale_check.hpp"

namespace {

constexpr std::size_t kStackSize = std::size_t{2} << 20;
constexpr int kCloneFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
                            CLONE_SYSVSEM | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;

struct Slot {
  char* stack = nullptr;
  // The child's id while it runs; the kernel clears it and wakes its waiters when the child ends.
  pid_t tid = 0;
  std::uint32_t index = 0;
  bool ok = false;
};

struct Shared {
  std::uint32_t count = 0;
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::size_t> passed{0};
};

int child_main(void* arg) {
  auto* slot = static_cast<Slot*>(arg);
  slot->ok = scale::relocated_word() == scale::kExpected;
  return 0;
}

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      std::_Exit(101);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The kernel wakes a child's waiters with a shared-futex wake, so the wait is not private.
void wait_ended(Slot& slot) {
  for (;;) {
    const pid_t tid = std::atomic_ref(slot.tid).load(std::memory_order_acquire);
    if (tid == 0) {
      return;
    }
    ::syscall(SYS_futex, &slot.tid, FUTEX_WAIT, tid, nullptr, nullptr, 0);
  }
}

void report(const Slot& slot, Shared& shared) {
  char line[48];
  const int n = std::snprintf(line, sizeof line, "test scale::check_%05u ... %s\n",
                              static_cast<unsigned>(slot.index), slot.ok ? "ok" : "FAILED");
  write_all(std::string_view(line, static_cast<std::size_t>(n)));
  shared.passed.fetch_add(slot.ok ? 1 : 0, std::memory_order_relaxed);
}

void create(Slot& slot, std::uint32_t index) {
  slot.index = index;
  slot.ok = false;
  if (::clone(child_main, slot.stack + kStackSize, kCloneFlags, &slot, &slot.tid, nullptr,
              &slot.tid) < 0) {
    std::fprintf(stderr, "error: cannot start a thread: %s\n", std::strerror(errno));
    std::_Exit(101);
  }
}

// Ends and refills each of its slots in turn until the tasks run out.
void run_creator(std::vector<Slot*> slots, Shared& shared) {
  std::vector<bool> busy(slots.size(), false);
  std::size_t running = 0;
  for (bool more = true; more || running > 0;) {
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (busy[s]) {
        wait_ended(*slots[s]);
        report(*slots[s], shared);
        busy[s] = false;
        --running;
      }
      if (!more) {
        continue;
      }
      const std::uint32_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
      if (index >= shared.count) {
        more = false;
        continue;
      }
      create(*slots[s], index);
      busy[s] = true;
      ++running;
    }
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
  Shared shared;
  if (argc != 2 ||
      std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), shared.count).ec != std::errc{}) {
    std::fprintf(stderr, "usage: torvel-kernel-floor TASKS\n");
    return 2;
  }
  const std::size_t processors = available_processors();
  const std::size_t creators = std::clamp<std::size_t>(processors / 2, 1, 8);

  std::vector<Slot> slots(processors);
  for (Slot& slot : slots) {
    void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED) {
      std::fprintf(stderr, "error: cannot map a stack: %s\n", std::strerror(errno));
      return 101;
    }
    slot.stack = static_cast<char*>(stack);
  }

  std::string header = "\nrunning " + std::to_string(shared.count);
  header += shared.count == 1 ? " test\n" : " tests\n";
  write_all(header);

  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < creators; ++c) {
    std::vector<Slot*> owned;
    for (std::size_t s = c; s < slots.size(); s += creators) {
      owned.push_back(&slots[s]);
    }
    threads.emplace_back(run_creator, std::move(owned), std::ref(shared));
  }
  for (std::thread& t : threads) {
    t.join();
  }

  const std::size_t passed = shared.passed.load();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char summary[160];
  const int n = std::snprintf(
      summary, sizeof summary,
      "\ntest result: %s. %zu passed; %zu failed; 0 ignored; 0 measured; 0 filtered out; "
      "finished in %.2fs\n\n",
      passed == shared.count ? "ok" : "FAILED", passed, shared.count - passed, seconds);
  write_all(std::string_view(summary, static_cast<std::size_t>(n)));
  return passed == shared.count ? 0 : 101;
}
