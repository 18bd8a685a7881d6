#include <miravell_labels/miravell_labels.hpp>

#include "error_of.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace kelvora::miravell_labels {
namespace {

namespace fs = std::filesystem;

// URL-safe Base64 without padding, as token payloads are written.
std::string url_base64(std::string const& bytes)
{
    static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kSymbols[v >> s & 63];
    }
    if (bytes.size() - i == 1) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kSymbols[v >> 18 & 63];
        out += kSymbols[v >> 12 & 63];
    } else if (bytes.size() - i == 2) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kSymbols[v >> 18 & 63];
        out += kSymbols[v >> 12 & 63];
        out += kSymbols[v >> 6 & 63];
    }
    return out;
}

std::string token(std::string const& payload)
{
    return "eyJhbGciOiJub25lIn0." + url_base64(payload) + ".c2ln";
}

SignInFiles signed_in(std::string access_token)
{
    return SignInFiles { false, std::move(access_token) };
}

TEST(Owner, FromTheTokenPayload)
{
    EXPECT_EQ(owner(signed_in(token(R"({"sub":"u1","iss":"A","exp":1})"))).value(), R"(["A","u1"])");
    EXPECT_EQ(owner(signed_in(token(R"({"sub":"u1","iss":""})"))).value(), R"(["","u1"])");
    // Two parts are enough; the signature is never looked at.
    EXPECT_EQ(owner(signed_in("h." + url_base64(R"({"sub":"u\"1","iss":"A"})"))).value(), R"(["A","u\"1"])");

    struct Case {
        SignInFiles files;
        char const* error;
    } const cases[] = {
        { SignInFiles { true, token(R"({"sub":"u1","iss":"A"})") }, "Sign in to annotate recordings" },
        { SignInFiles { false, std::nullopt }, "Sign in to annotate recordings" },
        { signed_in("abc"), "Invalid session" },
        { signed_in("h." + url_base64(R"({"sub":"u1","iss":"A"})") + "="), "Invalid session" },
        { signed_in("h.eyJzdWIiOiJ1MSIsImlzcyI6IkEifQ=="), "Invalid session" },
        { signed_in("h.eyJzdWIiOiJ1MSIsImlzcyI6IkEifR"), "Invalid session" }, // unused bits set
        { signed_in(token("not json")), "Invalid session" },
        { signed_in(token(R"({"sub":"","iss":"A"})")), "Missing account identity" },
        { signed_in(token(R"(["sub"])")), "Missing account identity" },
        { signed_in(token(R"({"sub":"u1","iss":5})")), "Missing account issuer" },
        { signed_in(token(R"({"sub":"u1"})")), "Missing account issuer" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(error_of(owner(c.files)), c.error) << c.files.access_token.value_or("(none)");
    }
    // "+" or "/" in place of "-" or "_" is not URL-safe Base64.
    auto payload = url_base64(R"({"sub":"u>>?","iss":"A"})");
    ASSERT_NE(payload.find_first_of("-_"), std::string::npos);
    for (auto& c : payload)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    EXPECT_EQ(error_of(owner(signed_in("h." + payload))), "Invalid session");
}

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("miravell-commands-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "auth");
    }
    void TearDown() override { fs::remove_all(m_folder); }
    void write(char const* name, std::string const& text) { std::ofstream(m_folder / "auth" / name, std::ios::binary) << text; }
    SignInFiles files()
    {
        return read_sign_in_files(m_folder / "auth", [this]() -> std::expected<secret_store::SecretStore, std::string> { return m_secrets; });
    }

    secret_store::SecretStore m_secrets { secret_store::Key {} };

    fs::path m_folder;
};

TEST_F(CommandsTest, TokenFilesAndSignedOutCommands)
{
    Store store(m_folder / "store", [](std::string const&) {});
    EXPECT_FALSE(files().access_token);
    write("access_token", token(R"({"sub":"u1","iss":"A"})") + "\n");
    EXPECT_EQ(files().access_token, token(R"({"sub":"u1","iss":"A"})") + "\n");
    // A sealed file opens through the secret store.
    write("access_token", m_secrets.seal(token(R"({"sub":"u2","iss":"A"})"), "access_token").value());
    EXPECT_EQ(owner(files()).value(), R"(["A","u2"])");
    write("logged_out", "true\n");
    EXPECT_FALSE(files().logged_out);
    write("logged_out", "TRUE");
    EXPECT_FALSE(files().logged_out);
    write("logged_out", "true");
    auto out = files();
    ASSERT_TRUE(out.logged_out);

    ::miravell_labels::Source source { "moonraker", "p", "r", "v", "t", {} };
    ::miravell_labels::Review review;
    review.verdict = "clean";
    review.duration = 1;
    char const* const kSignIn = "Sign in to annotate recordings";
    EXPECT_EQ(error_of(list(store, out)), kSignIn);
    EXPECT_EQ(error_of(load(store, out, source)), kSignIn);
    EXPECT_EQ(error_of(save(store, out, source, review, 0)), kSignIn);
    EXPECT_EQ(error_of(export_contribution(store, out, source, 0, true)), kSignIn);
    EXPECT_EQ(error_of(profile_load(store, out, "p")), kSignIn);
    EXPECT_EQ(error_of(profile_save(store, out, "p", {}, 0)), kSignIn);
    EXPECT_FALSE(fs::exists(m_folder / "store"));
}

TEST_F(CommandsTest, ExportChecksBeforeConsent)
{
    Store store(m_folder / "store", [](std::string const&) {});
    write("access_token", token(R"({"sub":"u1","iss":"A"})"));
    ::miravell_labels::Source source { "moonraker", "p", "r", "v", "t", {} };
    ::miravell_labels::Review review;
    review.verdict = "clean";
    review.duration = 1;
    EXPECT_EQ(load(store, files(), source).value(), nullptr);
    EXPECT_EQ(list(store, files()).value(), nlohmann::json::array());
    EXPECT_EQ(error_of(export_contribution(store, files(), source, 0, false)), "Save annotation first");
    auto saved = save(store, files(), source, review, 0);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->at("revision"), 1);
    EXPECT_EQ(error_of(export_contribution(store, files(), source, 2, false)), "CONFLICT: annotation changed; reopen before exporting");
    EXPECT_EQ(error_of(export_contribution(store, files(), source, 1, false)), "Explicit permission to share this recording is required");
    EXPECT_EQ(export_contribution(store, files(), source, 1, true)->at("revision"), 1);

    // The same subject under another issuer is another account.
    write("access_token", token(R"({"sub":"u1","iss":"B"})"));
    EXPECT_EQ(list(store, files())->size(), 0u);
    EXPECT_EQ(profile_load(store, files(), "p").value(), nullptr);
    EXPECT_EQ(profile_save(store, files(), "p", {}, 0)->at("profile").at("cameraPosition"), nullptr);
}

}
}
