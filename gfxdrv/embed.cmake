# Turns a binary file into a C++ source holding its bytes:
# cmake -DIN=file.bin -DOUT=file.cpp -DNAME=symbol -P embed.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR bytes "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " body "${body}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#include <cstdint>\n#include <cstddef>\nextern const uint8_t ${NAME}[${bytes}] = {\n    ${body}\n};\nextern const size_t ${NAME}_size = ${bytes};\n")
