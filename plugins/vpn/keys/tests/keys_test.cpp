/*
 * Tests the key store against a real temporary folder and an in-memory key ring, then the kernel
 * key ring itself. Most cases put the file and the ring into a chosen state, call the store, and
 * check the returned key together with what both places hold afterwards. Captured standard error
 * shows which troubles are printed and which stay silent.
 */
#include "plugins/vpn/keys/keys.hpp"
#include "plugins/vpn/keys/tests/fake_ring.hpp"

#include "testing/support/outcome.hpp"
#include <gtest/gtest.h>

#include <keyutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace kelvora::vpn::keys;
using kelvora::secret_store::SecretStore;
using kelvora::testing::outcome;
using kelvora::vpn::keys::testing::FakeRing;
namespace fs = std::filesystem;

namespace {

// Each store() call builds a new KeyStore over the same folder and ring, so a key can pass from
// one call to the next only through those two.
class Keys : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time apart, and TearDown empties the
    // folder for the next test.
    fs::path dir = fs::temp_directory_path() / ("vpn-keys-test-" + std::to_string(getpid()));
    std::shared_ptr<FakeRing> ring = std::make_shared<FakeRing>();
    void TearDown() override { fs::remove_all(dir); }

    // It differs from the keys filled with 7 in the tests below, so a file sealed with one does
    // not open with the other.
    static constexpr kelvora::secret_store::Key kKey { 1 };
    KeyStore store(std::optional<kelvora::secret_store::Key> seal = kKey) const
    {
        return KeyStore(dir, SecretStore(seal), ring);
    }
    // The key file opened with kKey.
    std::string opened() const { return SecretStore(kKey).open(contents(), ".wg_private_key").value(); }
    fs::path file() const { return dir / ".wg_private_key"; }
    std::string contents() const
    {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    unsigned mode() const
    {
        struct stat info { };
        ::stat(file().c_str(), &info);
        // The mask drops the file type bits and keeps the permissions, so the result compares
        // directly with 0600.
        return info.st_mode & 0777;
    }
};

}

TEST_F(Keys, GeneratedKeysAreStoredOwnerOnlyAndDeriveThePublicKey)
{
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store().load_private_key());
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("[keys] No private key found in file or keyring\n"),
        std::string::npos);
    // The outer value is present and the inner one is empty: having no key is not an error.
    EXPECT_EQ(*store().get_public_key(), std::nullopt);

    auto public_key = store().generate_and_store();
    ASSERT_TRUE(public_key) << public_key.error();
    EXPECT_EQ(public_key->size(), 44u);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(opened().size(), 44u);
    // The file, once opened, and the ring must hold the same private key text.
    EXPECT_EQ(opened(), ring->entry);
    EXPECT_EQ(*store().get_public_key(), public_key);
}

TEST_F(Keys, SealedFileOpensOnlyWithItsKey)
{
    kelvora::secret_store::Key key {};
    key.fill(7);
    auto public_key = store(key).generate_and_store();
    ASSERT_TRUE(public_key);
    // contents() gives the raw file, so this shows that the key was not written as plain text.
    EXPECT_TRUE(kelvora::secret_store::is_sealed(contents()));
    EXPECT_EQ(*store(key).get_public_key(), public_key);
    // Without the file key the file does not open; the key-ring copy serves.
    auto private_key = ring->entry;
    EXPECT_EQ(store().load_private_key(), private_key);
    EXPECT_EQ(store(std::nullopt).load_private_key(), private_key);
}

// A key file of another keyring (or of one that is not running) stays as it
// is: the key-ring copy serves without being written over it, and a new key
// is refused rather than put in its place.
TEST_F(Keys, AKeyFileThisKeyCannotOpenIsNeverReplaced)
{
    // The file is sealed with a key that neither case below has, while the ring holds a readable
    // copy of the private key.
    kelvora::secret_store::Key first {};
    first.fill(7);
    ASSERT_TRUE(store(first).generate_and_store());
    auto const before = contents();
    auto const private_key = ring->entry;
    // Each case pairs a seal key that cannot open the file with the reason the store must give.
    struct Case {
        std::optional<kelvora::secret_store::Key> key;
        char const* reason;
    } const cases[]
        = { { kKey, kelvora::secret_store::kOtherKey }, { std::nullopt, kelvora::secret_store::kNoKeyring } };
    for (auto const& item : cases) {
        // This load takes the key from the ring and then tries to write the file, so the
        // comparison of contents below covers that attempt as well as the refused new key.
        EXPECT_EQ(store(item.key).load_private_key(), private_key);
        EXPECT_EQ(outcome(store(item.key).generate_and_store()),
            std::string("Failed to write key file: ") + item.reason);
        EXPECT_EQ(contents(), before);
    }
    // The original seal key still opens the file after all the refused writes.
    EXPECT_EQ(store(first).load_private_key(), private_key);
    // Without a key not even a first key file is written.
    fs::remove(file());
    EXPECT_EQ(outcome(store(std::nullopt).generate_and_store()),
        std::string("Failed to write key file: ") + kelvora::secret_store::kNoKeyring);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Keys, KeyRingCopyRestoresALostOrBlankFile)
{
    auto pair = generate_keypair();
    ring->entry = pair.private_key;
    fs::create_directories(dir);
    // Blanks alone count as no key, so the load goes on to the ring and replaces this file with a
    // sealed one.
    std::ofstream(file()) << "  \n";
    EXPECT_EQ(store().load_private_key(), pair.private_key);
    EXPECT_EQ(opened(), pair.private_key);
    EXPECT_EQ(mode(), 0600u);
    fs::remove(file());
    // get_public_key loads the private key first, so it also brings back the deleted file.
    EXPECT_EQ(*store().get_public_key(), pair.public_key);
    EXPECT_TRUE(fs::exists(file()));

    // A plain, unsealed key with a newline is accepted too. The ring is emptied so that the answer
    // can only come from the file.
    std::ofstream(file()) << pair.private_key << "\n";
    ring->entry.reset();
    EXPECT_EQ(store().load_private_key(), pair.private_key);
}

