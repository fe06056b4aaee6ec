/*
 * Builds a zip archive in memory holding a VST3-style folder tree with a filler module, a JSON
 * description, a preset and a licence text. All content is derived from the product, version and
 * platform through SHA-256 seeds, with no clock or random source, so the same arguments give the
 * same file contents. The folders and files are listed first, then passed to a ZipWriter in that
 * order, and the first error ends the build.
 */
#include "demo_bundle.h"

#include "demo_settings.h"
#include "sha256.h"
#include "zip_writer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace varn::server {

namespace {

// Module sizes between 0.8 and 3.3 MB, so that the catalogue shows sizes a user would expect.
constexpr std::size_t min_module_bytes = 800 * 1024;
constexpr std::size_t module_size_spread = 2500 * 1024;

/// Deterministic filler, seeded from the product and version, so that modules differ between
/// builds and do not all compress to nothing.
std::string pseudo_random_bytes(std::string_view seed_text, std::size_t count) {
    const std::string digest = sha256_hex(seed_text);
    // The first 16 hex digits fill all 64 bits of the state. Setting the lowest bit keeps it from
    // being zero, a value the shifts and XORs below could never leave.
    std::uint64_t state = std::stoull(digest.substr(0, 16), nullptr, 16) | 1;
    std::string bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        // One xorshift round per output byte, of which the low 8 bits are kept. Changing a shift
        // or the order changes every generated module and preset.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes.push_back(static_cast<char>(state & 0xFF));
    }
    return bytes;
}

std::string stand_in_module(std::string_view product, std::string_view version) {
    // Starts like a Windows executable and says what it is; the rest is filler and text. The
    // header is the same for the macOS stand-in: nothing ever loads these modules.
    std::string module = "MZ";
    module.append(58, '\0');
    module.append("This demo module of " + std::string(product) + " " + std::string(version) +
                  " holds no audio code.\n");
    const std::string seed = std::string(product) + "/" + std::string(version);
    // Eight hex digits give a 32-bit number; the remainder is 0 to 2,559,999, so the target size
    // lies between 819,200 and 3,379,199 bytes.
    const std::size_t size =
        min_module_bytes + std::stoull(sha256_hex(seed).substr(0, 8), nullptr, 16) % module_size_spread;
    // The size is tested before each section is added, so the module can end up to one section
    // (512 bytes plus the text line) above the target. Adding the current size to the seed gives
    // each section different filler, while the repeated line leaves something to compress.
    while (module.size() < size) {
        module.append(pseudo_random_bytes(seed + std::to_string(module.size()), 512));
        module.append("VST3 demo section of " + std::string(product) + "\n");
    }
    return module;
}

std::string module_info(std::string_view product, std::string_view version) {
    // Derived from the product alone, so every version of a product keeps the same class ID: 32
    // hex digits, or 16 bytes.
    const std::string class_id = sha256_hex(product).substr(0, 32);
    nlohmann::ordered_json info = {
        {"Name", product},
        {"Version", version},
        {"Factory Info",
         {{"Vendor", demo_vendor}, {"URL", "https://ombrel.example"}, {"E-Mail", "support@ombrel.example"}}},
        {"Compatibility", {{"Classes", nlohmann::ordered_json::array()}}},
        {"Classes",
         {{{"CID", class_id},
           {"Category", "Audio Module Class"},
           {"Name", product},
           {"Vendor", demo_vendor},
           {"Version", version},
           {"SDKVersion", "VST 3.7.9"},
           {"Sub Categories", {"Fx"}},
           {"Class Flags", 0},
           {"Cardinality", 2147483647}}}},
    };
    return info.dump(2) + "\n";
}

// The seed leaves out the version, so the 260-byte preset stays the same from build to build.
std::string init_preset(std::string_view product) {
    std::string preset = "VST3";
    preset.append(pseudo_random_bytes(std::string(product) + "/preset", 256));
    return preset;
}

} // namespace

std::expected<std::string, std::string>
make_demo_bundle_zip(std::string_view product, std::string_view version, std::string_view platform) {
    // The product goes into the entry names unchanged, so it must already be a valid folder name.
    const std::string root = std::string(product) + ".vst3";
    // Any platform other than "mac" gets the Windows layout.
    const bool mac = platform == "mac";
    const std::string module_folder = root + (mac ? "/Contents/MacOS" : "/Contents/x86_64-win");
    // For a product "Echo" the module is Echo.vst3/Contents/MacOS/Echo on the Mac and
    // Echo.vst3/Contents/x86_64-win/Echo.vst3 otherwise.
    const std::string module_name = mac ? std::string(product) : root;
    const std::string license = std::string(product) + " " + std::string(version) + " (demo build)\n" +
                                "Copyright " + std::string(demo_vendor) +
                                ". Made for trying out the hub; it contains no working plug-in.\n";
    // Parents come before their children, and all folders are added before the files they hold.
    const std::vector<std::string> folders = {root, root + "/Contents", module_folder,
                                              root + "/Contents/Resources",
                                              root + "/Contents/Resources/Presets"};
    const std::vector<std::pair<std::string, std::string>> files = {
        {module_folder + "/" + module_name, stand_in_module(product, version)},
        {root + "/Contents/Resources/moduleinfo.json", module_info(product, version)},
        {root + "/Contents/Resources/Presets/Init.vstpreset", init_preset(product)},
        {root + "/Contents/Resources/License.txt", license},
    };
    ZipWriter zip;
    for (const std::string& folder : folders) {
        if (auto added = zip.add_folder(folder); !added) {
            return std::unexpected(added.error());
        }
    }
    for (const auto& [name, content] : files) {
        if (auto added = zip.add_file(name, content); !added) {
            return std::unexpected(added.error());
        }
    }
    return zip.finish();
}

} // namespace varn::server
