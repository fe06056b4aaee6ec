#include "app/production_context.h"

#include "app/locations.h"
#include "service/builtin_roots.h"

namespace varn {

CommandContext production_context() {
    return CommandContext{make_platform_credential_store(), std::string(builtin_ca_roots_pem()),
                          read_locations(), read_proxy_variables()};
}

} // namespace varn
