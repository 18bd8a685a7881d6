// A save dialog for tests: answers what the test set and records the names
// it was shown with. Downloads running side by side ask it from several
// threads; the test reads `asked` once they have ended.
#pragma once

#include "src/file_download/file_download.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace kelvora::testing {

class FakeSaveDialog : public file_download::SaveDialog {
public:
    std::expected<std::optional<std::filesystem::path>, std::string> answer;
    std::vector<std::string> asked;
    std::mutex lock;

    boost::asio::awaitable<std::expected<std::optional<std::filesystem::path>, std::string>> ask(
        std::string default_name) override
    {
        {
            std::scoped_lock guard(lock);
            asked.push_back(std::move(default_name));
        }
        co_return answer;
    }
};

}
