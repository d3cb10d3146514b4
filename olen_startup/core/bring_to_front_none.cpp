#include "core/bring_to_front.h"

namespace olen {

bool can_bring_to_front() { return false; }

void bring_to_front(std::uintptr_t) {}

}  // namespace olen
