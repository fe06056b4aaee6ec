#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace varn::server {

/// A ZIP archive holding a VST3 bundle folder for a demo plug-in:
///   <product>.vst3/Contents/x86_64-win/<product>.vst3   (a stand-in module, not a real plug-in)
///   <product>.vst3/Contents/Resources/moduleinfo.json
///   <product>.vst3/Contents/Resources/Presets/Init.vstpreset
///   <product>.vst3/Contents/Resources/License.txt
/// For the platform "mac" the module is Contents/MacOS/<product> instead. The same product,
/// version and platform always give the same bytes.
[[nodiscard]] std::expected<std::string, std::string>
make_demo_bundle_zip(std::string_view product, std::string_view version, std::string_view platform = "win");

} // namespace varn::server
