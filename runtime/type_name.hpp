// A type's name as reports show it ("std::vector<int>"), for failure reports and value display.
#pragma once

#include <string>
#include <typeinfo>

namespace torvel {

std::string demangled_type_name(const std::type_info& type);

}  // namespace torvel
