// The report font, Roboto Mono Regular (TrueType), compiled into the program.
// It is the only font of reports and label sheets.
#pragma once

#include <span>

namespace kelvora::pdf_common {

std::span<unsigned char const> report_font_bytes();

}
