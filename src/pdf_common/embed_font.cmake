# Writes the report font as a C++ byte array: cmake -DFONT=<ttf> -DOUT=<cpp> -P embed_font.cmake
file(READ ${FONT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUT} "// Generated from the report font file; do not edit.\n#include \"src/pdf_common/report_font.hpp\"\n\nnamespace kelvora::pdf_common {\n\nnamespace {\nunsigned char const kBytes[${size}] = { ${bytes} };\n}\n\nstd::span<unsigned char const> report_font_bytes() { return kBytes; }\n\n}\n")
