#include "runtime/skip.hpp"

#include <forward_list>
#include <mutex>

namespace torvel {
namespace {

struct SkippedRecord {
  std::string reason;
  CheckDescriptor record;
};

}  // namespace

void skip(std::string_view reason) {
  throw SkipUnwind(reason);
}

const CheckDescriptor* skipped_record(const CheckDescriptor& check, std::string_view reason) {
  // Never destroyed: abandoned checks may still report while the process ends.
  static std::mutex* const lock = new std::mutex;
  static auto* const records = new std::forward_list<SkippedRecord>;
  const std::lock_guard guard(*lock);
  SkippedRecord& kept = records->emplace_front(SkippedRecord{std::string(reason), check});
  kept.record = check.ignored(kept.reason);
  return &kept.record;
}

}  // namespace torvel
