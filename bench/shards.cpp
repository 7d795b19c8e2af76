// Runs a GoogleTest program the usual parallel way: one process per available processor, all
// started at once, each told its share through GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, sharing
// this program's standard output. Exits 0 when every shard exits 0, else 1.
//
// Usage: torvel-shards PROGRAM [ARGUMENT...]
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

int available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: torvel-shards PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const int shards = available_processors();
  const std::string total = "GTEST_TOTAL_SHARDS=" + std::to_string(shards);
  std::vector<char*> base_env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0 &&
        std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0) {
      base_env.push_back(*e);
    }
  }
  std::vector<std::string> indices;
  indices.reserve(static_cast<std::size_t>(shards));
  std::vector<pid_t> children;
  for (int i = 0; i < shards; ++i) {
    indices.push_back("GTEST_SHARD_INDEX=" + std::to_string(i));
    std::vector<char*> env = base_env;
    env.push_back(const_cast<char*>(total.c_str()));
    env.push_back(indices.back().data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (const int err = posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, env.data());
        err != 0) {
      std::fprintf(stderr, "torvel-shards: cannot start %s: %s\n", argv[1], std::strerror(err));
      return 1;
    }
    children.push_back(pid);
  }
  bool ok = true;
  for (const pid_t pid : children) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok ? 0 : 1;
}
