// Pinning a plug-in at its version: pin_plugin, the pin in the install record and the catalogue
// row, the pin a roll-back leaves, and Update all passing pinned and up-to-date plug-ins by.

#include "base/strict_json.h"
#include "plugin_shelf.h"
#include "plugins/install_record.h"
#include "plugins/registry.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::call_command;
using test::read_file;
using test::write_file;

class Pins : public ::testing::Test {
  protected:
    CommandOutcome run(const std::string& command, const std::string& slug) {
        return call_command(context, command, test::plugin_args(context, slug));
    }

    void install(const std::string& slug) {
        const auto installed = run("install_plugin", slug);
        ASSERT_TRUE(installed) << installed.error();
    }

    CommandOutcome pin(const std::string& slug, bool pinned) {
        return call_command(context, "pin_plugin", dump_compact(Json{{"slug", slug}, {"pinned", pinned}}));
    }

    fs::path record_path(const std::string& slug) const {
        return home.local_data_dir() / "Installs" / (slug + ".json");
    }

    bool record_pinned(const std::string& slug) const {
        const auto record = load_install_record(record_path(slug));
        EXPECT_TRUE(record) << slug;
        return record && record->pinned;
    }

    // The `pinned` member of the slug's catalogue row.
    Json row_pinned(const std::string& slug) {
        const auto catalog = call_command(context, "fetch_catalog");
        EXPECT_TRUE(catalog) << catalog.error();
        for (const Json& row : catalog ? (*catalog)["plugins"] : Json::array()) {
            if (row["slug"] == slug)
                return row["pinned"];
        }
        return Json();
    }

    test::TempLocations home;
    test::TestHub hub;
    test::PluginShelf shelf{hub};
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    CommandContext context = test::hub_context(store, hub, home.locations());
};

TEST_F(Pins, pin_and_unpin_change_the_record_and_the_catalogue_row) {
    shelf.put("verb", "Verb", "1.0");
    install("verb");
    EXPECT_EQ(row_pinned("verb"), false);

    EXPECT_EQ(pin("verb", true), CommandOutcome(Json(nullptr)));
    EXPECT_TRUE(record_pinned("verb"));
    EXPECT_EQ(row_pinned("verb"), true);
    // Pinning twice leaves it pinned.
    EXPECT_EQ(pin("verb", true), CommandOutcome(Json(nullptr)));
    EXPECT_TRUE(record_pinned("verb"));

    EXPECT_EQ(pin("verb", false), CommandOutcome(Json(nullptr)));
    EXPECT_FALSE(record_pinned("verb"));
    EXPECT_EQ(row_pinned("verb"), false);
    // Unpinned, the record is written as one from before pins were kept.
    EXPECT_EQ(parse_strict_json(read_file(record_path("verb")))->contains("pinned"), false);
    EXPECT_EQ(run("verify_plugin", "verb")->at("status"), "ok");
}

TEST_F(Pins, a_plug_in_the_hub_did_not_install_cannot_be_pinned_and_unpinning_it_changes_nothing) {
    shelf.put("verb", "Verb", "1.0");
    shelf.put("comp", "Comp", "1.0");
    install("comp");
    // Installed before records were kept: in the registry, without a record.
    ASSERT_TRUE(fs::remove(record_path("comp")));
    struct Case {
        const char* slug;
        const char* text;
    };
    const Case cases[] = {
        {"verb", "Verb name cannot be pinned: the hub did not install it."},
        {"comp", "Comp name cannot be pinned: the hub did not install it."},
        // Not in the kept catalogue either: the slug names it.
        {"nowhere", "nowhere cannot be pinned: the hub did not install it."},
    };
    for (const Case& c : cases) {
        const auto pinned = pin(c.slug, true);
        ASSERT_FALSE(pinned) << c.slug;
        EXPECT_EQ(pinned.error(), c.text);
        EXPECT_EQ(pin(c.slug, false), CommandOutcome(Json(nullptr))) << c.slug;
        EXPECT_FALSE(fs::exists(record_path(c.slug))) << c.slug;
    }
    EXPECT_EQ(row_pinned("comp"), false);
}

