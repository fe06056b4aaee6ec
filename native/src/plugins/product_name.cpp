#include "plugins/product_name.h"

namespace varn {

std::expected<BundleNames, std::string> bundle_names_for(std::string_view product) {
    // A NUL byte would cut the path short at the system call and name another folder.
    const bool unusable = product.empty() || product == "." || product == ".." ||
                          product.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos;
    if (unusable) {
        return std::unexpected("The product name \"" + std::string(product) +
                               "\" cannot be used as a folder name.");
    }
    std::string bundle = std::string(product) + ".vst3";
    return BundleNames{bundle, "." + bundle + ".tmp", "." + bundle + ".old", "." + bundle + ".copy"};
}

} // namespace varn
