#pragma once

#include "platform/disk.h"
#include "plugins/install_record.h"
#include "service/command_context.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace varn {

/// Whose install a bundle in the VST3 folder was, when it was not the slug's now being put in
/// its place: another slug's of the same product (which then hands over its registry entry).
/// None when no install of the hub made it (another installer did, or the user by hand).
struct BundleOwner {
    std::string slug;
    std::string version;
    std::optional<InstallRecord> record;
};

/// A bundle that the hub took out of a product's place to put its own there, kept so that it can
/// come back: one numbered slot below `foreign_folder`, the bundle in it, and whose it was.
struct ForeignBundle {
    unsigned number = 0;
    std::filesystem::path slot;
    std::filesystem::path bundle;
    std::optional<BundleOwner> owner;
};

/// The local data folder's "Foreign" folder, then the bundle's file name: where the bundles of
/// one product that the hub did not install for the slug installing it are kept, one per slot.
[[nodiscard]] std::filesystem::path foreign_folder(const Locations& locations,
                                                   const std::string& bundle_name);

/// Slot `number` of `bundle_name`'s folder.
[[nodiscard]] std::filesystem::path foreign_slot(const Locations& locations, const std::string& bundle_name,
                                                 unsigned number);

/// The number of the slot the next kept bundle of `bundle_name` goes to: one past the highest.
[[nodiscard]] unsigned next_foreign_slot(const Locations& locations, const std::string& bundle_name);

/// The bundle kept last of `bundle_name`, or nothing. A slot whose bundle never arrived (a keep
/// cut short) is passed over.
[[nodiscard]] std::optional<ForeignBundle> newest_foreign(const Locations& locations,
                                                          const std::string& bundle_name);

/// The registered slug whose install record names `bundle_name`, with its version and record;
/// `slug` itself first when several do.
[[nodiscard]] std::optional<BundleOwner>
recorded_owner(const Locations& locations, const std::string& bundle_name, const std::string& slug);

/// Whether the bundle `bundle_name` in the VST3 folder is `slug`'s own: its install record names
/// it, or no registered slug's record does and the registry lists `slug` (an install from before
/// records were kept). When it is not, `owner` says whose it is instead, if anyone's.
[[nodiscard]] bool bundle_is_own(const Locations& locations, const std::string& bundle_name,
                                 const std::string& slug, std::optional<BundleOwner>& owner);

/// Makes the next slot of `bundle_name` and notes `owner` in it, before the change that fills it
/// begins; answers its number. A slot without its bundle counts as empty.
[[nodiscard]] std::expected<unsigned, std::string>
prepare_foreign_slot(Disk& disk, const Locations& locations, const std::string& bundle_name,
                     const std::optional<BundleOwner>& owner);

/// Moves the bundle at `bundle` (the one a swap moved aside) into `slot`: a rename where it can,
/// else a copy that is renamed into the slot once whole, the original then left for the caller to
/// discard. The error is the I/O error's text; the bundle is then where it was.
[[nodiscard]] std::expected<void, std::string> keep_foreign(Disk& disk, const std::filesystem::path& bundle,
                                                            const std::filesystem::path& slot,
                                                            const std::string& bundle_name);

/// What `slot` says of whose bundle it holds.
[[nodiscard]] std::optional<BundleOwner> foreign_owner(const std::filesystem::path& slot);

} // namespace varn
