/*
 * Passes the name of an overdue check to the thread that is running it. ask_for_last_words writes
 * a length and the name to a pipe; the watch thread reads them, publishes the name in g_overdue
 * and signals the other threads one by one. The handler compares that name with its own thread's
 * current check, and the thread that matches writes the last words and ends the process with
 * status 101.
 */
#include "runner/run/guard_overdue.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/fd_write.hpp"
#include "runtime/check_context.hpp"
#include "runtime/fatal.hpp"

namespace torvel {
namespace {

// Names longer than this are cut: the threads compare what fits.
constexpr std::size_t kNameMax = 4096;
char g_overdue[kNameMax];
// Stored with release after the name's bytes are copied and loaded with acquire in the handler,
// which returns at once while it is zero.
std::atomic<std::size_t> g_overdue_size{0};

int overdue_signal() {
  return SIGRTMAX - 2;
}

// On every thread of the worker: only a thread of the overdue check speaks, and then ends the
// worker; the others go back to what they did until the worker ends.
void on_overdue(int /*sig*/) {
  const std::size_t size = g_overdue_size.load(std::memory_order_acquire);
  const ContextHandle* check = current_check();
  if (size == 0 || check == nullptr) return;
  const std::string_view name = (*check)->name();
  // Cut like the published name, so a name of 5000 bytes matches on its first 4096.
  if (name.substr(0, kNameMax) != std::string_view(g_overdue, size)) return;
  if (begin_last_words()) {
    write_last_words("ran longer than the time limit");
    ::_exit(101);
  }
  // pause returns after each handled signal, hence the loop: a thread refused by begin_last_words
  // must not go back into its check.
  for (;;) ::pause();
}

// A pipe may deliver fewer bytes than asked for, so this reads on until `size` is reached; end of
// file or an error gives false, even after a part has arrived.
bool read_full(int fd, char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, into, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Signals thread by thread, since a signal sent to the process reaches just one of its threads.
void signal_every_other_thread() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  const auto self = static_cast<long>(::gettid());
  while (const dirent* task = ::readdir(tasks)) {
    char* end = nullptr;
    const long tid = std::strtol(task->d_name, &end, 10);
    // Skips the entries "." and "..", which are no numbers, and the watching thread itself.
    if (end == task->d_name || *end != '\0' || tid == self) continue;
    ::syscall(SYS_tgkill, ::getpid(), tid, overdue_signal());
  }
  ::closedir(tasks);
}

void watch(int fd) {
  for (;;) {
    std::uint32_t size = 0;
    if (!read_full(fd, reinterpret_cast<char*>(&size), sizeof(size))) return;
    std::string name(size, '\0');
    if (!read_full(fd, name.data(), size)) return;
    const std::size_t kept = std::min<std::size_t>(size, kNameMax);
    name.copy(g_overdue, kept);
    g_overdue_size.store(kept, std::memory_order_release);
    signal_every_other_thread();
  }
}

}  // namespace

void watch_for_overdue_checks(int fd) {
  struct sigaction action {};
  action.sa_handler = &on_overdue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(overdue_signal(), &action, nullptr);
  std::thread([fd] { watch(fd); }).detach();
}

bool ask_for_last_words(int fd, std::string_view check) {
  const auto size = static_cast<std::uint32_t>(check.size());
  return write_all(fd, {reinterpret_cast<const char*>(&size), sizeof(size)}) &&
         write_all(fd, check);
}

}  // namespace torvel
