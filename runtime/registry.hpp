// The process-wide list of checks that register themselves (TORVEL_CHECK, in
// runtime/registered_check.hpp), in any source of the executable or of a library linked into it.
//
// Each registration is a node of static storage that links itself onto the list while the
// program's statics are initialised. The list's ends are constant-initialised, so a node may link
// itself whichever source's statics the program initialises first: no order of initialisation
// can find the list not yet made. The runner reads the list once, from main, when every node has
// long been linked.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/check.hpp"

namespace torvel {

// One self-registered check: constant-initialised (its record is made at compile time), then
// linked onto the list by a LinkedCheck beside it.
class RegisteredCheck {
 public:
  constexpr explicit RegisteredCheck(const CheckDescriptor& descriptor) : descriptor_(descriptor) {}
  RegisteredCheck(const RegisteredCheck&) = delete;
  RegisteredCheck& operator=(const RegisteredCheck&) = delete;
  ~RegisteredCheck() = default;

  [[nodiscard]] const CheckDescriptor& descriptor() const { return descriptor_; }
  [[nodiscard]] const RegisteredCheck* next() const { return next_; }

 private:
  friend class LinkedCheck;
  CheckDescriptor descriptor_;
  RegisteredCheck* next_ = nullptr;
};

// Links a node onto the list when the program's statics are initialised. Its initialisation is
// one call with one address, so that a source of thousands of checks compiles in about the time
// of as many plain functions.
class LinkedCheck {
 public:
  explicit LinkedCheck(RegisteredCheck& node) noexcept;
  // The nodes of one registration of several checks (a typed check), in their order.
  LinkedCheck(RegisteredCheck* nodes, std::size_t count) noexcept;
};

// Rows from run-time data (runtime/data_rows.hpp): one registration that becomes a check per row
// when the run asks for its checks, all at the registration's position.
class RegisteredRows {
 public:
  // Appends one check per row to `out`, each a copy of `base` with its own name and function.
  using Expand = void (*)(const CheckDescriptor& base, std::vector<CheckDescriptor>& out);

  constexpr RegisteredRows(const CheckDescriptor& base, Expand expand)
      : base_(base), expand_(expand) {}
  RegisteredRows(const RegisteredRows&) = delete;
  RegisteredRows& operator=(const RegisteredRows&) = delete;
  ~RegisteredRows() = default;

  [[nodiscard]] const CheckDescriptor& base() const { return base_; }
  [[nodiscard]] const RegisteredRows* next() const { return next_; }
  void expand(std::vector<CheckDescriptor>& out) const { expand_(base_, out); }

 private:
  friend class LinkedRows;
  CheckDescriptor base_;
  Expand expand_;
  RegisteredRows* next_ = nullptr;
};

class LinkedRows {
 public:
  explicit LinkedRows(RegisteredRows& node) noexcept;
};

// The first node linked, or null; the nodes follow in the order their statics were initialised.
[[nodiscard]] const RegisteredCheck* first_registered_check();
// Whether anything registered itself: checks or rows.
[[nodiscard]] bool any_registered_checks();

// Every self-registered check in the order that runs and lists them, which is the same in every
// build and on every machine: by source path (byte order, as the compiler names the file), then
// by line, then in the order of the file; the rows of run-time data are made here, in their
// source's order.
[[nodiscard]] std::vector<CheckDescriptor> registered_checks();

}  // namespace torvel
