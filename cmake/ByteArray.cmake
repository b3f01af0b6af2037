# cmake -DIN=<file> -DOUT=<source> -DNAMESPACE=<ns> -DNAME=<symbol> -DHEADER=<include> -P ByteArray.cmake
# Writes the file's bytes, exactly as they are, as a C++ array <NAME> with its size <NAME>Size.
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _size "${_digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# About 20 bytes a line keeps the generated file readable.
string(REGEX REPLACE "((0x..,){20})" "\\1\n  " _bytes "${_bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\n"
"extern const unsigned char ${NAME}[${_size} + 1] = {\n  ${_bytes}0x00};\n"
"extern const std::size_t ${NAME}Size = ${_size};\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
