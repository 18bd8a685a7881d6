/*
 * Checks that text sealed by a SecretStore opens again with the same key and file name, that a
 * changed key, name or content is refused, and that a store without a key hands text through as it
 * is. The last test looks up the key over an unreachable session bus.
 */
#include <secret_store/secret_store.hpp>

#include <peers/runtime.hpp>

#include <gtest/gtest.h>

using namespace kelvora::secret_store;

namespace {

Key key_of(std::uint8_t fill)
{
    Key key;
    key.fill(fill);
    return key;
}

}

TEST(SecretStore, SealsAndOpens)
{
    SecretStore store(key_of(7));
    auto sealed = store.seal("{\"p1\":{\"apiKey\":\"s3cret\"}}", "printer-credentials.json").value();
    EXPECT_TRUE(is_sealed(sealed));
    EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
    EXPECT_EQ(store.open(sealed, "printer-credentials.json").value(), "{\"p1\":{\"apiKey\":\"s3cret\"}}");
    EXPECT_NE(store.seal("same", "f").value(), store.seal("same", "f").value()); // fresh nonce each time
    EXPECT_EQ(store.open(store.seal("", "f").value(), "f").value(), "");
}

TEST(SecretStore, RefusesWhatDoesNotOpen)
{
    SecretStore store(key_of(7));
    auto sealed = store.seal("secret", "a.json").value();
    EXPECT_FALSE(store.open(sealed, "b.json").has_value()); // bound to its file name
    EXPECT_FALSE(SecretStore(key_of(8)).open(sealed, "a.json").has_value());
    auto tampered = sealed;
    // Flips one bit and keeps the length, so the refusal has to come from the content.
    tampered[tampered.size() - 20] ^= 1;
    EXPECT_FALSE(store.open(tampered, "a.json").has_value());
    EXPECT_FALSE(store.open(sealed.substr(0, 20), "a.json").has_value());
    // Without a key, sealed text is an error; it is not handed through like plain text.
    EXPECT_FALSE(SecretStore(std::nullopt).open(sealed, "a.json").has_value());
}

TEST(SecretStore, PlainFilesPassBothWays)
{
    SecretStore sealing(key_of(1));
    SecretStore plain(std::nullopt);
    EXPECT_EQ(sealing.open("{\"a\":1}", "f").value(), "{\"a\":1}");
    EXPECT_EQ(plain.seal("{\"a\":1}", "f").value(), "{\"a\":1}");
    EXPECT_FALSE(plain.sealing());
}

TEST(SecretStore, NoSecretServiceMeansNoKey)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvora-test-bus", 1);
    unsetenv("DISPLAY");
    kelvora::testing::Runtime runtime;
    auto key = runtime.run(key_from_secret_service(std::chrono::seconds(10)));
    // Two levels: the lookup itself succeeds, and the optional inside it is empty because no key
    // was found.
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_FALSE(key->has_value());
}
