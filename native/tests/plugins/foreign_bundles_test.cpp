// A bundle in a product's place that the installing slug does not own: put there by hand or by
// another installer, or installed under another slug of the same product. It is kept, never lost.

#include "base/strict_json.h"
#include "plugin_shelf.h"
#include "plugins/foreign_bundles.h"
#include "plugins/install_record.h"
#include "plugins/registry.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <mutex>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::call_command;
using test::read_file;
using test::read_tree;
using test::Tree;
using test::write_tree;

const Tree by_hand = {{"version.txt", "by hand"}, {"Contents/preset.fxp", "mine"}};

class ForeignBundles : public ::testing::Test {
  protected:
    ForeignBundles() {
        context.events = [this](std::string_view name, const Json& payload) {
            const std::lock_guard lock(mutex);
            if (name == "bundle_kept")
                kept_events.push_back(payload);
        };
    }

    CommandOutcome run(const std::string& command, const std::string& slug) {
        return call_command(context, command, test::plugin_args(context, slug));
    }

    void install(const std::string& slug) {
        const auto installed = run("install_plugin", slug);
        ASSERT_TRUE(installed) << installed.error();
    }

    fs::path bundle() const { return home.vst3_dir() / "Verb.vst3"; }
    fs::path slot(unsigned number) const {
        return home.local_data_dir() / "Foreign" / "Verb.vst3" / std::to_string(number) / "Verb.vst3";
    }
    InstalledRegistry registry() const { return load_registry(home.installed_path()); }

    Json details_of(const std::string& slug) {
        const auto details = call_command(context, "installed_details");
        for (const Json& entry : details.value_or(Json::array()))
            if (entry["slug"] == slug)
                return entry;
        return Json();
    }

    test::TempLocations home;
    test::TestHub hub;
    test::PluginShelf shelf{hub};
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    CommandContext context = test::hub_context(store, hub, home.locations());
    std::mutex mutex;
    std::vector<Json> kept_events;
};

TEST_F(ForeignBundles, a_bundle_put_there_by_hand_is_kept_told_of_and_put_back_by_rollback) {
    shelf.put("verb", "Verb", "2.0");
    write_tree(bundle(), by_hand);
    install("verb");

    EXPECT_EQ(read_file(bundle() / "version.txt"), "2.0");
    EXPECT_EQ(read_tree(slot(1)), by_hand);
    EXPECT_EQ(kept_events, (std::vector<Json>{Json{{"slug", "verb"}, {"path", slot(1).string()}}}));
    EXPECT_EQ(details_of("verb")["kept_bundle"], slot(1).string());
    EXPECT_EQ(details_of("verb")["previous"], nullptr);

    // No install of the hub made it: no version comes back, and the plug-in is no longer installed.
    EXPECT_EQ(run("rollback_plugin", "verb"), CommandOutcome(Json(nullptr)));
    EXPECT_EQ(read_tree(bundle()), by_hand);
    EXPECT_EQ(registry(), InstalledRegistry{});
    EXPECT_FALSE(fs::exists(slot(1).parent_path()));
    // The hub's own bundle is the one kept now.
    EXPECT_EQ(read_file(home.local_data_dir() / "Previous" / "verb" / "2.0" / "Verb.vst3" / "version.txt"),
              "2.0");

    // Installing again keeps it again; a reinstall of the hub's own bundle keeps nothing more.
    install("verb");
    install("verb");
    EXPECT_EQ(read_tree(slot(1)), by_hand);
    EXPECT_FALSE(fs::exists(slot(2)));
    EXPECT_EQ(kept_events.size(), 2u);
}

TEST_F(ForeignBundles, a_second_slug_of_the_same_product_takes_the_first_ones_entry_over) {
    shelf.put("verb", "Verb", "1.0");
    shelf.put("verb-legacy", "Verb", "0.9");
    install("verb-legacy");
    install("verb");

    EXPECT_EQ(registry(), (InstalledRegistry{{"verb", "1.0"}}));
    EXPECT_EQ(read_file(slot(1) / "version.txt"), "0.9");
    EXPECT_FALSE(fs::exists(install_record_path(home.locations(), "verb-legacy")));
    ASSERT_EQ(kept_events.size(), 1u);
    EXPECT_EQ(kept_events[0]["taken_from"], "verb-legacy");

    // Rollback hands the place back, with the entry and the record of the install it took over.
    EXPECT_EQ(run("rollback_plugin", "verb"), CommandOutcome(Json("0.9")));
    EXPECT_EQ(registry(), (InstalledRegistry{{"verb-legacy", "0.9"}}));
    EXPECT_EQ(read_file(bundle() / "version.txt"), "0.9");
    EXPECT_EQ(run("verify_plugin", "verb-legacy")->at("status"), "ok");
}

TEST_F(ForeignBundles, a_removal_leaves_a_bundle_that_another_slugs_record_owns) {
    shelf.put("verb", "Verb", "1.0");
    shelf.put("verb-legacy", "Verb", "0.9");
    install("verb");
    // Both listed, as an older hub left them when it installed one slug over the other.
    ASSERT_TRUE(change_registry(system_disk(), home.installed_path(),
                                [](InstalledRegistry& entries) { entries["verb-legacy"] = "0.9"; }));

    ASSERT_TRUE(run("uninstall_plugin", "verb-legacy"));
    EXPECT_EQ(read_file(bundle() / "version.txt"), "1.0");
    EXPECT_EQ(registry(), (InstalledRegistry{{"verb", "1.0"}}));
    EXPECT_EQ(run("verify_plugin", "verb")->at("status"), "ok");
}

} // namespace
} // namespace varn
