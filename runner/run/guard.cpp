#include "runner/run/guard.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/run/guard_overdue.hpp"
#include "runner/run/guard_process.hpp"
#include "runner/run/guard_wire.hpp"
#include "runner/run/record.hpp"

namespace torvel {
namespace {

using Clock = std::chrono::steady_clock;
using guard_wire::Tag;

std::size_t g_late_failures = 0;

// Workers in a row that ended without a result before the guard stops starting them.
constexpr int kFruitlessWorkers = 3;

std::string signal_text(int sig) {
  std::string text = "signal " + std::to_string(sig);
  if (const char* name = ::sigabbrev_np(sig)) {
    text += " (SIG";
    text += name;
    text += ')';
  }
  return text;
}

std::string end_text(int status) {
  if (WIFSIGNALED(status)) return "was ended by " + signal_text(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// The runtime's words for exit() say what becomes of the run, which the guard decides here.
std::string_view own_cause(std::string_view cause) {
  if (const std::size_t cut = cause.find(" while checks were running"); cut != cause.npos) {
    return cause.substr(0, cut);
  }
  return cause;
}

// The cause in the runtime's words, with the signal's number when the process died by the signal
// that the cause names (a check's exit may race another check's crash).
std::string ended_message(std::string_view cause, int status,
                          std::string message = "the check ended its process",
                          std::string_view then = {}) {
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    if (name != nullptr && cause.find("SIG" + std::string(name)) != cause.npos) {
      message += " by signal ";
      message += std::to_string(WTERMSIG(status));
    }
  }
  message += then;
  message += ": ";
  message += own_cause(cause);
  return message;
}

enum class Mark : std::uint8_t { Waiting, Announced, Reported };

class Guard {
 public:
  Guard(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out, RunState& state,
        const GuardSetting& setting)
      : config_(config),
        out_(out),
        state_(state),
        setting_(setting),
        entries_(lists.size()),
        marks_(lists.size(), Mark::Waiting) {
    rest_.reserve(lists.run.size());
    for (const RunListEntry& entry : lists.run) {
      entries_[entry.id] = &entry;
      rest_.push_back(&entry);
    }
    for (const RunListEntry& entry : lists.benchmarks) {
      entries_[entry.id] = &entry;
      benchmarks_.push_back(&entry);
    }
  }

  IoResult run() {
    install_guard_signals();
    int fruitless = 0;
    while (!stopped_ && (!solo_.empty() || !rest_.empty() || !benchmarks_.empty())) {
      const std::size_t before = reported_;
      if (IoResult r = run_worker(); !r) return r;
      fruitless = reported_ == before ? fruitless + 1 : 0;
      if (fruitless == kFruitlessWorkers) return give_up();
    }
    return {};
  }

 private:
  struct Running {
    std::uint32_t id;
    Clock::time_point since;
  };

  [[nodiscard]] const RunListEntry& entry(std::uint32_t id) const { return *entries_[id]; }
  [[nodiscard]] bool open(const RunListEntry* e) const { return marks_[e->id] != Mark::Reported; }
  [[nodiscard]] bool is_running(std::uint32_t id) const {
    return std::ranges::any_of(running_, [&](const Running& r) { return r.id == id; });
  }

  // The checks to run one at a time come first, and after an end that no check claimed, every
  // check left; then the rest of the run list at full width with the benchmarks after it.
  [[nodiscard]] WorkerPlan next_plan() const {
    WorkerPlan plan;
    plan.run = solo_;
    if (all_solo_ || solo_.empty()) {
      plan.run.insert(plan.run.end(), rest_.begin(), rest_.end());
      plan.benchmarks = benchmarks_;
    }
    plan.at_once = all_solo_ || !solo_.empty();
    plan.workers = plan.at_once ? 1 : config_.workers;
    return plan;
  }

  // Drops what has been reported from the lists still to run.
  void prune() {
    for (auto* list : {&solo_, &rest_, &benchmarks_}) {
      std::erase_if(*list, [&](const RunListEntry* e) { return !open(e); });
    }
  }

  IoResult run_worker() {
    const WorkerPlan plan = next_plan();
    auto started = WorkerProcess::start(plan, config_, setting_.time_limit.has_value());
    if (!started) return std::unexpected(started.error());
    WorkerProcess& worker = *started;
    acks_ = worker.acks();
    running_.clear();
    events_.clear();
    words_.clear();
    finished_ = false;
    broken_ = false;
    malformed_ = false;
    grace_until_.reset();

    std::vector<std::uint32_t> timed_out;
    bool events_open = true;
    bool words_open = true;
    std::optional<int> status;
    while (!status) {
      pollfd fds[3];
      nfds_t count = 0;
      if (events_open) fds[count++] = {worker.events(), POLLIN, 0};
      if (words_open) fds[count++] = {worker.words(), POLLIN, 0};
      if (worker.ended() >= 0) fds[count++] = {worker.ended(), POLLIN, 0};
      const int rc = ::poll(fds, count, poll_timeout());
      if (rc < 0 && errno != EINTR) {
        return std::unexpected(std::error_code(errno, std::system_category()));
      }
      if (events_open) {
        if (IoResult r = read_events(worker.events(), events_open); !r) return r;
      }
      if (words_open) read_words(worker.words(), words_open);
      if (finished_) {
        // The worker has said all it will and is ending: nothing waits for its last breath.
        worker.let_end();
        status = 0;
      } else if (malformed_) {
        status = worker.kill_and_reap();
      } else if (worker.ended() >= 0 ? readable(fds[count - 1]) : !events_open && !words_open) {
        status = worker.reap();
      } else if (grace_until_) {
        if (Clock::now() >= *grace_until_) status = worker.kill_and_reap();
      } else if (setting_.time_limit) {
        timed_out = overdue();
        // The check's thread is asked for its last words first, and given a moment.
        if (!timed_out.empty()) {
          if (ask_for_last_words(worker.limits(), entry(timed_out.front()).descriptor->name)) {
            grace_until_ = Clock::now() + kGrace;
          } else {
            status = worker.kill_and_reap();
          }
        }
      }
    }
    // What the worker wrote before it ended is all in the pipes now.
    if (events_open) {
      if (IoResult r = read_events(worker.events(), events_open); !r) return r;
    }
    if (words_open) read_words(worker.words(), words_open);
    if (broken_) {
      // The worker's own thread failed, and the runtime has said why: the run ends as an
      // unguarded one would.
      std::cout.flush();
      std::_Exit(101);
    }
    if (finished_) {
      // Whatever the worker did not report, a fail-fast stop left out.
      const auto left = [&](const std::vector<const RunListEntry*>& list) {
        return std::ranges::any_of(list, [&](const RunListEntry* e) { return open(e); });
      };
      stopped_ = left(plan.run) || left(plan.benchmarks);
      prune();
      return {};
    }
    return after_end(plan, *status, timed_out);
  }

  static bool readable(const pollfd& fd) { return (fd.revents & (POLLIN | POLLHUP)) != 0; }

  [[nodiscard]] int poll_timeout() const {
    if (!setting_.time_limit || running_.empty()) return -1;
    Clock::time_point first = running_.front().since;
    for (const Running& r : running_) first = std::min(first, r.since);
    const Clock::time_point until = grace_until_ ? *grace_until_ : first + *setting_.time_limit;
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that the limit has passed when the wait ends.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

  [[nodiscard]] std::vector<std::uint32_t> overdue() const {
    std::vector<std::uint32_t> ids;
    if (!setting_.time_limit) return ids;
    const Clock::time_point now = Clock::now();
    for (const Running& r : running_) {
      if (now - r.since >= *setting_.time_limit) ids.push_back(r.id);
    }
    return ids;
  }

  IoResult read_events(int fd, bool& is_open) {
    for (;;) {
      const ssize_t n = ::read(fd, chunk_.get(), kChunk);
      if (n > 0) {
        events_.append(chunk_.get(), static_cast<std::size_t>(n));
        if (IoResult r = handle_events(); !r) return r;
        continue;
      }
      if (n == 0) is_open = false;
      if (n < 0 && errno == EINTR) continue;
      return {};
    }
  }

  void read_words(int fd, bool& is_open) {
    for (;;) {
      const ssize_t n = ::read(fd, chunk_.get(), kChunk);
      if (n > 0) {
        words_.append(chunk_.get(), static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) is_open = false;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  }

  IoResult handle_events() {
    std::size_t at = 0;
    guard_wire::Event event;
    for (;;) {
      const guard_wire::Read read = guard_wire::next_event(events_, at, event);
      if (read == guard_wire::Read::Incomplete) break;
      if (read == guard_wire::Read::Malformed ||
          (event.tag != Tag::Finish && event.tag != Tag::Broken && event.id >= entries_.size())) {
        malformed_ = true;
        break;
      }
      if (IoResult r = handle(event); !r) return r;
    }
    events_.erase(0, at);
    return {};
  }

  IoResult handle(guard_wire::Event& event) {
    switch (event.tag) {
      case Tag::Start: {
        running_.push_back({event.id, Clock::now()});
        IoResult announced = announce(event.id);
        if (acks_ >= 0) {
          const char ack = 1;
          while (::write(acks_, &ack, 1) < 0 && errno == EINTR) {
          }
        }
        return announced;
      }
      case Tag::Warning:
        return out_.check_timeout(*entry(event.id).descriptor);
      case Tag::Result: {
        std::erase_if(running_, [&](const Running& r) { return r.id == event.id; });
        if (marks_[event.id] == Mark::Reported) return {};
        CompletedCheck done;
        done.id = event.id;
        done.descriptor = entry(event.id).descriptor;
        done.outcome = std::move(event.outcome);
        done.duration = event.duration;
        done.captured_output = std::move(event.output);
        return report(done);
      }
      case Tag::Finish:
        finished_ = true;
        g_late_failures += event.count;
        return {};
      case Tag::Broken:
        broken_ = true;
        return {};
    }
    return {};
  }

  // A check's start is reported once, however often it is run.
  IoResult announce(std::uint32_t id) {
    if (marks_[id] != Mark::Waiting) return {};
    marks_[id] = Mark::Announced;
    return out_.check_start(*entry(id).descriptor);
  }

  IoResult report(CompletedCheck& done) {
    const auto id = static_cast<std::uint32_t>(done.id);
    if (IoResult r = announce(id); !r) return r;
    marks_[id] = Mark::Reported;
    ++reported_;
    return record_result(done, out_, state_);
  }

  IoResult report_ended(std::uint32_t id, std::string message, std::string output) {
    CompletedCheck done;
    done.id = id;
    done.descriptor = entry(id).descriptor;
    done.outcome = {CheckOutcome::Kind::FailedWithMessage, std::move(message), {}};
    if (config_.exec.timing) {
      done.duration = Duration::zero();
      for (const Running& r : running_) {
        if (r.id == id) {
          done.duration = std::chrono::duration_cast<Duration>(Clock::now() - r.since);
        }
      }
    }
    done.captured_output = std::move(output);
    if (config_.fail_fast && !entry(id).as_benchmark) stopped_ = true;
    return report(done);
  }

  // The check that the last words name: one that was running, else one that had not been seen
  // to start, its start still on its way when the worker ended.
  [[nodiscard]] std::optional<std::uint32_t> named(std::string_view name,
                                                   const WorkerPlan& plan) const {
    if (name.empty()) return std::nullopt;
    for (const Running& r : running_) {
      if (entry(r.id).descriptor->name == name) return r.id;
    }
    for (const auto* list : {&plan.run, &plan.benchmarks}) {
      for (const RunListEntry* e : *list) {
        if (marks_[e->id] == Mark::Waiting && e->descriptor->name == name) return e->id;
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] bool reported_named(std::string_view name) const {
    return !name.empty() && std::ranges::any_of(entries_, [&](const RunListEntry* e) {
      return marks_[e->id] == Mark::Reported && e->descriptor->name == name;
    });
  }

  IoResult after_end(const WorkerPlan& plan, int status, const std::vector<std::uint32_t>& late) {
    bool claimed = false;
    if (!late.empty()) {
      // The first check past the limit was asked for its last words: they hold its output.
      guard_wire::LastWords words = guard_wire::read_last_words(words_);
      for (const std::uint32_t id : late) {
        // Its result may have come in the moment it was given.
        if (marks_[id] == Mark::Reported) continue;
        std::string message = "the check ran longer than its time limit of ";
        message += setting_.time_limit_text;
        message += "s; its worker process was ended";
        std::string output;
        if (words.headed && words.check == entry(id).descriptor->name) {
          output = std::move(words.output);
          words.headed = false;
        }
        if (IoResult r = report_ended(id, std::move(message), std::move(output)); !r) return r;
      }
      claimed = true;
    } else {
      guard_wire::LastWords words = guard_wire::read_last_words(words_);
      std::optional<std::uint32_t> culprit;
      std::string message;
      if (words.headed) culprit = named(words.check, plan);
      if (culprit) {
        message = ended_message(words.cause, status);
      } else if (plan.at_once && running_.size() == 1) {
        // A worker that says each start at once was running this check alone. (One that sends
        // its events in batches may have started others that the guard has not heard of.)
        culprit = running_.front().id;
        message = "the worker process " + end_text(status) + " while the check ran";
      }
      if (culprit) {
        if (IoResult r = report_ended(*culprit, std::move(message), std::move(words.output)); !r) {
          return r;
        }
        claimed = true;
      } else if (words.headed && reported_named(words.check)) {
        // A thread that outlived its check ended the worker. The dying thread sent every event
        // first, so a check running alone is the one it worked for; beside others, each keeps
        // its result, the runtime has named the ended check on standard error, and the run
        // fails as for any late failure.
        if (running_.size() == 1) {
          std::string subject = "a thread of ended check '";
          subject += words.check;
          subject += "' ended the process";
          message = ended_message(words.cause, status, std::move(subject), " while the check ran");
          if (IoResult r = report_ended(running_.front().id, std::move(message), {}); !r) return r;
        } else {
          ++g_late_failures;
        }
        claimed = true;
      }
      last_end_ = end_text(status);
    }

    if (plan.at_once) {
      // Found: the checks not yet run alone go back to full width.
      if (claimed) all_solo_ = false;
      prune();
      return {};
    }
    // The checks that were running beside it have no result: they run again first.
    std::vector<const RunListEntry*> beside;
    std::vector<const RunListEntry*> benches;
    for (const Running& r : running_) {
      if (marks_[r.id] == Mark::Reported) continue;
      (entry(r.id).as_benchmark ? benches : beside).push_back(&entry(r.id));
    }
    std::vector<const RunListEntry*> rest;
    for (const RunListEntry* e : plan.run) {
      if (open(e) && !is_running(e->id)) rest.push_back(e);
    }
    for (const RunListEntry* e : plan.benchmarks) {
      if (open(e) && !is_running(e->id)) benches.push_back(e);
    }
    if (claimed) {
      beside.insert(beside.end(), rest.begin(), rest.end());
      rest_ = std::move(beside);
    } else {
      // Nobody claims the end: the checks that were running, and any whose start was still on
      // its way, run one at a time until the one that ends the process is found.
      solo_ = std::move(beside);
      rest_ = std::move(rest);
      all_solo_ = true;
    }
    benchmarks_ = std::move(benches);
    return {};
  }

  // Workers that keep ending before they run anything: every check left fails with the reason.
  IoResult give_up() {
    for (const auto* list : {&solo_, &rest_, &benchmarks_}) {
      for (const RunListEntry* e : *list) {
        if (!open(e)) continue;
        CompletedCheck done;
        done.id = e->id;
        done.descriptor = e->descriptor;
        done.outcome = {CheckOutcome::Kind::FailedWithMessage,
                        "not run: its worker process " + last_end_ + " before the check started",
                        {}};
        if (IoResult r = report(done); !r) return r;
      }
    }
    solo_.clear();
    rest_.clear();
    benchmarks_.clear();
    return {};
  }

  static constexpr std::size_t kChunk = std::size_t{64} << 10;
  // How long a check past its limit has to say its last words before its worker is killed.
  static constexpr auto kGrace = std::chrono::seconds(1);

  const ScheduleConfig& config_;
  ReportFormatter& out_;
  RunState& state_;
  const GuardSetting& setting_;
  std::vector<const RunListEntry*> entries_;  // by id
  std::vector<Mark> marks_;                   // by id
  std::vector<const RunListEntry*> solo_;     // to run one at a time, first
  std::vector<const RunListEntry*> rest_;     // the run list's checks still to run, in order
  std::vector<const RunListEntry*> benchmarks_;
  bool all_solo_ = false;  // rest_ and benchmarks_ too run one at a time, after solo_
  std::size_t reported_ = 0;
  bool stopped_ = false;
  std::string last_end_ = "ended";
  // Of the worker running now.
  std::vector<Running> running_;  // started, no result yet, in start order
  int acks_ = -1;                 // without capture: tells the worker a start was written
  std::unique_ptr<char[]> chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);  // one read
  std::string events_;  // received, not yet decoded
  std::string words_;   // the last words, whole
  bool finished_ = false;
  bool broken_ = false;
  bool malformed_ = false;
  std::optional<Clock::time_point> grace_until_;  // a check past the limit was asked to speak
};

}  // namespace

IoResult run_guarded(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out,
                     RunState& state, const GuardSetting& setting) {
  Guard guard(lists, config, out, state, setting);
  return guard.run();
}

void reap_guarded_workers() {
  reap_ended_workers();
}

std::size_t guarded_late_failures() {
  return g_late_failures;
}

}  // namespace torvel
