// A check that needs hardware this project's CI lacks.
#include <torvel_elf/runtime/registered_check.hpp>

TORVEL_CHECK(board::boots, torvel::ignored("needs a Vardenix board")) {}
