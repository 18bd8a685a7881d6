// Runs inside a private D-Bus session with gnome-keyring (see CMakeLists.txt):
// `Keyring` with an unlocked default keyring, `LockedKeyring` with none, so
// that storing the key needs a prompt on the (virtual) display that nobody
// answers.
#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "src/printer_credentials/printer_credentials.hpp"

#include "testing/peers/runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace kelvora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kelvora-keyring-XXXXXX";
        root = ::mkdtemp(pattern);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        file = *printer_credentials::store_dir() / printer_credentials::kFileName;
    }
    void TearDown() override { fs::remove_all(root); }

    std::string stored() const
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    fs::path root, file;
    kelvora::testing::Runtime runtime;
};

using Keyring = KeyringTest;
using LockedKeyring = KeyringTest;

}

TEST_F(Keyring, CredentialsAreSealedUnderAKeyKeptInTheSecretService)
{
    auto key = runtime.run(secret_store::key_from_secret_service(10s));
    ASSERT_TRUE(key.has_value()) << key.error();
    ASSERT_TRUE(key->has_value());
    EXPECT_EQ(runtime.run(secret_store::key_from_secret_service(10s)), key); // kept, not made anew

    std::string text = "{\"p\":{\"apiKey\":\"k\"}}";
    auto saved = runtime.run(printer_credentials::save_printer_credentials(text, 10s));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(secret_store::is_sealed(stored()));
    EXPECT_EQ(stored().find("apiKey"), std::string::npos);
    EXPECT_EQ(secret_store::SecretStore(*key).open(stored(), printer_credentials::kFileName).value(), text);
    EXPECT_EQ(runtime.run(printer_credentials::load_printer_credentials(10s)).value(), text);
}

TEST_F(LockedKeyring, NoAnswerFailsTheCallInTimeAndWritesNothing)
{
    auto const limit = 1s;
    // Only the call's own limit gives kNoAnswer: without it the prompt nobody
    // answers would hold the call.
    auto in_time = [&](auto work) { return runtime.run(std::move(work)); };
    auto no_answer = [](std::string const& doing) {
        return "Не удалось " + doing + " " + std::string(printer_credentials::kFileName) + ": "
            + secret_store::kNoAnswer;
    };

    std::string before = "{\"old\":{\"apiKey\":\"k\"}}";
    // An older build's plain file.
    ASSERT_TRUE(write_owner_only(*printer_credentials::store_dir(), printer_credentials::kFileName, before)
                    .has_value());
    EXPECT_EQ(
        in_time(printer_credentials::save_printer_credentials("{}", limit)).error(), no_answer("записать"));
    EXPECT_EQ(stored(), before);
    // A plain file needs no key; a sealed one does.
    EXPECT_EQ(in_time(printer_credentials::load_printer_credentials(limit)).value(), before);
    ASSERT_TRUE(printer_credentials::save_printer_credentials(
        before, secret_store::SecretStore(secret_store::Key { 1 }))
                    .has_value());
    auto sealed = stored();
    EXPECT_EQ(in_time(printer_credentials::load_printer_credentials(limit)).error(), no_answer("прочитать"));
    EXPECT_EQ(
        in_time(printer_credentials::save_printer_credentials("{}", limit)).error(), no_answer("записать"));
    EXPECT_EQ(stored(), sealed);
}