TEST_F(Pins, a_record_reads_as_pinned_only_with_pinned_true) {
    const fs::path path = home.local_data_dir() / "record.json";
    const Json record{{"version", "1.0"}, {"bundle", "Verb.vst3"}, {"files", Json::array()}};
    struct Case {
        Json pinned; // null: no such member
        bool reads_pinned;
    };
    const Case cases[] = {{Json(), false}, {true, true}, {false, false}, {"true", false}, {1, false}};
    for (const Case& c : cases) {
        Json written = record;
        if (!c.pinned.is_null())
            written["pinned"] = c.pinned;
        write_file(path, written.dump());
        const auto read = load_install_record(path);
        ASSERT_TRUE(read) << written.dump();
        EXPECT_EQ(read->pinned, c.reads_pinned) << written.dump();
    }
    // And what is saved pinned reads back pinned.
    ASSERT_TRUE(save_install_record(context.disk, path, InstallRecord{"2.0", "Verb.vst3", {}, true}));
    EXPECT_EQ(load_install_record(path), (InstallRecord{"2.0", "Verb.vst3", {}, true}));
}

TEST_F(Pins, a_rollback_pins_the_record_it_puts_in_place_and_an_install_unpins) {
    shelf.put("verb", "Verb", "1.0");
    install("verb");
    shelf.put("verb", "Verb", "2.0");
    install("verb");
    EXPECT_FALSE(record_pinned("verb"));

    EXPECT_EQ(run("rollback_plugin", "verb"), CommandOutcome(Json("1.0")));
    const auto record = load_install_record(record_path("verb"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "1.0");
    EXPECT_TRUE(record->pinned);
    EXPECT_EQ(row_pinned("verb"), true);
    // The kept 2.0 is newer than the 1.0 in place: going there is a restore.
    EXPECT_EQ(call_command(context, "installed_details")->at(0).at("previous_is_newer"), true);

    // The row's Update reinstalls, which writes a new record without the pin.
    install("verb");
    EXPECT_FALSE(record_pinned("verb"));
    EXPECT_EQ(call_command(context, "installed_details")->at(0).at("previous_is_newer"), false);
}

TEST_F(Pins, a_rollback_to_a_version_kept_without_a_record_is_not_pinned) {
    shelf.put("verb", "Verb", "1.0");
    install("verb");
    shelf.put("verb", "Verb", "2.0");
    install("verb");
    ASSERT_TRUE(fs::remove(home.local_data_dir() / "Previous" / "verb" / "1.0" / "install.json"));

    EXPECT_EQ(run("rollback_plugin", "verb"), CommandOutcome(Json("1.0")));
    // The pin lives in the record, and there is none to put it in.
    EXPECT_FALSE(fs::exists(record_path("verb")));
    EXPECT_EQ(row_pinned("verb"), false);
}

TEST_F(Pins, update_all_passes_pinned_and_up_to_date_plug_ins_by) {
    for (const char* slug : {"a", "b", "c", "d"}) {
        shelf.put(slug, std::string("P") + slug, "1.0");
        install(slug);
    }
    for (const char* slug : {"a", "b", "d"})
        shelf.put(slug, std::string("P") + slug, "2.0");
    ASSERT_TRUE(pin("a", true));
    ASSERT_TRUE(pin("c", true));
    hub.clear_requests();

    struct Case {
        const char* args;
        Json results;
    };
    const Case cases[] = {
        // Named: an up-to-date one is said to be current, pinned or not.
        {R"({"slugs":["a","b","c"]})", Json::array({{{"slug", "a"}, {"skipped", "pinned"}},
                                                    {{"slug", "b"}, {"version", "2.0"}},
                                                    {{"slug", "c"}, {"skipped", "current"}}})},
        // Not named: only those with an update are answered for, and "b" is up to date now.
        {R"({})", Json::array({{{"slug", "a"}, {"skipped", "pinned"}}, {{"slug", "d"}, {"version", "2.0"}}})},
    };
    for (const Case& c : cases) {
        const auto results = call_command(context, "update_all", c.args);
        ASSERT_TRUE(results) << results.error();
        EXPECT_EQ(*results, c.results) << c.args;
    }
    for (const auto& request : hub.requests())
        EXPECT_EQ(request.target.find("slug=a"), std::string::npos) << request.target;
    EXPECT_EQ(load_registry(home.installed_path()),
              (InstalledRegistry{{"a", "1.0"}, {"b", "2.0"}, {"c", "1.0"}, {"d", "2.0"}}));
    EXPECT_TRUE(record_pinned("a"));
}

} // namespace
} // namespace varn
