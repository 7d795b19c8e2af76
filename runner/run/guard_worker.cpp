#include "runner/run/guard_worker.hpp"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "base/fd_write.hpp"
#include "runner/run/guard_overdue.hpp"
#include "runner/run/guard_wire.hpp"
#include "runtime/capture.hpp"
#include "runtime/check_context.hpp"
#include "runtime/fatal.hpp"
#include "runtime/panic.hpp"

namespace torvel {
namespace {

using guard_wire::Tag;

int g_words = -1;

class ForwardingWriter;
void send_waiting_events();

// Async-signal-safe: it runs in the dying thread.
void write_header(std::string_view check, std::string_view cause) {
  send_waiting_events();
  const guard_wire::Header header = guard_wire::header_lengths(check, cause);
  static_cast<void>(
      write_all(g_words, {reinterpret_cast<const char*>(header.bytes), sizeof(header.bytes)}));
  static_cast<void>(write_all(g_words, check));
  static_cast<void>(write_all(g_words, cause));
}

// A failure that cannot be unwound is about to abort the worker: the check's output goes to the
// guard, headed like every other last words; the runtime's report follows on standard error.
void worker_panic_hook(const PanicInfo& info) {
  if (info.can_unwind) return;
  if (!begin_last_words()) return;
  const ContextHandle* check = current_check();
  write_header(check != nullptr ? (*check)->name() : std::string_view(),
               "failed again while its failure was unwinding");
  if (const CaptureHandle& capture = thread_capture()) {
    capture->write_out(g_words);
    static_cast<void>(capture->take());
  }
}

// A lock that a dying thread may take from a signal handler: it spins rather than sleeps, and
// is held only while a batch grows or is handed to the flusher.
class SpinLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) ::sched_yield();
  }
  // For a dying thread, which must not wait for ever on a lock its own thread may hold.
  bool try_lock_patiently() {
    for (int i = 0; i < kPatience; ++i) {
      if (!held_.exchange(true, std::memory_order_acquire)) return true;
      ::sched_yield();
    }
    return false;
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  static constexpr int kPatience = 100000;
  std::atomic<bool> held_{false};
};

// Sends the events in batches: whatever arrived within a moment goes in one write, so a run of
// short checks costs the pipe a write per batch, not per check, and a check that hangs is known
// to have started a moment after it did. A check that ends the worker sends what is waiting
// before its last words (send_before_dying), so that the guard loses no result it would have to
// run again. Only the runner's thread calls the writer; the flusher thread writes the batches.
class ForwardingWriter final : public ReportFormatter {
 public:
  ForwardingWriter(int fd, const CheckDescriptor* records, std::span<const std::uint32_t> ids,
                   bool at_once, int acks)
      : fd_(fd), records_(records), ids_(ids), at_once_(at_once), acks_(acks) {
    if (!at_once_) flusher_ = std::thread([this] { flush_loop(); });
  }
  ForwardingWriter(const ForwardingWriter&) = delete;
  ForwardingWriter& operator=(const ForwardingWriter&) = delete;
  ~ForwardingWriter() override { stop(); }