TEST_F(Keys, KeyRingTroubleNeverFailsAndNeverLeavesAnOldKey)
{
    // Only open fails now, and the key file alone is enough for the store and its read-back to
    // succeed.
    ring->unusable = true;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(store().generate_and_store());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[keys] Keyring init failed (non-critical): no key ring here"),
        std::string::npos);

    ring->unusable = false;
    // An older key sits in the ring while set refuses the new one, so the store has to remove the
    // old entry itself.
    ring->entry = generate_keypair().private_key;
    ring->set_fails = true;
    auto public_key = store().generate_and_store();
    ASSERT_TRUE(public_key);
    EXPECT_FALSE(ring->entry) << "the older key must not survive a failed store";
    // With the file gone as well, an old key left in the ring would be returned by this load.
    fs::remove(file());
    EXPECT_FALSE(store().load_private_key());

    ::testing::internal::CaptureStderr();
    // Neither copy exists by now, so both calls find nothing to delete and must print nothing.
    store().delete_private_key();
    store().delete_private_key();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Keys, FolderAndKeyTextErrors)
{
    // This decodes, but to the wrong size: "==" means that one byte is left over after groups of
    // three, while 32 bytes leave two and end in a single "=".
    EXPECT_EQ(public_key_from_private("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="),
        std::unexpected(std::string("Private key must be 32 bytes")));
    // "-" is not in the standard Base64 alphabet, so decoding fails before the size is looked at.
    auto dash = public_key_from_private("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA-=");
    ASSERT_FALSE(dash);
    EXPECT_TRUE(dash.error().starts_with("Invalid base64 private key: "));

    fs::create_directories(dir);
    // A regular file where a parent folder is needed makes creating the folder fail, even for
    // root.
    std::ofstream(dir / "blocker") << "x";
    auto pair = generate_keypair();
    ring->entry = pair.private_key;
    KeyStore blocked(dir / "blocker" / "tech.kelvora.hub", SecretStore(std::nullopt), ring);
    auto stored = blocked.store_private_key(pair.private_key);
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().starts_with("Failed to create app data dir: "));
    // Without a usable path the load skips the file, takes the ring's copy and does not try to
    // write it back.
    EXPECT_EQ(blocked.load_private_key(), pair.private_key);
    KeyStore nowhere(std::unexpected(std::string("Cannot determine local data directory")),
        SecretStore(std::nullopt), ring);
    // The folder error given to the constructor comes back unchanged, with no prefix added.
    EXPECT_EQ(nowhere.store_private_key(pair.private_key),
        std::unexpected(std::string("Cannot determine local data directory")));
}

TEST(KernelKeyRing, StoresReadsAndRemovesTheEntry)
{
    // A fresh session key ring of this process only, and a name of its own:
    // stored keys are also linked into the user's persistent key ring, which
    // every process of the user sees.
    ASSERT_GE(keyctl_join_session_keyring(nullptr), 0);
    auto ring
        = kernel_key_ring("tech.kelvora.hub.vpn.test-" + std::to_string(::getpid()), "wireguard_private_key");
    ASSERT_TRUE(ring->open());
    EXPECT_TRUE(ring->read().error().no_entry);
    ASSERT_TRUE(ring->set("first"));
    // The second set must update the entry of the same name, so the read returns "second".
    ASSERT_TRUE(ring->set("second"));
    EXPECT_EQ(ring->read(), "second");
    ASSERT_TRUE(ring->remove());
    // After the removal, both reading and removing again must report a missing entry.
    EXPECT_TRUE(ring->read().error().no_entry);
    EXPECT_TRUE(ring->remove().error().no_entry);
}
