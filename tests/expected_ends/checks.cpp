// Checks expected to end their process, and the ways such an expectation fails.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "runner/run/run.hpp"
#include "runtime/check_table.hpp"
#include "runtime/panic.hpp"

namespace {

// Each function here ends in one particular way: by an exit status, a signal, a plain return or a
// panic. The table pairs them with expectations, and run_main runs the selected ones. Texts go out
// before the end, through iostreams or stdio, so that the captured output can be checked too.
void exits_3() {
  std::cout << "leaving with 3\n";
  std::exit(3);
}

void exits_3_saying_why() {
  std::fprintf(stderr, "cannot place section .text\n");
  std::exit(3);
}

void aborts() {
  std::cerr << "about to abort\n";
  std::abort();
}

void exits_0() {
  std::exit(0);
}

void returns() {
  std::cout << "nothing ends here\n";
}

void fails() {
  torvel::panic("gave up before the end");
}

void says_something_else() {
  std::fprintf(stderr, "out of room\n");
  std::exit(3);
}

void passes() {}

#include "checks.positions.inc"

// Of the eight rows, the first three meet their expectation, the next four each miss it in a
// different way, and the last states none.
constexpr auto kChecks = torvel::check_table(
    kCheckPositions,  // written by the build from this file
    torvel::check("ends::exits_3", exits_3).expect_exit(3),
    torvel::check("ends::exits_3_saying_why", exits_3_saying_why).expect_exit(3, "cannot place"),
    torvel::check("ends::aborts", aborts).expect_signal(SIGABRT, "about to abort"),
    torvel::check("ends::exits_0", exits_0).expect_exit(3),
    torvel::check("ends::returns", returns).expect_exit(3),
    torvel::check("ends::fails", fails).expect_signal(SIGABRT),
    torvel::check("ends::says_something_else", says_something_else).expect_exit(3, "cannot place"),
    torvel::check("ends::passes", passes));

}  // namespace

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, kChecks);
}
