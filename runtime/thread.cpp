#include "runtime/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <utility>

#include "base/utf8.hpp"
#include "runtime/capture.hpp"
#include "runtime/check_context.hpp"
#include "runtime/panic.hpp"
#include "runtime/signal_stack.hpp"

namespace torvel {

struct Thread::State {
  std::string owned_name;  // empty when the name is a LastingName
  std::string_view name;
  std::function<void()> body;
  ContextHandle check;  // the check the thread works for, if any
  CaptureHandle capture;
  // The failure that ended the body, written by the thread before it ends; pthread_join orders
  // it before the joiner's read. The one channel through which a failure reaches the joiner.
  std::shared_ptr<const PanicPayload> failure;
  // The thread's own reference, taken over by the thread as it starts.
  std::shared_ptr<State> self;
};

namespace {


// Null: the system's call.
std::atomic<ThreadCreateFn> g_create{nullptr};

constexpr std::size_t kDefaultStack = std::size_t{2} << 20;
// A thread needs room for its signal stack, and for rendering a backtrace, whose first use reads
// the executable's debug information on the failing thread's stack.
constexpr std::size_t kSmallestStack = std::size_t{256} << 10;

// The kernel keeps 15 bytes of a thread's name; cut on a character boundary so that tools
// showing it never see half a character.
void set_os_name(std::string_view name) {
  constexpr std::size_t kMax = 15;
  const std::string cut(name.substr(0, utf8_prefix(name, kMax)));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

void* thread_main(void* arg) {
  auto* raw = static_cast<Thread::State*>(arg);
  const std::shared_ptr<Thread::State> state = std::move(raw->self);
  if (!state->name.empty()) {
    name_this_thread(&state->name);
    set_os_name(state->name);
  }
  SignalStack signal_stack;
  const bool own_signal_stack = use_signal_stack(signal_stack);
  {
    // The state holds this thread's own reference to the buffer, so a child that outlives the
    // thread that started it still writes into a live buffer.
    const ScopedCheck scope(state->check, state->capture);
    try {
      state->body();
    } catch (const PanicUnwind& unwind) {
      state->failure = unwind.share();
    }
  }
  // The capture reference goes now. The closure goes with the state: for a joined thread on the
  // joiner's side, so that what the starter made for the body is freed where it was made and the
  // thread itself need not free anything.
  state->capture.reset();
  state->check.reset();
  name_this_thread(nullptr);
  if (own_signal_stack) leave_signal_stack();
  return nullptr;
}

std::size_t read_stack_size() {
  const char* text = std::getenv("TORVEL_MIN_STACK");
  if (text == nullptr) {
    return kDefaultStack;
  }
  std::size_t bytes = 0;
  const char* end = text + std::char_traits<char>::length(text);
  auto [ptr, ec] = std::from_chars(text, end, bytes);
  if (ec != std::errc() || ptr != end) {
    return kDefaultStack;
  }
  return bytes < kSmallestStack ? kSmallestStack : bytes;
}

}  // namespace

std::size_t default_stack_size() {
  static const std::size_t bytes = read_stack_size();
  return bytes;
}

ThreadCreateFn set_thread_create(ThreadCreateFn fn) {
  const ThreadCreateFn previous = g_create.exchange(fn);
  return previous == nullptr ? system_thread_create() : previous;
}

ThreadCreateFn thread_create() {
  const ThreadCreateFn create = g_create.load(std::memory_order_relaxed);
  return create == nullptr ? system_thread_create() : create;
}

std::string describe_os_error(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) {
      detach();
    }
    handle_ = other.handle_;
    state_ = std::move(other.state_);
  }
  return *this;
}

// A thread nobody waits for is let go rather than ending the process over it.
Thread::~Thread() {
  if (joinable()) {
    detach();
  }
}

std::shared_ptr<const PanicPayload> Thread::join() {
  Remains remains;
  return join(remains);
}

std::shared_ptr<const PanicPayload> Thread::join(Remains& remains) {
  if (!joinable()) {
    return nullptr;
  }
  ::pthread_join(handle_, nullptr);
  std::shared_ptr<const PanicPayload> failure = std::move(state_->failure);
  remains = std::move(state_);
  return failure;
}

void Thread::detach() {
  if (!joinable()) {
    return;
  }
  ::pthread_detach(handle_);
  state_.reset();
}

// What both forms of start_thread share once the state holds the name and the body.
std::expected<Thread, std::error_code> start_state(std::shared_ptr<Thread::State> state,
                                                   bool inherit_capture, const ThreadStack* stack);

std::expected<Thread, std::error_code> start_thread(std::string name, std::function<void()> body,
                                                    bool inherit_capture) {
  auto state = std::make_shared<Thread::State>();
  state->owned_name = std::move(name);
  state->name = state->owned_name;
  state->body = std::move(body);
  return start_state(std::move(state), inherit_capture, nullptr);
}

std::expected<Thread, std::error_code> start_thread(LastingName name, std::function<void()> body,
                                                    bool inherit_capture,
                                                    const ThreadStack* stack) {
  auto state = std::make_shared<Thread::State>();
  state->name = name.text;
  state->body = std::move(body);
  return start_state(std::move(state), inherit_capture, stack);
}

std::expected<Thread, std::error_code> start_state(std::shared_ptr<Thread::State> state,
                                                   bool inherit_capture, const ThreadStack* stack) {
  if (inherit_capture) {
    state->capture = thread_capture();
    if (const ContextHandle* check = current_check()) {
      state->check = *check;
    }
  }
  state->self = state;

  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  if (stack != nullptr && !stack->empty()) {
    ::pthread_attr_setstack(&attr, stack->base(), stack->size());
  } else {
    ::pthread_attr_setstacksize(&attr, default_stack_size());
  }
  pthread_t handle{};
  const int rc = thread_create()(&handle, &attr, &thread_main, state.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    state->self.reset();
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  Thread thread;
  thread.handle_ = handle;
  thread.state_ = std::move(state);
  return thread;
}

JoinHandle spawn(std::string name, std::function<void()> body) {
  auto started = start_thread(std::move(name), std::move(body), true);
  if (!started) {
    panic("failed to spawn thread: " + describe_os_error(started.error()));
  }
  return JoinHandle(std::move(*started));
}

void join_or_panic(JoinHandle& handle) {
  // The child has already written its own report; the joiner only carries the failure on.
  if (std::shared_ptr<const PanicPayload> failure = handle.join()) {
    throw PanicUnwind(failure);
  }
}

}  // namespace torvel
