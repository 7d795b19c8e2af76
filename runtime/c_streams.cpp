#include "runtime/c_streams.hpp"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <string>

#include "base/utf8.hpp"
#include "runtime/sanitizer.hpp"

namespace torvel {
namespace {

// The definitions the interposed calls below stand in front of: the C library's, or a
// sanitizer's in front of it. Resolved once, before checks run, so that a process forked from
// the run never has to look them up.
struct NextCalls {
  int (*fclose)(FILE*);
  FILE* (*freopen)(const char*, const char*, FILE*);
  FILE* (*freopen64)(const char*, const char*, FILE*);
  int (*setvbuf)(FILE*, char*, int, std::size_t);
  void (*setbuf)(FILE*, char*);
  void (*setbuffer)(FILE*, char*, std::size_t);
  void (*setlinebuf)(FILE*);
  int (*fwide)(FILE*, int);
  int (*vfwprintf)(FILE*, const wchar_t*, va_list);
  int (*vfwprintf_chk)(FILE*, int, const wchar_t*, va_list);
  wint_t (*fputwc)(wchar_t, FILE*);
  wint_t (*fputwc_unlocked)(wchar_t, FILE*);
  int (*fputws)(const wchar_t*, FILE*);
  int (*fputws_unlocked)(const wchar_t*, FILE*);
};

template <class Fn>
void resolve(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(next_definition(name));
}

const NextCalls& next() {
  static const NextCalls calls = [] {
    NextCalls c{};
    resolve(c.fclose, "fclose");
    resolve(c.freopen, "freopen");
    resolve(c.freopen64, "freopen64");
    resolve(c.setvbuf, "setvbuf");
    resolve(c.setbuf, "setbuf");
    resolve(c.setbuffer, "setbuffer");
    resolve(c.setlinebuf, "setlinebuf");
    resolve(c.fwide, "fwide");
    resolve(c.vfwprintf, "vfwprintf");
    resolve(c.vfwprintf_chk, "__vfwprintf_chk");
    resolve(c.fputwc, "fputwc");
    resolve(c.fputwc_unlocked, "fputwc_unlocked");
    resolve(c.fputws, "fputws");
    resolve(c.fputws_unlocked, "fputws_unlocked");
    return c;
  }();
  return calls;
}

// One replaced stream. `changed` is the one field the usual write reads; the rest is read and
// written under the mutex.
struct Replaced {
  explicit Replaced(int descriptor) : fd(descriptor) {}
  int fd;
  std::atomic<FILE*> file{nullptr};
  std::atomic<bool> changed{false};
  std::mutex mutex;
  FILE* reopened = nullptr;  // the file freopen sent the stream to
  bool closed = false;
};

Replaced g_streams[2] = {Replaced(1), Replaced(2)};
StandardWrite g_write = nullptr;

Replaced* replaced(FILE* fp) {
  if (fp == nullptr) return nullptr;
  for (Replaced& s : g_streams) {
    if (s.file.load(std::memory_order_relaxed) == fp) return &s;
  }
  return nullptr;
}

ssize_t cookie_write(void* cookie, const char* bytes, std::size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  return g_write(fd, {bytes, size}) ? static_cast<ssize_t>(size) : -1;
}

FILE* capturing_file(int fd) {
  cookie_io_functions_t io{};
  io.write = &cookie_write;
  // The cookie is the descriptor itself, so the stream owns nothing that could outlive it.
  FILE* file = ::fopencookie(
      reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)),  // NOLINT(performance-no-int-to-ptr)
      "w", io);
  if (file == nullptr) return nullptr;
  next().setvbuf(file, nullptr, _IONBF, 0);
#ifdef __GLIBC__
  // A stream of the C library's own kind answers fileno() with its descriptor; code that checks
  // isatty(fileno(stdout)) or writes to it expects 1 and 2.
  file->_fileno = fd;
#endif
  return file;
}

// Under the stream's mutex.
void close_reopened(Replaced& s) {
  if (s.reopened != nullptr) {
    next().fclose(s.reopened);
    s.reopened = nullptr;
  }
}

int close_stream(Replaced& s) {
  const std::lock_guard lock(s.mutex);
  close_reopened(s);
  s.closed = true;
  s.changed.store(true, std::memory_order_release);
  return 0;
}

