/*
 * Checks the account key made from a token, then the commands against a real store in a temporary
 * folder. Helpers build tokens from plain JSON payloads, so each case shows the claims it is
 * about. The command tests share a fixture that supplies the folder, one source and one review.
 */
#include "src/miravell_labels/miravell_labels.hpp"

#include "libs/miravell-labels/tests/error_of.hpp"

#include <gtest/gtest.h>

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
        // Three bytes become four symbols of six bits each. Comparing i + 2 with the size avoids
        // the unsigned wrap that size - 2 would have on short input.
        for (; i + 2 < bytes.size(); i += 3) {
            unsigned v = static_cast<unsigned char>(bytes[i]) << 16
                | static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
            for (int s = 18; s >= 0; s -= 6)
                out += kSymbols[v >> s & 63];
        }
        // One byte left over gives two symbols: "u" is 0x75, so the indexes are 29 and 16 and the
        // text is "dQ". Two bytes give three: "u1" becomes "dTE".
        if (bytes.size() - i == 1) {
            unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
            out += kSymbols[v >> 18 & 63];
            out += kSymbols[v >> 12 & 63];
        } else if (bytes.size() - i == 2) {
            unsigned v
                = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
            out += kSymbols[v >> 18 & 63];
            out += kSymbols[v >> 12 & 63];
            out += kSymbols[v >> 6 & 63];
        }
        return out;
    }

    // The first and last parts are fixed, since owner reads just the middle one.
    std::string token(std::string const& payload)
    {
        return "eyJhbGciOiJub25lIn0." + url_base64(payload) + ".c2ln";
    }

    SignInFiles signed_in(std::string access_token) { return SignInFiles { false, std::move(access_token) }; }

    TEST(Owner, FromTheTokenPayload)
    {
        // The payload names the subject first, yet the key has the issuer first.
        EXPECT_EQ(owner(signed_in(token(R"({"sub":"u1","iss":"A","exp":1})"))).value(), R"(["A","u1"])");
        EXPECT_EQ(owner(signed_in(token(R"({"sub":"u1","iss":""})"))).value(), R"(["","u1"])");
        // Two parts are enough; the signature is never looked at.
        EXPECT_EQ(
            owner(signed_in("h." + url_base64(R"({"sub":"u\"1","iss":"A"})"))).value(), R"(["A","u\"1"])");

        // The cases follow the order of the checks in owner: sign-in state, token shape, Base64,
        // JSON, subject, issuer. The first has a usable token, so it is the logged_out flag alone
        // that refuses it.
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
        // Several cases share an error text, so a failure also prints the token.
        for (auto const& c : cases) {
            EXPECT_EQ(error_of(owner(c.files)), c.error) << c.files.access_token.value_or("(none)");
        }
        // "+" or "/" in place of "-" or "_" is not URL-safe Base64.
        auto payload = url_base64(R"({"sub":"u>>?","iss":"A"})");
        // Makes sure the replacement below changes something; here ">>?" falls on a three-byte
        // boundary and is encoded as "Pj4_".
        ASSERT_NE(payload.find_first_of("-_"), std::string::npos);
        for (auto& c : payload)
            c = c == '-' ? '+' : c == '_' ? '/' : c;
        EXPECT_EQ(error_of(owner(signed_in("h." + payload))), "Invalid session");
    }

    // The process id in the folder name keeps test processes running at the same time apart.
    class CommandsTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_folder = fs::temp_directory_path() / ("miravell-commands-" + std::to_string(::getpid()));
            // Clears what an interrupted run with the same process id may have left, as the tests
            // count on an empty store.
            fs::remove_all(m_folder);
        }
        void TearDown() override { fs::remove_all(m_folder); }

        fs::path m_folder;
        ::miravell_labels::Source m_source { "moonraker", "p", "r", "v", "t", {} };
        ::miravell_labels::Review m_review { "clean", 1, {}, "", "", "", "", {} };
    };

    // Every command must find the owner before it uses the store.
    TEST_F(CommandsTest, SignedOutCommandsTouchNothing)
    {
        Store store(m_folder / "store", [](std::string const&) {});
        SignInFiles out { true, token(R"({"sub":"u1","iss":"A"})") };
        char const* const kSignIn = "Sign in to annotate recordings";
        EXPECT_EQ(error_of(list(store, out)), kSignIn);
        EXPECT_EQ(error_of(load(store, out, m_source)), kSignIn);
        EXPECT_EQ(error_of(save(store, out, m_source, m_review, 0)), kSignIn);
        EXPECT_EQ(error_of(export_contribution(store, out, m_source, 0, true)), kSignIn);
        EXPECT_EQ(error_of(profile_load(store, out, "p")), kSignIn);
        EXPECT_EQ(error_of(profile_save(store, out, "p", {}, 0)), kSignIn);
        // Holds only if neither the constructor nor a refused command creates the store's folder.
        EXPECT_FALSE(fs::exists(m_folder / "store"));
    }

    // Consent is withheld until the last export, so each earlier error shows which check comes
    // first.
    TEST_F(CommandsTest, ExportChecksBeforeConsent)
    {
        Store store(m_folder / "store", [](std::string const&) {});
        auto files = signed_in(token(R"({"sub":"u1","iss":"A"})"));
        // A record that was never saved loads as null, not as an error, while the list is an empty
        // array.
        EXPECT_EQ(load(store, files, m_source).value(), nullptr);
        EXPECT_EQ(list(store, files).value(), nlohmann::ordered_json::array());
        EXPECT_EQ(error_of(export_contribution(store, files, m_source, 0, false)), "Save annotation first");
        // Expected revision 0 stands for "nothing saved yet"; the first save then yields revision
        // 1.
        auto saved = save(store, files, m_source, m_review, 0);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->at("revision"), 1);
        // The first 21 characters are enough to show that the keys keep their table order instead
        // of being sorted.
        EXPECT_EQ(saved->dump().substr(0, 21), R"({"schema":1,"source":)");
        // Revision 2 is asked for while 1 is stored, so the conflict is reported although consent
        // is missing too.
        EXPECT_EQ(error_of(export_contribution(store, files, m_source, 2, false)),
            "CONFLICT: annotation changed; reopen before exporting");
        EXPECT_EQ(error_of(export_contribution(store, files, m_source, 1, false)),
            "Explicit permission to share this recording is required");
        auto exported = export_contribution(store, files, m_source, 1, true);
        ASSERT_TRUE(exported);
        // The export's keys are sorted, which puts "annotation" first.
        EXPECT_EQ(exported->begin().key(), "annotation");
        EXPECT_EQ(exported->at("revision"), 1);

        // The same subject under another issuer is another account.
        auto other = signed_in(token(R"({"sub":"u1","iss":"B"})"));
        // The other account sees neither the annotation saved above nor any profile, and starts
        // its own profile at revision 0.
        EXPECT_EQ(list(store, other)->size(), 0u);
        EXPECT_EQ(profile_load(store, other, "p").value(), nullptr);
        // An unset camera position is written as null; at() would throw if the key were left out.
        EXPECT_EQ(profile_save(store, other, "p", {}, 0)->at("profile").at("cameraPosition"), nullptr);
    }

}
}
