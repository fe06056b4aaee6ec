#include "service/builtin_roots.h"

#include "base/embedded_file.h"

// The bundle is stored as it is (PEM text); it is generated into this namespace at build time.
namespace varn::ca_roots {
extern const EmbeddedFile files[];
extern const std::size_t file_count;
} // namespace varn::ca_roots

namespace varn {

std::string_view builtin_ca_roots_pem() {
    const EmbeddedFile& bundle = ca_roots::files[0];
    return {reinterpret_cast<const char*>(bundle.data), bundle.stored_size};
}

} // namespace varn