FILE* reopen_stream(Replaced& s, FILE* fp, const char* path, const char* mode) {
  if (path == nullptr) {
    // A change of mode keeps the stream as it is; a closed stream has no file to reopen.
    const std::lock_guard lock(s.mutex);
    if (s.closed) {
      errno = EBADF;
      return nullptr;
    }
    return fp;
  }
  FILE* file = std::fopen(path, mode);
  if (file == nullptr) {
    // As the C library's freopen: the stream is closed even when the new file cannot be opened.
    const int error = errno;
    close_stream(s);
    errno = error;
    return nullptr;
  }
  // Written through at once, so that the stream's own fflush() is enough for a reader.
  next().setvbuf(file, nullptr, _IONBF, 0);
  const std::lock_guard lock(s.mutex);
  close_reopened(s);
  s.reopened = file;
  s.closed = false;
#ifdef __GLIBC__
  fp->_fileno = ::fileno(file);
#endif
  s.changed.store(true, std::memory_order_release);
  return fp;
}

// Formats into a wide text that grows until the output fits; vswprintf cannot say how much
// room it needs.
int format_wide(std::wstring& out, const wchar_t* format, va_list args) {
  constexpr std::size_t kMost = std::size_t{1} << 24;
  std::size_t room = 256;
  try {
    for (;;) {
      out.resize(room);
      va_list copy;
      va_copy(copy, args);
      const int n = std::vswprintf(out.data(), room, format, copy);
      va_end(copy);
      if (n >= 0) {
        out.resize(static_cast<std::size_t>(n));
        return n;
      }
      if (room >= kMost) return -1;
      room *= 4;
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): out of memory is a failed write here
    errno = ENOMEM;
    return -1;
  }
}

// Wide text as UTF-8, in pieces on the stack.
bool write_wide(int fd, const wchar_t* text, std::size_t size) {
  char piece[256];
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (used + 4 > sizeof piece) {
      if (!g_write(fd, {piece, used})) return false;
      used = 0;
    }
    used += encode_utf8(static_cast<char32_t>(text[i]), piece + used);
  }
  return used == 0 || g_write(fd, {piece, used});
}

int print_wide(Replaced& s, const wchar_t* format, va_list args) {
  std::wstring text;
  const int n = format_wide(text, format, args);
  if (n < 0) return -1;
  return write_wide(s.fd, text.data(), text.size()) ? n : -1;
}

wint_t put_wide(Replaced& s, wchar_t c) {
  return write_wide(s.fd, &c, 1) ? static_cast<wint_t>(c) : WEOF;
}

int put_wide_text(Replaced& s, const wchar_t* text) {
  return write_wide(s.fd, text, std::wcslen(text)) ? 1 : -1;
}

}  // namespace

void replace_c_streams(StandardWrite write) {
  g_write = write;
  static_cast<void>(next());
  // What code took at static initialisation still points at the C library's streams: without a
  // buffer, nothing written there waits for an exit that flushes it.
  next().setvbuf(stdout, nullptr, _IONBF, 0);
  next().setvbuf(stderr, nullptr, _IONBF, 0);
  // The replaced streams stay open: a pointer to them kept by anyone still works.
  for (Replaced& s : g_streams) {
    FILE* file = capturing_file(s.fd);
    if (file == nullptr) continue;
    s.file.store(file, std::memory_order_relaxed);
    (s.fd == 1 ? stdout : stderr) = file;
  }
}

std::optional<bool> divert_standard_write(int fd, std::string_view bytes) {
  Replaced& s = g_streams[fd - 1];
  if (!s.changed.load(std::memory_order_acquire)) return std::nullopt;
  const std::lock_guard lock(s.mutex);
  if (s.reopened != nullptr) {
    return std::fwrite(bytes.data(), 1, bytes.size(), s.reopened) == bytes.size();
  }
  if (s.closed) return false;
  return std::nullopt;
}

bool c_streams_changed() {
  return g_streams[0].changed.load(std::memory_order_acquire) ||
         g_streams[1].changed.load(std::memory_order_acquire);
}