  IoResult discovery_start() override { return {}; }
  IoResult check_discovered(const CheckDescriptor&, std::string_view) override { return {}; }
  IoResult discovery_finish(const DiscoveryState&) override { return {}; }
  IoResult run_start(std::size_t, std::optional<std::uint64_t>) override { return {}; }
  IoResult check_start(const CheckDescriptor& check) override {
    add([&](std::string& out) { guard_wire::append_event(out, Tag::Start, id_of(check)); });
    // Without capture the check writes to the terminal itself, after the guard's line.
    if (acks_ >= 0) {
      char ack = 0;
      while (::read(acks_, &ack, 1) < 0 && errno == EINTR) {
      }
    }
    return {};
  }
  IoResult check_timeout(const CheckDescriptor& check) override {
    add([&](std::string& out) { guard_wire::append_event(out, Tag::Warning, id_of(check)); });
    return {};
  }
  // The output now lives in the batch, and its own copy goes as this returns.
  IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                        std::optional<Duration> duration, std::string captured_output) override {
    add([&](std::string& out) {
      guard_wire::append_result(out, id_of(check), outcome, duration, captured_output);
    });
    return {};
  }
  std::expected<bool, std::error_code> run_finish(const RunState&) override { return true; }

  // Sends what is left and the last event, after which the worker has nothing more to say.
  // Allocates nothing: the worker may be out of memory.
  void finish(Tag tag, std::uint64_t count) {
    stop();
    const std::lock_guard lock(lock_);
    static_cast<void>(write_all(fd_, batch_));
    batch_.clear();
    const guard_wire::EventFrame last = guard_wire::event_frame(tag, 0, count);
    static_cast<void>(write_all(fd_, {last.bytes, sizeof(last.bytes)}));
  }

  // In the dying thread: the waiting events go out after the batch being written, if any, and
  // the lock stays taken, since nothing may follow them but the end.
  void send_before_dying() {
    if (!lock_.try_lock_patiently()) return;
    while (writing_.load(std::memory_order_acquire)) ::sched_yield();
    static_cast<void>(write_all(fd_, batch_));
  }

 private:
  static constexpr auto kGather = std::chrono::milliseconds(1);

  [[nodiscard]] std::uint32_t id_of(const CheckDescriptor& check) const {
    return ids_[static_cast<std::size_t>(&check - records_)];
  }

  // An append that runs out of memory leaves the batch as it was and the lock free.
  template <class Append>
  void add(Append append) {
    const std::lock_guard lock(lock_);
    const std::size_t before = batch_.size();
    try {
      append(batch_);
    } catch (...) {
      batch_.resize(before);
      throw;
    }
    if (at_once_) {
      // Without capture the check's output goes straight to the terminal, and a worker that
      // runs one check at a time to find the one that ends it must say each start before the
      // check runs: its events go at once.
      static_cast<void>(write_all(fd_, batch_));
      batch_.clear();
    }
  }

  void flush_loop() {
    std::string sending;
    for (;;) {
      {
        std::unique_lock sleep(sleep_mutex_);
        if (wake_.wait_for(sleep, kGather, [&] { return stopping_; })) return;
      }
      lock_.lock();
      if (!batch_.empty()) {
        sending.swap(batch_);
        writing_.store(true, std::memory_order_release);
      }
      lock_.unlock();
      if (!sending.empty()) {
        static_cast<void>(write_all(fd_, sending));
        sending.clear();
        writing_.store(false, std::memory_order_release);
      }
    }
  }

  void stop() {
    if (!flusher_.joinable()) return;
    {
      const std::lock_guard sleep(sleep_mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    flusher_.join();
  }

  int fd_;
  const CheckDescriptor* records_;
  std::span<const std::uint32_t> ids_;
  bool at_once_;
  int acks_;
  SpinLock lock_;  // over batch_
  std::string batch_;
  std::atomic<bool> writing_{false};  // the flusher is writing what it took from batch_
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread flusher_;
};

ForwardingWriter* g_writer = nullptr;

void send_waiting_events() {
  if (g_writer != nullptr) g_writer->send_before_dying();
}

// What the worker's streams hold goes out before the guard hears the end, since the guard does
// not wait for the worker after that.
[[noreturn]] void end_worker(ForwardingWriter& out, Tag tag, std::uint64_t count) {
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
  out.finish(tag, count);
  ::_exit(0);
}

}  // namespace

void run_worker(const WorkerPlan& plan, const ScheduleConfig& config, WorkerPipes pipes) {
  const int words = pipes.words;
  g_words = words;
  if (!config.exec.no_capture) set_panic_hook(&worker_panic_hook);
  install_capture_streams();
  set_last_words_output(words);
  set_last_words_header(&write_header);
  arm_fatal_ends();
  if (pipes.limits >= 0) watch_for_overdue_checks(pipes.limits);

  // The worker's own copies of the records, so that a record's place among them gives its id in
  // the guard's lists.
  std::vector<CheckDescriptor> records;
  std::vector<std::uint32_t> ids;
  records.reserve(plan.run.size() + plan.benchmarks.size());
  ids.reserve(records.capacity());
  RunLists lists;
  lists.run.reserve(plan.run.size());
  auto add = [&](std::vector<RunListEntry>& to, const RunListEntry& entry) {
    RunListEntry own = entry;
    own.id = static_cast<std::uint32_t>(records.size());
    records.push_back(*entry.descriptor);
    ids.push_back(entry.id);
    own.descriptor = &records.back();
    to.push_back(own);
  };
  for (const RunListEntry* entry : plan.run) add(lists.run, *entry);
  for (const RunListEntry* entry : plan.benchmarks) add(lists.benchmarks, *entry);

  ScheduleConfig own = config;
  own.workers = plan.workers;
  RunState state;
  // Checks abandoned by a fail-fast stop still deliver here until the worker ends, so it is
  // never destroyed: not even by the exit of a process forked from a check.
  static ResultQueue& results = *new ResultQueue;
  ForwardingWriter out(pipes.events, records.data(), ids, config.exec.no_capture || plan.at_once,
                       pipes.acks);
  g_writer = &out;
  try {
    static_cast<void>(run_scheduled(lists, own, out, state, results));
  } catch (const PanicUnwind&) {
    // The runtime has written the failure report of thread "main".
    end_worker(out, Tag::Broken, 0);
  } catch (const std::bad_alloc&) {
    static_cast<void>(write_all(2, "error: out of memory\n"));
    end_worker(out, Tag::Broken, 0);
  }
  end_worker(out, Tag::Finish, late_thread_failures());
}

}  // namespace torvel
