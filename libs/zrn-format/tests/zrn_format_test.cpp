/*
 * Exercises the container writer and reader against in-memory sources and sinks, with fixed keys
 * and salts so that results are reproducible. Plaintext goes through seal to become a container,
 * which is then opened as it is or after being edited. The same bytes are also handed to an
 * external Node script, so two readers must agree on what is accepted and on the recovered
 * content. Sizes are picked around a 64-byte segment, which makes a full sealed segment 80 bytes
 * long and keeps offsets easy to compute.
 */
#include "framework/core/result.hpp"
#include "libs/zrn-format/zrn_format.hpp"

#include "testing/peers/node_peer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

using namespace zrn_format;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSegment = 64;

// Hands out at most per_read bytes a call, so a test can imitate a stream that returns less than
// was asked for. A per_read of 0 would look like the end of the data, because a count of 0 means
// just that to the reader.
class MemorySource final : public Source {
public:
    explicit MemorySource(Bytes bytes, std::size_t per_read = SIZE_MAX)
        : m_bytes(std::move(bytes))
        , m_per_read(per_read)
    {
    }
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override
    {
        // Counts calls, including the one that finds the end, so a count of 0 proves that the
        // input was never touched.
        ++reads;
        // Once m_at reaches the end the middle term is 0, which gives the end-of-data answer
        // without a separate branch.
        auto count = std::min({ into.size(), m_bytes.size() - m_at, m_per_read });
        std::copy_n(m_bytes.begin() + m_at, count, into.begin());
        m_at += count;
        return count;
    }
    int reads { 0 };

private:
    Bytes m_bytes;
    std::size_t m_per_read;
    std::size_t m_at { 0 };
};

class MemorySink final : public Sink {
public:
    std::expected<void, std::string> write_all(std::span<std::uint8_t const> bytes) override
    {
        // Fails before recording anything, so calls and data hold accepted writes alone.
        if (fail)
            return std::unexpected("disk full");
        calls.push_back(bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
        return {};
    }
    Bytes data;
    // One entry per write_all call, which lets a test check how the output was cut into writes and
    // not just its bytes.
    std::vector<std::size_t> calls;
    bool fail { false };
};

Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    // The step 31 is odd, so the values run through all 256 bytes before repeating. With 64-byte
    // segments the first three start with 7, 199 and 135, so swapped or missing segments can't
    // pass as equal plaintext.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

DataKey key_of(std::uint8_t seed)
{
    DataKey key;
    // Counts up from the seed: key_of(1) is 1 to 32, the key that seal, open and node_open all
    // share.
    std::iota(key.begin(), key.end(), seed);
    return key;
}

Salt salt_of(std::uint8_t seed)
{
    Salt salt;
    std::iota(salt.begin(), salt.end(), seed);
    return salt;
}

Bytes seal(Bytes const& plain, std::size_t per_read = SIZE_MAX, Salt salt = salt_of(100))
{
    MemorySource source(plain, per_read);
    MemorySink sink;
    // The returned total has to match the bytes that reached the sink. The checks are EXPECT
    // because ASSERT can't be used in a function that returns a value, and value_or(0) keeps the
    // second check usable after an error.
    auto written = encrypt_stream(key_of(1), salt, kSegment, source, sink);
    EXPECT_TRUE(written) << (written ? "" : display(written.error()));
    EXPECT_EQ(written.value_or(0), sink.data.size());
    return sink.data;
}

std::expected<Bytes, ZrnError> open(Bytes const& container)
{
    MemorySource source(container);
    MemorySink sink;
    // On failure the error is returned and the sink is dropped, along with plaintext from segments
    // that opened before the bad one.
    TRY(decrypt_stream(key_of(1), source, sink));
    return sink.data;
}

}

