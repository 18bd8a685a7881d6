// Runs on a private session bus of its own (tests/private_bus.sh, see
// CMakeLists.txt): `NoSecretService` on a bus with no Secret Service at all,
// `SecretServiceOnBus` with an unlocked gnome-keyring that owns the name
// already or that the bus starts on the first call.
#include "libs/common/secret_store/secret_store.hpp"

#include "framework/core/log.hpp"
#include "testing/peers/runtime.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace kelvora::secret_store;
using namespace std::chrono_literals;

namespace {

class Warnings {
public:
    Warnings()
    {
        framework::log::set_sink(
            [this](framework::log::Level level, std::string_view, std::string_view message) {
                if (level != framework::log::Level::Warn)
                    return;
                std::scoped_lock guard(m_lock);
                m_lines.emplace_back(message);
            });
    }
    ~Warnings() { framework::log::set_sink(nullptr); }

    std::vector<std::string> lines()
    {
        std::scoped_lock guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// What the process's shared store makes of `plain`.
framework::Task<std::expected<std::string, std::string>> sealed_by_shared_store(
    std::string plain, std::chrono::milliseconds limit)
{
    auto store = co_await SecretStore::shared(limit);
    if (!store)
        co_return std::unexpected(std::move(store.error()));
    auto sealed = store->seal(plain, "printer-credentials.json");
    if (!sealed)
        co_return std::unexpected(std::move(sealed.error().text));
    co_return std::move(*sealed);
}

}

// The limit is far beyond any answer: only the bus's own verdict ends the
// ask with a store without a key, a time-out would end it with kNoAnswer.
// Without a key nothing is sealed, so nothing would be saved in the clear.
TEST(NoSecretService, AnswersNoKeyWithoutWaitingForOne)
{
    Warnings warnings;
    kelvora::testing::Runtime runtime;
    for (int ask = 0; ask < 2; ++ask)
        EXPECT_EQ(runtime.run(sealed_by_shared_store("{\"a\":1}", 10min)),
            std::unexpected(std::string(kNoKeyring)));
    // One warning: the answer is kept for the process.
    EXPECT_EQ(warnings.lines(),
        std::vector<std::string> { std::string("Secret Service unavailable (") + kNoService
            + "); secrets cannot be saved until a keyring answers" });
}

TEST(SecretServiceOnBus, KeepsTheKeyAndSeals)
{
    Warnings warnings;
    kelvora::testing::Runtime runtime;
    auto key = runtime.run(key_from_secret_service(60s));
    ASSERT_TRUE(key.has_value()) << key.error();
    ASSERT_TRUE(key->has_value());
    EXPECT_EQ(runtime.run(key_from_secret_service(60s)), key); // kept, not made anew

    auto sealed = runtime.run(sealed_by_shared_store("{\"p\":{\"apiKey\":\"k\"}}", 60s));
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_TRUE(is_sealed(*sealed));
    EXPECT_EQ(
        SecretStore(*key).open(*sealed, "printer-credentials.json").value(), "{\"p\":{\"apiKey\":\"k\"}}");
    EXPECT_TRUE(warnings.lines().empty());
}
