#include "runtime/sanitizer.hpp"

#include <dlfcn.h>

#include <string>

// Defined by the sanitizers' runtimes, whichever build of the program links them; absent
// otherwise. Weak, so that a program built without them still links.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
[[gnu::weak]] void __asan_init();
[[gnu::weak]] void __tsan_init();
[[gnu::weak]] void __msan_init();
[[gnu::weak]] void __hwasan_init();
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

namespace torvel {

bool sanitizer_runtime_present() {
  return __asan_init != nullptr || __tsan_init != nullptr || __msan_init != nullptr ||
         __hwasan_init != nullptr;
}

void* next_definition(const char* name) {
  if (sanitizer_runtime_present()) {
    const std::string interceptor = std::string("__interceptor_") + name;
    if (void* found = ::dlsym(RTLD_DEFAULT, interceptor.c_str())) return found;
  }
  return ::dlsym(RTLD_NEXT, name);
}

}  // namespace torvel
