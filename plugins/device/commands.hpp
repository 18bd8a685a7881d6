// The device identity queries: the computer's name (`scutil`), the hardware
// address of `en0` (`ifconfig`) and a fingerprint of both. The tools run from
// fixed system folders with an argument vector, never through a shell; where
// a tool or the interface is missing the query answers its error.
// Threads: any; each call waits for the tool to end.
#pragma once

#include "framework/core/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::device::commands {

// The folders searched for the tools, in order.
inline std::vector<std::string> const kToolFolders { "/usr/sbin", "/sbin", "/usr/bin", "/bin" };

struct ToolOutput {
    bool exited_zero { false };
    std::string out; // standard output, invalid UTF-8 replaced
};

// Runs `program` (looked up in `folders` only) with `arguments`; fails with the system's text.
framework::Result<ToolOutput> run_tool(std::vector<std::string> const& folders, std::string const& program,
    std::vector<std::string> const& arguments);

framework::Result<std::string> pc_name(std::vector<std::string> const& folders = kToolFolders);
framework::Result<std::string> mac_address(std::vector<std::string> const& folders = kToolFolders);
framework::Result<std::string> fingerprint(std::vector<std::string> const& folders = kToolFolders);

// The "ether " line of `ifconfig` output, or none.
framework::Result<std::string> ether_of(std::string_view output);
std::string sha256_hex(std::string_view text);

}
