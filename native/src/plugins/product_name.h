#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace varn {

/// The names an install works with inside the VST3 folder, all derived from the product text as
/// it is (no case change, no trimming).
struct BundleNames {
    /// The installed bundle folder: the product followed by ".vst3".
    std::string bundle;
    /// Where an install unpacks the download: "." + bundle + ".tmp".
    std::string staging;
    /// Where an install keeps the previous bundle until the new one is in place: "." + bundle + ".old".
    std::string aside;
    /// Where a swap whose rename fails copies the new bundle, to rename it into place once it is
    /// whole: "." + bundle + ".copy".
    std::string copy;
};

/// The names for `product`, or the error shared by the installer and the removal when the product
/// cannot serve as one folder name: empty, "." or "..", or holding "\", "/", ":" or a NUL byte.
[[nodiscard]] std::expected<BundleNames, std::string> bundle_names_for(std::string_view product);

} // namespace varn
