// Runs inside a private D-Bus session with gnome-keyring (see CMakeLists.txt).
#include <printer_credentials/printer_credentials.hpp>

#include <gtest/gtest.h>

#include <fstream>

using namespace kelvora;
namespace fs = std::filesystem;

TEST(Keyring, CredentialsAreSealedUnderAKeyKeptInTheSecretService)
{
    char pattern[] = "/tmp/kelvora-keyring-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    setenv("XDG_DATA_HOME", root.c_str(), 1);

    auto key = secret_store::key_from_secret_service();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(secret_store::key_from_secret_service(), key); // kept, not made anew

    secret_store::SecretStore store(key);
    ASSERT_TRUE(printer_credentials::save_printer_credentials("{\"p\":{\"apiKey\":\"k\"}}", store).has_value());
    auto file = *printer_credentials::store_dir() / printer_credentials::kFileName;
    std::ifstream in(file, std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(secret_store::is_sealed(stored));
    EXPECT_EQ(stored.find("apiKey"), std::string::npos);
    EXPECT_EQ(printer_credentials::load_printer_credentials(secret_store::SecretStore::shared()).value(), "{\"p\":{\"apiKey\":\"k\"}}");
    fs::remove_all(root);
}
