// The stress executable: the runner over thousands of load checks that each write a pattern of
// their own, the child-thread checks and the 256 MiB check.
//
// STRESS_REFUSE_CHECK_THREADS=EAGAIN (or EPERM) makes the creation of every check thread fail
// with that error, as a process at its thread limit (or a forbidding system) would see it; the
// child threads that checks start are still created.
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "runner/run/run.hpp"
#include "runtime/check.hpp"
#include "runtime/thread.hpp"
#include "tests/stress/checks.hpp"
#include "tests/stress/pattern.hpp"

namespace {

using torvel::check;

constexpr torvel::CheckDescriptor kChecks[] = {
#include "load_table.inc"
    check("threads::child_fails_unjoined", stress::child_fails_unjoined),
    check("threads::child_fails_joined", stress::child_fails_joined),
    check("threads::child_outlives_check", stress::child_outlives_check),
    check("threads::meets_late_child", stress::meets_late_child),
    check(stress::kBigName, stress::writes_256_mib).ignored("writes 256 MiB"),
};

int g_refusal = 0;

int refuse_check_threads(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                         void* arg) {
  if (stress::creating_child()) {
    return ::pthread_create(thread, attr, body, arg);
  }
  return g_refusal;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* refusal = std::getenv("STRESS_REFUSE_CHECK_THREADS")) {
    g_refusal = std::string_view(refusal) == "EAGAIN" ? EAGAIN : EPERM;
    torvel::set_thread_create(&refuse_check_threads);
  }
  torvel::run_main(argc, argv, kChecks);
}
