# Writes the bytes of the gzipped file IN, unpacked by GZIP, as a C++ array into OUT (the page's
# built-in font): cmake -DIN=... -DGZIP=... -DOUT=... -P fontdata.cmake.
execute_process(COMMAND ${GZIP} -dc ${IN} OUTPUT_FILE ${OUT}.psf RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${IN}")
endif()
file(READ ${OUT}.psf hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "." 60 twelve) # 12 bytes of "0x..," to a line
string(REGEX REPLACE "(${twelve})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT} "// Made by cmake/fontdata.cmake from ${IN}.\n"
                  "#include \"platform/web/fontdata.h\"\n\n"
                  "namespace tavoline::web {\n\n"
                  "const unsigned char FONT_BYTES[] = {\n    ${bytes}\n};\n"
                  "const std::size_t FONT_SIZE = ${size};\n\n"
                  "} // namespace tavoline::web\n")
