/*
 * Keeps a per-thread pointer to the caller's string_view, so the view object must stay alive too.
 */
#include "runtime/thread_name.hpp"

#include <unistd.h>

namespace torvel {
namespace {

thread_local const std::string_view* t_name = nullptr;

}  // namespace

std::string_view current_thread_name() {
  if (t_name != nullptr) {
    return *t_name;
  }
  // On Linux the first thread's id equals the process id.
  if (::gettid() == ::getpid()) {
    return "main";
  }
  return "<unnamed>";
}

void name_this_thread(const std::string_view* name) {
  t_name = name;
}

}  // namespace torvel
