// The storage stage of a library upload: the file is encrypted into a ZRN1
// container on a blocking worker and streamed as the body of one PUT to the
// storage URL. The encryptor and the request body meet in a channel of two
// pieces; the encryptor checks for a cancel before each piece, reports
// "uploading" progress as it hands pieces over, and hashes the file again as
// it reads it, so a file edited since its first hash never reaches the
// storage whole. Threads: put_ciphertext on the runtime, the encryptor on
// the blocking pool, the body on the HTTP engine's thread.
#pragma once

#include "src/gcode_library/progress.hpp"

#include "libs/zrn-format/zrn_format.hpp"
#include "src/http_client/http_client.hpp"

#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <variant>

namespace kelvora::gcode_library {

inline constexpr std::uint32_t kSegmentSize = 1048576;

// What one storage stage needs; the key material lives only as long as it.
struct StorageUpload {
    std::string url;
    std::string path;
    zrn_format::DataKey data_key {};
    zrn_format::Salt salt {};
    std::string sha256;
    std::uint64_t plain_size { 0 };
    std::uint64_t expected_size { 0 };

    ~StorageUpload();
};

// Container pieces (or an error for the body) from the encryptor to the
// request body, at most two waiting. The sender blocks for room; the
// receiver never blocks and is woken when a piece or the end arrives.
class BodyChannel {
public:
    struct Failure {
        std::string text;
    };
    struct Wait { };
    struct End { };
    using Item = std::variant<std::string, Failure>;
    using Take = std::variant<std::string, Failure, Wait, End>;

    // False when the receiving side is gone.
    bool push(Item item);
    void sender_done();

    Take take();
    void set_waker(std::function<void()> wake);
    // The receiving side stops taking; waiting and later pushes fail.
    void close();

private:
    std::mutex m_lock;
    std::condition_variable m_room;
    std::deque<Item> m_items;
    bool m_sender_done { false };
    bool m_closed { false };
    std::function<void()> m_wake;
};

struct Closed { };
struct Failed {
    std::string text;
};
using UploadAbort = std::variant<Closed, Failed>;

// Runs on a blocking worker: encrypts the file into the channel and answers
// the container bytes written.
std::expected<std::uint64_t, UploadAbort> encrypt_into_channel(
    StorageUpload const& upload, BodyChannel& channel, Emit const& emit);

framework::Task<framework::Result<void>> put_ciphertext(
    HttpClient client, std::shared_ptr<StorageUpload const> upload, Emit emit);

}
