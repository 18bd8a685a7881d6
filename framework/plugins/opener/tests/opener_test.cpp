/*
 * Checks which links the opener and shell plugins let a page open, and what the desktop would be
 * handed. A recording launcher replaces the desktop's, so nothing is started and each test can
 * compare the exact list of opened URIs. Commands go straight to a plugin's handler with a scope
 * chosen by the test.
 */
#include "framework/plugins/opener/opener.hpp"
#include "framework/plugins/shell/shell.hpp"
#include "testing/support/harness.hpp"

#include <gtest/gtest.h>

#include <mutex>

using framework::Json;
using framework::Reply;
namespace testing_ = framework::testing;

namespace {

// Builds an app with both plugins. The shell's links end in the same recording launcher as the
// opener's, so one list serves both.
class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opener = framework::opener::init();
        auto shell = framework::shell::init();
        // Plain pointers are taken now because the owning ones are moved into the list below; they
        // are valid as long as m_app keeps the plugins.
        m_opener = opener.get();
        m_shell = shell.get();
        std::vector<std::unique_ptr<framework::Plugin>> plugins;
        plugins.push_back(std::move(shell));
        plugins.push_back(std::move(opener));
        m_app.emplace(testing_::build(std::move(plugins)));
        // The Opener is looked up in the app's managed state, where the plugin's setup puts it, so
        // the launcher can be replaced only after the app is built.
        m_app->handle().state<framework::opener::Opener>()->set_launcher(
            [this](std::string const& uri) -> framework::Result<void> {
                std::scoped_lock guard(m_lock);
                m_opened.push_back(uri);
                return {};
            });
    }

    // Runs one command on the given plugin and waits for its reply. Leaving out the scope stands
    // for a command that was granted none.
    Reply call(framework::Plugin* plugin, std::string command, Json args,
        std::optional<framework::CommandScope> scope = std::nullopt)
    {
        auto future = testing_::call(
            m_app->handle(), [plugin](framework::Invoke& call) { return plugin->handle(call); },
            std::move(command), std::move(args), std::move(scope));
        return testing_::answer(future);
    }

    // Returns a copy made under the lock, so the caller can compare it while the launcher may
    // still add to the original.
    std::vector<std::string> opened()
    {
        std::scoped_lock guard(m_lock);
        return m_opened;
    }

    framework::Plugin* m_opener { nullptr };
    framework::Plugin* m_shell { nullptr };
    std::optional<framework::App> m_app;
    std::mutex m_lock;
    std::vector<std::string> m_opened;
};

// The opener's scope of the main window: a vendor page, two sites, one hub page.
framework::CommandScope const kOpenerScope {
    { { { "url", "https://help.vendor.example/en/software/bambu-connect" } },
        { { "url", "https://kelvora.tech/**" } }, { { "url", "https://slicer.kelvora.tech/**" } },
        { { "url", "https://hub.kelvora.tech/deleteaccount" } } },
    {}
};

}

TEST_F(OpenerTest, OpenUrlFollowsItsScope)
{
    struct Case {
        char const* url;
        bool allowed;
    };
    // An entry without a wildcard admits just that page, so `deleteaccount` passes and `devices`
    // on the same host does not. The scheme is part of the match: the terms page is allowed with
    // https and refused with http.
    Case const cases[] = {
        { "https://hub.kelvora.tech/deleteaccount", true },
        { "https://hub.kelvora.tech/devices", false },
        { "https://kelvora.tech/terms", true },
        { "https://slicer.kelvora.tech/download/linux", true },
        { "https://help.vendor.example/en/software/bambu-connect", true },
        { "https://help.vendor.example/en/software/other", false },
        { "http://kelvora.tech/terms", false },
        { "file:///etc/passwd", false },
    };
    // Collects the allowed URLs in call order. Comparing the whole list afterwards also catches a
    // refused URL that was launched all the same.
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        auto reply = call(m_opener, "plugin:opener|open_url", { { "url", c.url } }, kOpenerScope);
        if (c.allowed) {
            EXPECT_EQ(reply.kind, Reply::Kind::Json) << c.url << ": " << reply.error;
            expected.push_back(c.url);
        } else {
            EXPECT_EQ(reply.error, std::string("Not allowed to open url ") + c.url);
        }
    }
    EXPECT_EQ(opened(), expected);

    // The desktop is handed the URL the scope judged, not the page's text.
    auto tricky = call(
        m_opener, "plugin:opener|open_url", { { "url", "https:\\\\kelvora.tech\\terms\t" } }, kOpenerScope);
    EXPECT_EQ(tricky.kind, Reply::Kind::Json) << tricky.error;
    // Parsing turns the backslashes into slashes and drops the trailing tab, so the launcher
    // receives the normalized form.
    expected.push_back("https://kelvora.tech/terms");
    EXPECT_EQ(opened(), expected);

    // Naming a program is refused even though the URL itself is within the scope.
    EXPECT_EQ(call(m_opener, "plugin:opener|open_url",
                  { { "url", "https://kelvora.tech/" }, { "with", "xterm" } }, kOpenerScope)
                  .error,
        "Not allowed to open url https://kelvora.tech/ with xterm");
    // The same URL without a scope is refused as well.
    EXPECT_EQ(call(m_opener, "plugin:opener|open_url", { { "url", "https://kelvora.tech/" } }).error,
        "Not allowed to open url https://kelvora.tech/");
    // An unchanged count shows that neither refusal reached the launcher.
    EXPECT_EQ(opened().size(), expected.size());
}

TEST_F(OpenerTest, ShellOpensOnlyWebMailAndPhoneLinks)
{
    struct Case {
        char const* target;
        bool allowed;
    };
    Case const cases[] = {
        { "https://kelvora.tech/", true },
        { "http://printer.local:7125/", true },
        { "mailto:support@kelvora.tech", true },
        { "tel:+4912345", true },
        { "file:///etc/passwd", false },
        { "/usr/bin/xterm", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "smb://server/share", false },
    };
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        auto reply = call(m_shell, "plugin:shell|open", { { "path", c.target } });
        if (c.allowed) {
            EXPECT_EQ(reply.kind, Reply::Kind::Json) << c.target << ": " << reply.error;
            expected.push_back(c.target);
        } else {
            EXPECT_EQ(reply.error, std::string("Not allowed to open ") + c.target);
        }
    }
    EXPECT_EQ(opened(), expected);
}

TEST_F(OpenerTest, OpenPathHandsAFileUriToTheLauncher)
{
    auto opener = m_app->handle().state<framework::opener::Opener>();
    // The path does not have to exist, as it is only converted to a URI; the space must arrive as
    // %20.
    ASSERT_TRUE(opener->open_path("/tmp/Kelvora logs"));
    EXPECT_EQ(opened(), std::vector<std::string> { "file:///tmp/Kelvora%20logs" });
}
