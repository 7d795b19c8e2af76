#include "runtime/capture.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <streambuf>

#include "base/fd_write.hpp"
#include "base/utf8.hpp"
#include "runtime/c_streams.hpp"
#include "runtime/stream_state.hpp"

#ifdef __GLIBCXX__
// The C++ library's record of whether its standard streams still go through C stdio. Weak: a
// shared C++ library keeps it to itself, and the call below stands in for its own then.
// NOLINTNEXTLINE(readability-identifier-naming)
[[gnu::weak]] extern bool g_synced_with_stdio __asm__("_ZNSt8ios_base4Init20_S_synced_with_stdioE");

// std::ios::sync_with_stdio(false) would give std::cout a buffer of its own on stdout's
// descriptor, past the capture. The capturing streams already write through at once, in order
// with C stdio, which is all that unsyncing may give up, so the call only records the setting.
// Weak: where the C++ library is linked into the executable its own definition wins, and the
// streams are made to look unsynced already instead (keep_streams_synced); where it is a shared
// library, calls from the executable come here.
namespace std {  // NOLINT(cert-dcl58-cpp): the one definition of the C++ library's own call
[[gnu::weak]] bool ios_base::sync_with_stdio(bool sync) {
  static std::atomic<bool> synced{true};
  return synced.exchange(sync);
}
}  // namespace std
#endif

namespace torvel {
namespace {

// A plain pointer to a handle that its owner keeps (a scope, or the thread's own slot in
// set_thread_capture): no cleanup at thread exit, and reading it costs no per-thread set-up.
thread_local const CaptureHandle* t_capture = nullptr;

const CaptureHandle kNoCapture;

// The C++ library's own sync_with_stdio(false) finds the streams unsynced already and leaves
// them as they are.
void keep_streams_synced() {
#ifdef __GLIBCXX__
  if (&g_synced_with_stdio != nullptr) g_synced_with_stdio = false;
#endif
}

CaptureBuffer* current_buffer() {
  return t_capture != nullptr ? t_capture->get() : nullptr;
}

// Late output of ended checks: the line that names the check comes again only when another
// check's thread wrote to the descriptor in between.
std::mutex g_late_mutex;
const CaptureBuffer* g_late_owner[3] = {nullptr, nullptr, nullptr};

bool write_late(const CaptureBuffer& buffer, int fd, std::string_view bytes) {
  const std::lock_guard lock(g_late_mutex);
  if (g_late_owner[fd] != &buffer) {
    g_late_owner[fd] = &buffer;
    // In pieces: this is also a C stream's write, which must not throw for want of memory.
    static_cast<void>(write_all(fd, "note: a thread of check '"));
    static_cast<void>(write_all(fd, buffer.owner()));
    static_cast<void>(write_all(fd, "', which has ended, writes:\n"));
  }
  return write_all(fd, bytes).has_value();
}

bool emit(int fd, std::string_view bytes) {
  if (const std::optional<bool> diverted = divert_standard_write(fd, bytes)) return *diverted;
  if (CaptureBuffer* capture = current_buffer()) {
    return capture->append(bytes) || write_late(*capture, fd, bytes);
  }
  return write_all(fd, bytes).has_value();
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
    return emit(fd_, {s, static_cast<std::size_t>(n)}) ? n : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return emit(fd_, {&byte, 1}) ? c : traits_type::eof();
  }

 private:
  int fd_;
};

// The same for the wide streams, whose text goes out as UTF-8.
class WideCaptureStreambuf final : public std::wstreambuf {
 public:
  explicit WideCaptureStreambuf(int fd) : fd_(fd) {}

 protected:
  // Encoded in pieces on the stack: a wide write allocates nothing, so it cannot run out of
  // memory before the capture has counted what it lost.
  std::streamsize xsputn(const wchar_t* s, std::streamsize n) override {
    char piece[256];
    std::size_t used = 0;
    for (std::streamsize i = 0; i < n; ++i) {
      if (used + 4 > sizeof piece) {
        if (!emit(fd_, {piece, used})) {
          return 0;
        }
        used = 0;
      }
      used += encode_utf8(static_cast<char32_t>(s[i]), piece + used);
    }
    return used == 0 || emit(fd_, {piece, used}) ? n : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const wchar_t wide = traits_type::to_char_type(c);
    return xsputn(&wide, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
};

}  // namespace

void CaptureBuffer::write_out(int fd) {
  const bool locked = mutex_.try_lock();
  static_cast<void>(write_all(fd, bytes_));
  if (locked) {
    mutex_.unlock();
  }
}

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

void bind_thread_capture(const CaptureHandle* handle) {
  t_capture = handle != nullptr && *handle ? handle : nullptr;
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
    static auto* wide_out = new WideCaptureStreambuf(1);
    static auto* wide_err = new WideCaptureStreambuf(2);
    std::wcout.rdbuf(wide_out);
    std::wcerr.rdbuf(wide_err);
    std::wclog.rdbuf(wide_err);
    replace_c_streams(&emit);
    keep_streams_synced();
    remember_stream_state();
    return true;
  }();
  static_cast<void>(installed);
}

void print_out(std::string_view bytes) {
  static_cast<void>(emit(1, bytes));
}

void print_err(std::string_view bytes) {
  static_cast<void>(emit(2, bytes));
}

bool write_standard(int fd, std::string_view bytes) {
  return emit(fd, bytes);
}

}  // namespace torvel
