#include "runtime/capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "base/fd_write.hpp"

namespace torvel {
namespace {

// A plain pointer to a handle that its owner keeps (a scope, or the thread's own slot in
// set_thread_capture): no cleanup at thread exit, and reading it costs no per-thread set-up.
thread_local const CaptureHandle* t_capture = nullptr;

const CaptureHandle kNoCapture;

CaptureBuffer* current_buffer() {
  return t_capture != nullptr ? t_capture->get() : nullptr;
}

// The stream buffer behind std::cout, std::cerr and std::clog. It keeps no put area: one object
// serves every thread, so any buffering here would mix threads' bytes, and writing through at once
// keeps the order of check output and the runner's own writes to the same descriptor.
class CaptureStreambuf final : public std::streambuf {
 public:
  explicit CaptureStreambuf(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) {
      return 0;
    }
    return emit({s, static_cast<std::size_t>(n)}) ? n : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return emit({&byte, 1}) ? c : traits_type::eof();
  }

 private:
  bool emit(std::string_view bytes) const {
    if (CaptureBuffer* capture = current_buffer()) {
      capture->append(bytes);
      return true;
    }
    return write_all(fd_, bytes).has_value();
  }
  int fd_;
};

}  // namespace

const CaptureHandle& thread_capture() {
  return t_capture != nullptr ? *t_capture : kNoCapture;
}

void set_thread_capture(CaptureHandle buffer) {
  // A capture is only worth setting if the streams honour it.
  if (buffer) {
    install_capture_streams();
  }
  // Only threads that come here pay for a handle to release at their exit; writes after that
  // release go to the file descriptors.
  struct Owned {
    CaptureHandle handle;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
      if (t_capture == &handle) {
        t_capture = nullptr;
      }
    }
  };
  thread_local Owned owned;
  owned.handle = std::move(buffer);
  t_capture = owned.handle ? &owned.handle : nullptr;
}

ScopedCapture::ScopedCapture(const CaptureHandle& handle) : previous_(t_capture) {
  if (handle) {
    install_capture_streams();
  }
  t_capture = handle ? &handle : nullptr;
}

ScopedCapture::~ScopedCapture() {
  t_capture = previous_;
}

void install_capture_streams() {
  static const bool installed = [] {
    // Streams that outlive every thread: never destroyed, so late writers cannot reach a dead
    // buffer during process exit.
    static auto* out = new CaptureStreambuf(1);
    static auto* err = new CaptureStreambuf(2);
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(err);
    return true;
  }();
  static_cast<void>(installed);
}

void print_out(std::string_view bytes) {
  if (CaptureBuffer* capture = current_buffer()) {
    capture->append(bytes);
  } else {
    static_cast<void>(write_all(1, bytes));
  }
}

void print_err(std::string_view bytes) {
  if (CaptureBuffer* capture = current_buffer()) {
    capture->append(bytes);
  } else {
    static_cast<void>(write_all(2, bytes));
  }
}

}  // namespace torvel
