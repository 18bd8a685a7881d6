// Prints this machine's printer-network addresses as a JSON list.
#include "app/host.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

int main() { std::puts(nlohmann::json(kelvora::local_ipv4_addresses()).dump().c_str()); }
