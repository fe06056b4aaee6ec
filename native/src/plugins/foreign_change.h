#pragma once

#include "platform/disk.h"
#include "plugins/pending_change.h"
#include "plugins/registry.h"
#include "service/command_context.h"

#include <expected>
#include <filesystem>
#include <string>

namespace varn {

/// Before an install or roll-back of `change.slug` puts a bundle at `bundle` (named
/// `bundle_name`): when the bundle there is not the slug's own, a slot is made for it and
/// `change` notes the slot and whose registry entry it takes over, so that the bundle is kept
/// rather than deleted, however the change ends. The error is the I/O error's text.
[[nodiscard]] std::expected<void, std::string> plan_foreign_keep(Disk& disk, const Locations& locations,
                                                                 const std::string& bundle_name,
                                                                 const std::filesystem::path& bundle,
                                                                 PendingChange& change);

/// Deletes the slot that `plan_foreign_keep` made for a change that did not happen.
void drop_foreign_plan(Disk& disk, const Locations& locations, const std::string& bundle_name,
                       const PendingChange& change);

/// "The Prism EQ bundle that was in the VST3 folder could not be kept, so the change is not
/// finished: TEXT"
[[nodiscard]] std::string foreign_not_kept_text(const std::string& product, const std::string& error);

/// The registry as `change` leaves it: the slug at its new version, and the slug whose bundle it
/// took over gone; for a roll-back that put a kept foreign bundle back, the slug gone and that
/// bundle's owner, if it had one, back at its version.
void record_in_registry(const Locations& locations, const PendingChange& change,
                        const std::string& bundle_name, InstalledRegistry& registry);

/// Once the registry is saved: the bundle aside goes to its slot when `change` keeps it there; the
/// install record of the slug taken over goes (its copy is in the slot); a foreign bundle put back
/// gets its owner's record back, and its slot goes. The error is the I/O error's text, and the
/// change is then not finished: the bundle aside must not be discarded.
[[nodiscard]] std::expected<void, std::string> settle_foreign(Disk& disk, const Locations& locations,
                                                              const PendingChange& change,
                                                              const std::string& bundle_name,
                                                              const std::filesystem::path& aside);

} // namespace varn
