#include "service/builtin_roots.h"

// Placeholder until the hub API client lands with the embedded root set.

namespace varn {

std::string_view builtin_ca_roots_pem() { return {}; }

} // namespace varn
