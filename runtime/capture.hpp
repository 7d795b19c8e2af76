// Per-thread output capture.
//
// std::cout, std::cerr, std::clog, their wide forms (as UTF-8) and C stdio's stdout and stderr
// (printf, puts, fputs, fwrite, putchar, wprintf, ...; see c_streams.hpp) are routed, once per
// process, through writers that append to the writing thread's capture buffer when it has one,
// and otherwise write straight to file descriptor 1 or 2 at once, unbuffered. Bytes written to
// the file descriptors directly (write(2) on 1 or 2) are not captured.
//
// A capture buffer is closed when its check ends. A thread of the check that writes after that
// (one it left running, or a pool's) writes to the descriptor, after a line that says which
// ended check the thread belongs to: its output is not lost, and not filed under a check it does
// not belong to.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace torvel {

// Shared by a check's thread, the threads it starts and the worker that copies it out.
class CaptureBuffer {
 public:
  CaptureBuffer() = default;
  // `owner` names the check in the line that comes before late output; it must outlive the
  // buffer.
  explicit CaptureBuffer(std::string_view owner) : owner_(owner) {}
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;
  [[nodiscard]] std::string_view owner() const { return owner_; }

  // Bytes that do not fit in memory are counted, not thrown: a write to a stream never fails
  // for want of memory, so the stream keeps no bad bit, and the check learns how much it lost.
  // False once the buffer is closed: the bytes are the caller's to write elsewhere.
  [[nodiscard]] bool append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    try {
      bytes_.append(bytes);
    } catch (const std::bad_alloc&) {
      count_lost(bytes.size());
    } catch (const std::length_error&) {
      count_lost(bytes.size());
    }
    return true;
  }
  // Takes no more bytes; what it holds stays for take().
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Moves the captured bytes out, leaving the buffer empty.
  [[nodiscard]] std::string take() {
    std::lock_guard lock(mutex_);
    return std::exchange(bytes_, {});
  }
  // How many bytes append() could not keep.
  [[nodiscard]] std::size_t lost() const { return lost_.load(std::memory_order_relaxed); }
  // The last act of a dying process: writes the bytes with write(2) alone, under the lock when it
  // can be had at once (the dying thread may hold it itself), and allocates nothing.
  void write_out(int fd);

 private:
  // Under the lock; atomic only so that lost() may read it without.
  void count_lost(std::size_t n) { lost_.store(lost() + n, std::memory_order_relaxed); }

  std::string_view owner_;
  std::mutex mutex_;
  std::string bytes_;
  bool closed_ = false;
  std::atomic<std::size_t> lost_{0};
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture buffer; null when its output is not captured.
[[nodiscard]] const CaptureHandle& thread_capture();
// Makes `buffer` the thread's capture, kept by the thread until replaced or the thread ends.
// Setting a buffer installs the capturing streams first, if nothing has yet.
void set_thread_capture(CaptureHandle buffer);

// Makes `*handle` the calling thread's capture until changed again; null for none. The handle
// must stay alive and unchanged while it is the thread's: for threads whose capture outlives any
// one scope of theirs (those a check starts).
void bind_thread_capture(const CaptureHandle* handle);

// Makes `handle` the calling thread's capture for the life of the scope, then puts back what the
// thread had. The handle is referred to, not copied: it must stay alive and unchanged for the
// scope. A thread that only ever captures this way leaves nothing for its exit to clean up, which
// is what a thread per check wants.
class ScopedCapture {
 public:
  explicit ScopedCapture(const CaptureHandle& handle);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

 private:
  const CaptureHandle* previous_;
};

// Installs the capturing stream buffers on std::cout, std::cerr and std::clog (idempotent).
// The first call swaps the streams' buffers: make it before other threads write to them.
void install_capture_streams();

// Writes through the calling thread's capture, or to standard output / standard error.
void print_out(std::string_view bytes);
void print_err(std::string_view bytes);
// As C stdio and the C++ streams of descriptor fd (1 or 2) write: captured, or to the
// descriptor. False when the bytes could not be written.
[[nodiscard]] bool write_standard(int fd, std::string_view bytes);

}  // namespace torvel