void restore_c_streams() {
  for (Replaced& s : g_streams) {
    FILE* file = s.file.load(std::memory_order_relaxed);
    if (file == nullptr) continue;
    if (s.changed.load(std::memory_order_acquire)) {
      const std::lock_guard lock(s.mutex);
      close_reopened(s);
      s.closed = false;
#ifdef __GLIBC__
      file->_fileno = s.fd;
#endif
      s.changed.store(false, std::memory_order_release);
    }
    if (::ferror(file) != 0) ::clearerr(file);
  }
}

}  // namespace torvel

// The C library's calls that would break a replaced stream or miss it. Each acts on the
// replaced streams as described in c_streams.hpp and forwards every other stream.
extern "C" {

int fclose(FILE* fp) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::close_stream(*s);
  return torvel::next().fclose(fp);
}

FILE* freopen(const char* path, const char* mode, FILE* fp) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::reopen_stream(*s, fp, path, mode);
  return torvel::next().freopen(path, mode, fp);
}

FILE* freopen64(const char* path, const char* mode, FILE* fp) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::reopen_stream(*s, fp, path, mode);
  return torvel::next().freopen64(path, mode, fp);
}

int setvbuf(FILE* fp, char* buffer, int mode, std::size_t size) noexcept {
  if (torvel::replaced(fp) != nullptr) return 0;
  return torvel::next().setvbuf(fp, buffer, mode, size);
}

void setbuf(FILE* fp, char* buffer) noexcept {
  if (torvel::replaced(fp) == nullptr) torvel::next().setbuf(fp, buffer);
}

void setbuffer(FILE* fp, char* buffer, std::size_t size) noexcept {
  if (torvel::replaced(fp) == nullptr) torvel::next().setbuffer(fp, buffer, size);
}

void setlinebuf(FILE* fp) noexcept {
  if (torvel::replaced(fp) == nullptr) torvel::next().setlinebuf(fp);
}

// A replaced stream takes narrow and wide writes alike.
int fwide(FILE* fp, int mode) noexcept {
  if (torvel::replaced(fp) != nullptr) return mode > 0 ? 1 : (mode < 0 ? -1 : 0);
  return torvel::next().fwide(fp, mode);
}

int vfwprintf(FILE* fp, const wchar_t* format, va_list args) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::print_wide(*s, format, args);
  return torvel::next().vfwprintf(fp, format, args);
}

int vwprintf(const wchar_t* format, va_list args) {
  return vfwprintf(stdout, format, args);
}

int fwprintf(FILE* fp, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfwprintf(fp, format, args);
  va_end(args);
  return n;
}

int wprintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfwprintf(stdout, format, args);
  va_end(args);
  return n;
}

// The checked forms that fortified builds call instead.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
int __vfwprintf_chk(FILE* fp, int flag, const wchar_t* format, va_list args) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::print_wide(*s, format, args);
  return torvel::next().vfwprintf_chk(fp, flag, format, args);
}

int __vwprintf_chk(int flag, const wchar_t* format, va_list args) {
  return __vfwprintf_chk(stdout, flag, format, args);
}

int __fwprintf_chk(FILE* fp, int flag, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = __vfwprintf_chk(fp, flag, format, args);
  va_end(args);
  return n;
}

int __wprintf_chk(int flag, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = __vfwprintf_chk(stdout, flag, format, args);
  va_end(args);
  return n;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

wint_t fputwc(wchar_t c, FILE* fp) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::put_wide(*s, c);
  return torvel::next().fputwc(c, fp);
}

wint_t fputwc_unlocked(wchar_t c, FILE* fp) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::put_wide(*s, c);
  return torvel::next().fputwc_unlocked(c, fp);
}

#undef putwc
wint_t putwc(wchar_t c, FILE* fp) {
  return fputwc(c, fp);
}

wint_t putwc_unlocked(wchar_t c, FILE* fp) {
  return fputwc_unlocked(c, fp);
}

wint_t putwchar(wchar_t c) {
  return fputwc(c, stdout);
}

wint_t putwchar_unlocked(wchar_t c) {
  return fputwc_unlocked(c, stdout);
}

int fputws(const wchar_t* text, FILE* fp) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::put_wide_text(*s, text);
  return torvel::next().fputws(text, fp);
}

int fputws_unlocked(const wchar_t* text, FILE* fp) {
  if (torvel::Replaced* s = torvel::replaced(fp)) return torvel::put_wide_text(*s, text);
  return torvel::next().fputws_unlocked(text, fp);
}

}  // extern "C"
