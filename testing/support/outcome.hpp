// Test support: what a call that may fail answered, as one text a test can
// compare and print: "ok", or the error text.
#pragma once

#include <expected>
#include <string>

namespace kelvora::testing {

template <typename T> std::string outcome(std::expected<T, std::string> const& answer)
{
    return answer ? std::string("ok") : answer.error();
}

}
