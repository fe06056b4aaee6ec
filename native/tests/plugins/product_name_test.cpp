/*
 * Checks how a product name becomes the four folder names an install works with, and which names
 * are refused. An accepted name goes in unchanged, spaces included.
 */
#include "plugins/product_name.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(ProductName, gives_the_bundle_staging_aside_and_copy_names_from_the_product_as_it_is) {
    const auto names = bundle_names_for(" My Synth ");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->bundle, " My Synth .vst3");
    EXPECT_EQ(names->staging, ". My Synth .vst3.tmp");
    EXPECT_EQ(names->aside, ". My Synth .vst3.old");
    EXPECT_EQ(names->copy, ". My Synth .vst3.copy");
}

TEST(ProductName, accepts_names_that_are_one_folder_name) {
    // Dots are refused only as the whole names "." and "..", so "..." and ".x" pass.
    for (const char* product : {"Example", "...", ".x", "x.", "Ex ample", "\xC3\x89t\xC3\xA9", "a*b"}) {
        EXPECT_TRUE(bundle_names_for(product)) << product;
    }
}

TEST(ProductName, refuses_names_that_are_not_one_folder_name_with_one_text_naming_the_product) {
    // The length 3 keeps the NUL inside the name; without it the string would end there and test
    // plain "a".
    const std::string refused[] = {"", ".", "..", "a/b", "/", "a\\b", "C:", "..\\x", std::string("a\0b", 3)};
    for (const auto& product : refused) {
        const auto names = bundle_names_for(product);
        ASSERT_FALSE(names) << product;
        EXPECT_EQ(names.error(), "The product name \"" + product + "\" cannot be used as a folder name.");
    }
}

} // namespace
} // namespace varn
