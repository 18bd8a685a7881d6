/*
 * Pins down the contents of the framework's manifests and the rules for expanding references and
 * forming keys. The framework tests build a fresh manifest set, then inspect it or expand
 * references against it. The numbers are exact, so adding or removing a framework command means
 * changing the table here too.
 */
#include "framework/acl/framework_manifests.hpp"
#include "framework/acl/manifest.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace framework::acl;

namespace {

ManifestSet framework_set()
{
    ManifestSet set;
    add_framework_manifests(set);
    return set;
}

// Collecting into a set merges equal keys, so comparing its size with the number of expanded
// commands reveals duplicates.
std::set<std::string> keys_of(Expansion const& expansion)
{
    std::set<std::string> keys;
    for (auto const& command : expansion.allow)
        keys.insert(command_key(command.manifest, command.command));
    return keys;
}

}

TEST(FrameworkManifests, PermissionCountsAndDefaultSets)
{
    struct Count {
        char const* manifest;
        std::size_t permissions;
        std::size_t default_members;
    };
    // Permissions mostly come in pairs, so `core:app` has 30 for 15 commands; `opener` has 7,
    // three pairs and the lone `allow-default-urls`. `core` has none of its own, so its nine
    // members must lead to other manifests.
    Count const counts[] = {
        { "core", 0, 9 },
        { "core:app", 30, 8 },
        { "core:event", 8, 4 },
        { "core:image", 10, 5 },
        { "core:menu", 44, 22 },
        { "core:path", 16, 8 },
        { "core:resources", 2, 1 },
        { "core:tray", 24, 12 },
        { "core:webview", 36, 4 },
        { "core:window", 156, 28 },
        { "deep-link", 8, 1 },
        { "dialog", 10, 3 },
        { "http", 10, 5 },
        { "log", 2, 1 },
        { "notification", 32, 16 },
        { "opener", 7, 3 },
        { "process", 4, 2 },
        { "shell", 10, 1 },
        { "updater", 8, 4 },
    };
    auto const set = framework_set();
    // Equal sizes, with each name then looked up by `at`, which throws if it is absent, mean that
    // the set holds exactly these manifests.
    EXPECT_EQ(set.size(), std::size(counts));
    for (auto const& count : counts) {
        SCOPED_TRACE(count.manifest);
        auto const& manifest = set.at(count.manifest);
        EXPECT_EQ(manifest.permissions.size(), count.permissions);
        ASSERT_TRUE(manifest.default_set.has_value());
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->members.size(), count.default_members);
        EXPECT_TRUE(manifest.sets.empty());
        for (auto const& [identifier, permission] : manifest.permissions)
            EXPECT_EQ(identifier, permission.identifier);
        // Every default member names something in its manifest.
        for (auto const& member : manifest.default_set->members)
            EXPECT_TRUE(expand(set, count.manifest, member).has_value()) << member;
    }
}

// Each half of a pair fills one list and leaves the other empty, so granting the deny half allows
// nothing.
TEST(FrameworkManifests, PairRule)
{
    auto const set = framework_set();
    auto const& window = set.at("core:window").permissions;
    EXPECT_EQ(
        window.at("allow-set-decorations").commands_allow, std::vector<std::string> { "set_decorations" });
    EXPECT_TRUE(window.at("allow-set-decorations").commands_deny.empty());
    EXPECT_EQ(
        window.at("deny-set-decorations").commands_deny, std::vector<std::string> { "set_decorations" });
    EXPECT_TRUE(window.at("deny-set-decorations").commands_allow.empty());
    EXPECT_FALSE(window.contains("allow-no-such-command"));
}

TEST(FrameworkManifests, CoreDefaultCoversTheNineModuleDefaults)
{
    auto const set = framework_set();
    auto expansion = expand(set, "", "core:default");
    ASSERT_TRUE(expansion.has_value()) << expansion.error();
    // The module defaults add up in table order: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 = 92. The
    // equal count of distinct keys shows that no command is reached twice.
    EXPECT_EQ(expansion->allow.size(), 92u);
    EXPECT_EQ(keys_of(*expansion).size(), 92u);
    EXPECT_TRUE(expansion->deny.empty());
    // Expansion follows member order, not the map's byte order, which would put `core:app` before
    // `core:path`.
    EXPECT_EQ(expansion->allow.front(), (ExpandedCommand { "core:path", "resolve_directory" }));
    EXPECT_TRUE(keys_of(*expansion).contains("plugin:window|internal_toggle_maximize"));
    EXPECT_FALSE(keys_of(*expansion).contains("plugin:window|close"));
}

TEST(FrameworkManifests, Exceptions)
{
    auto const set = framework_set();
    auto default_urls = expand(set, "", "opener:allow-default-urls");
    ASSERT_TRUE(default_urls.has_value());
    EXPECT_TRUE(default_urls->allow.empty());
    EXPECT_EQ(default_urls->scope_allow,
        (std::vector<ScopeEntry> { { "mailto:*" }, { "tel:*" }, { "http://*" }, { "https://*" } }));
    EXPECT_FALSE(set.at("opener").permissions.contains("deny-default-urls"));

    for (char const* reference : { "dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message" }) {
        auto expansion = expand(set, "", reference);
        ASSERT_TRUE(expansion.has_value());
        EXPECT_EQ(keys_of(*expansion), std::set<std::string> { "plugin:dialog|message" }) << reference;
    }
    // Denying `ask` denies `message`, the command that the other two dialog permissions allow as
    // well.
    EXPECT_EQ(
        set.at("dialog").permissions.at("deny-ask").commands_deny, std::vector<std::string> { "message" });
}

TEST(Manifest, ReferencesThatNameNothingFail)
{
    auto const set = framework_set();
    EXPECT_FALSE(expand(set, "", "nosuch:default").has_value());
    EXPECT_FALSE(expand(set, "", "log:allow-nothing").has_value());
    // Without a colon the identifier is sought in `core:event` itself; the next line shows the
    // same form succeeding for a known one.
    EXPECT_FALSE(expand(set, "core:event", "allow-nothing").has_value());
    EXPECT_TRUE(expand(set, "core:event", "allow-listen").has_value());
}

// Covers the three outcomes: the application's bare name, a core module that loses its prefix, and
// a plugin whose own dash stays.
TEST(Manifest, CommandKeys)
{
    EXPECT_EQ(command_key("__app-acl__", "printer_fetch"), "printer_fetch");
    EXPECT_EQ(command_key("core:window", "close"), "plugin:window|close");
    EXPECT_EQ(command_key("deep-link", "get_current"), "plugin:deep-link|get_current");
}
