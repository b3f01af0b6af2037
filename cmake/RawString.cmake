# Wraps a text file into a C++ raw string literal.
file(READ "${IN}" _text)
file(WRITE "${OUT}.tmp" "R\"tavrix_raw(${_text})tavrix_raw\"\n")
file(RENAME "${OUT}.tmp" "${OUT}")
