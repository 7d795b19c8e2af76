// The name failure reports and last words give a thread. A leaf of the runtime: the reports of
// failures and the last words need it, and the threads that name themselves set it.
#pragma once

#include <string_view>

namespace torvel {

// "main" for the process's first thread, the name the thread was started with, or "<unnamed>".
[[nodiscard]] std::string_view current_thread_name();

// Makes `*name` the calling thread's name until changed again; null for none. The text must
// stay alive and unchanged while it is the thread's name: nothing is copied, so a thread leaves
// nothing to clean up when it ends.
void name_this_thread(const std::string_view* name);

}  // namespace torvel
