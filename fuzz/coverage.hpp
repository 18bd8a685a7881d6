// Edge coverage of the code built with -fsanitize-coverage=trace-pc: each
// edge between two basic blocks counts its hits in one cell of a map.
#pragma once

#include <cstdint>
#include <span>

namespace kelvora::fuzz::coverage {

std::span<std::uint8_t> hits();
void reset();

}
