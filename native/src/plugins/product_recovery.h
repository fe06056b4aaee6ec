#pragma once

#include "platform/disk.h"
#include "plugins/product_name.h"
#include "service/command_context.h"

#include <expected>
#include <string>

namespace varn {

/// Finishes what an install or removal of the product named by `names` left when it was cut short
/// (the process killed, the power gone, a restore that failed), so that the VST3 folder and the
/// registry agree again. Runs under the product's lock, before an install or removal touches
/// anything else, changing files only through `disk`:
/// - what to do is decided from the change record and the bundle's place first; then a staging
///   folder and a copy of a bundle on its way into place (partial or whole) are deleted;
/// - an install whose new bundle was already in place is finished: the registry gets its version
///   and the kept-aside old bundle is deleted; one whose bundle was not is undone: the old bundle
///   comes back and the registry is left as it was (so is one whose copy was cut short);
/// - a removal is finished: the bundle, a kept-aside one and the registry entry go;
/// - with no record of the change (leftovers of an older hub), a kept-aside bundle comes back when
///   nothing is at the bundle's place and is deleted when something is.
/// The error is the I/O error's text.
[[nodiscard]] std::expected<void, std::string> recover_product(Disk& disk, const Locations& locations,
                                                               const BundleNames& names);

/// `recover_product` for every product whose change was cut short and that no install or removal
/// works on now, so that a catalogue read shows what is on disk. A failure is written to standard
/// error; the product's next install or removal meets it again and answers it.
void recover_cut_short_changes(Disk& disk, const Locations& locations);

} // namespace varn