// Node's crypto opens what we write, and refuses what was tampered with.
class NodeOpen : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time out of each other's files.
    std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("zrn-test-" + std::to_string(getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Round trip through files: the container and hex key go to the script, and the recovered
    // plaintext comes back from out. A non-zero exit status becomes nullopt, which is how a
    // refusal is told apart from an empty plaintext.
    std::optional<Bytes> node_open(Bytes const& container)
    {
        auto in = dir / "in.zrn", out = dir / "out.bin";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the script starts.
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<char const*>(container.data()), container.size());
        // Removes the result of an earlier call, which could otherwise be read back as the output
        // of this one.
        std::filesystem::remove(out);
        std::string key;
        for (auto byte : key_of(1)) {
            // Two hex digits and the terminating NUL. The zero padding matters: byte 1 must become
            // 01 for the key to keep 64 digits.
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            key += two;
        }
        if (kelvora::testing::run_script("hub/zrn-open.ts", { key, in.string(), out.string() }) != 0)
            return std::nullopt;
        std::ifstream file(out, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(NodeOpen, ContainersOfEverySizeOpenInNodeAndHere)
{
    // Covers empty input, one byte, and each side of a segment boundary, then an exact multiple,
    // where the last full segment must be marked final with no empty one after it.
    for (std::size_t n : { std::size_t(0), std::size_t(1), std::size_t(kSegment - 1), std::size_t(kSegment),
             std::size_t(kSegment + 1), std::size_t(3 * kSegment) }) {
        SCOPED_TRACE(n);
        auto plain = pattern(n);
        MemorySource source(plain);
        MemorySink sink;
        ASSERT_TRUE(encrypt_stream(key_of(1), salt_of(100), kSegment, source, sink));
        EXPECT_EQ(sink.data.size(), container_size(n, kSegment));
        // One write for the header, then one per segment with its tag.
        std::vector<std::size_t> calls { kHeaderSize };
        // Stops while the last segment is still left: for n = 192 it adds two writes of 80, and
        // the line after the loop adds the third.
        for (std::size_t left = n; left > kSegment; left -= kSegment)
            calls.push_back(kSegment + kTagSize);
        // Length of the last segment, 1 to 64 for non-empty input: n = 64 gives 64, n = 65 gives
        // 1. Empty input still gets a segment, holding just its 16-byte tag.
        calls.push_back((n == 0 ? 0 : (n - 1) % kSegment + 1) + kTagSize);
        EXPECT_EQ(sink.calls, calls);
        EXPECT_EQ(open(sink.data), plain);
        EXPECT_EQ(node_open(sink.data), plain);
    }
}

TEST_F(NodeOpen, TamperedContainersFailEverywhere)
{
    auto const good = seal(pattern(3 * kSegment));
    std::size_t unit = kSegment + kTagSize;
    // Cuts out sealed segment i with its tag. This works because the plaintext is exactly three
    // segments, so each unit is 80 bytes; segment 1 covers bytes 104 to 183.
    auto segment = [&](Bytes const& bytes, std::size_t i) {
        return Bytes(bytes.begin() + kHeaderSize + i * unit, bytes.begin() + kHeaderSize + (i + 1) * unit);
    };
    auto header = Bytes(good.begin(), good.begin() + kHeaderSize);
    auto join = [](std::vector<Bytes> parts) {
        Bytes all;
        for (auto const& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        char const* name;
        Bytes container;
        // Index of the first segment that must be refused; those before it still open.
        std::optional<std::uint32_t> failing_segment;
    };
    std::vector<Case> cases;
    for (std::uint32_t i = 0; i < 3; ++i) {
        auto flipped = good;
        // Offset 5 falls in the ciphertext, ahead of the tag at offset 64, so only segment i is
        // affected.
        flipped[kHeaderSize + i * unit + 5] ^= 0x10;
        cases.push_back({ "bit flipped in a segment", flipped, i });
    }
    auto salt_flipped = good;
    // Byte 20 is salt byte 12. It is outside the 8 bytes used in the nonce, so the refusal comes
    // from the derived key and the associated data.
    salt_flipped[20] ^= 1;
    cases.push_back({ "bit flipped in the header", salt_flipped, 0 });
    cases.push_back(
        { "segments reordered", join({ header, segment(good, 1), segment(good, 0), segment(good, 2) }), 0 });
    // The old segment 2 now sits at position 1 and is opened with index 1 in its nonce, which
    // doesn't match the one it was sealed with.
    cases.push_back({ "middle segment dropped", join({ header, segment(good, 0), segment(good, 2) }), 1 });
    // Segment 1 is intact, but it is now the last one and is opened with the final flag set, while
    // it was sealed without it.
    cases.push_back({ "last segment dropped", join({ header, segment(good, 0), segment(good, 1) }), 1 });
    // Segment 2 shrinks to 79 bytes, so the 16 bytes taken as its tag start one byte too early.
    cases.push_back({ "last byte cut", Bytes(good.begin(), good.end() - 1), 2 });
    // The extra byte makes segment 2 look as if another follows, so it is opened without the final
    // flag it was sealed with.
    cases.push_back({ "byte appended", join({ good, Bytes { 0 } }), 2 });
    cases.push_back({ "header only", header, 0 });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(c.container);
        ASSERT_FALSE(opened);
        EXPECT_EQ(display(opened.error()),
            "сегмент " + std::to_string(*c.failing_segment) + " не прошёл проверку подлинности");
        EXPECT_EQ(node_open(c.container), std::nullopt);
    }
    // Shows that the script accepts the unedited container, so the refusals above aren't caused by
    // a script that fails on everything.
    EXPECT_EQ(node_open(good), pattern(3 * kSegment));
}

TEST(ZrnFormat, ShortReadsGiveTheSameContainerAndKeyAndSaltDecideIt)
{
    auto plain = pattern(2 * kSegment + 3);
    auto whole = seal(plain);
    // One byte per read must still fill whole segments; a reader that sealed each short read would
    // produce a different layout.
    EXPECT_EQ(seal(plain, 1), whole);
    EXPECT_EQ(seal(plain), whole);
    auto other = seal(plain, SIZE_MAX, salt_of(7));
    // Must hold before the loop below, which uses offsets from one container to index both.
    ASSERT_EQ(other.size(), whole.size());
    EXPECT_NE(Bytes(other.begin() + 8, other.begin() + 24), Bytes(whole.begin() + 8, whole.begin() + 24));
    // Visits the segments at 24, 104 and 184. The last holds 3 + 16 = 19 bytes, so comparing 16
    // stays within the container.
    for (std::size_t at = kHeaderSize; at < whole.size(); at += kSegment + kTagSize)
        EXPECT_NE(Bytes(other.begin() + at, other.begin() + at + 16),
            Bytes(whole.begin() + at, whole.begin() + at + 16));
}

TEST(ZrnFormat, LayoutOfHeaderNonceAndAssociatedData)
{
    auto salt = salt_of(0xA0);
    auto header = header_bytes(0x01020304, salt);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 8), (Bytes { 'Z', 'R', 'N', '1', 4, 3, 2, 1 }));
    EXPECT_TRUE(std::equal(salt.begin(), salt.end(), header.begin() + 8));
    // The index is big-endian here, unlike the little-endian segment size in the header, so the
    // same number comes out in opposite byte order.
    auto nonce = segment_nonce(salt, 0x01020304);
    EXPECT_TRUE(std::equal(salt.begin(), salt.begin() + 8, nonce.begin()));
    EXPECT_EQ(Bytes(nonce.begin() + 8, nonce.end()), (Bytes { 1, 2, 3, 4 }));
    EXPECT_EQ(aad(header, true)[24], 1);
    EXPECT_EQ(aad(header, false)[24], 0);
    EXPECT_EQ(container_size(0, 1048576), 40u);
    EXPECT_EQ(container_size(100, 1048576), 140u);
    EXPECT_EQ(container_size(1048576, 1048576), 1048616u);
    // One byte over a segment costs a second tag: 24 + 1048577 + 2 × 16.
    EXPECT_EQ(container_size(1048577, 1048576), 1048633u);
}

TEST(ZrnFormat, RefusesSegmentSizesAndStopsAtTheFirstSinkError)
{
    // The values just outside the accepted range at both ends. The refusal has to come before any
    // read or write.
    for (std::uint32_t size : { 0u, kMaxSegmentSize + 1 }) {
        MemorySource source(pattern(10));
        MemorySink sink;
        auto written = encrypt_stream(key_of(1), salt_of(1), size, source, sink);
        ASSERT_FALSE(written);
        EXPECT_EQ(display(written.error()), "недопустимый размер сегмента: " + std::to_string(size));
        EXPECT_EQ(source.reads, 0);
        EXPECT_TRUE(sink.calls.empty());
    }
    MemorySource one_byte(pattern(3));
    MemorySink sink;
    // The smallest segment size: three segments of 1 + 16 bytes after the header, 75 in all.
    EXPECT_EQ(encrypt_stream(key_of(1), salt_of(1), 1, one_byte, sink), 24u + 3 * 17);

    MemorySource source(pattern(10));
    MemorySink failing;
    failing.fail = true;
    auto written = encrypt_stream(key_of(1), salt_of(1), kSegment, source, failing);
    ASSERT_FALSE(written);
    EXPECT_EQ(display(written.error()), "ввод-вывод: disk full");
    // The header is written before the first read, so a sink that fails at once leaves the source
    // unread.
    EXPECT_EQ(source.reads, 0);
}

TEST(ZrnFormat, ReaderRefusesWhatIsNotAContainer)
{
    // Shorter than a header, so it is refused before a segment size could be taken from it.
    EXPECT_EQ(display(open(Bytes { 'Z', 'R', 'N' }).error()), "это не файл ZRN1");
    auto wrong_magic = seal(pattern(5));
    wrong_magic[3] = '2';
    EXPECT_EQ(display(open(wrong_magic).error()), "это не файл ZRN1");
    auto bad_size = seal(pattern(5));
    std::fill(bad_size.begin() + 4, bad_size.begin() + 8, 0);
    EXPECT_EQ(display(open(bad_size).error()), "недопустимый размер сегмента: 0");
}
