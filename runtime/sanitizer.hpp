// What the runtime must know of a sanitizer's runtime in the process: that it is there (it owns
// the threads' signal stacks then), and where its interceptors are, which the runtime's own
// interposed calls must forward to rather than pass by.
#pragma once

namespace torvel {

// Whether a sanitizer's runtime is in the process, shared or linked into the executable.
[[nodiscard]] bool sanitizer_runtime_present();

// The definition that an interposed call of the runtime named `name` stands in front of: a
// sanitizer's interceptor of it, or the C library's. A sanitizer's runtime linked into the
// executable itself (as clang links it) is not the next definition after the runtime's, so its
// interceptor is looked for by its own name first. Null when there is none.
[[nodiscard]] void* next_definition(const char* name);

}  // namespace torvel
