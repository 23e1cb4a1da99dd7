# Turns the pixels of a binary PPM (P6, maximum value 255) into a C++ source
# that defines them as a byte array, so a picture kept as a picture file is
# compiled into the module. Runs as a script at build time, on the build
# machine, for the Linux and the cross build alike:
#   cmake -DINPUT=art.ppm -DOUTPUT=art.cpp -DHEADER=effect/ui/x.h -DSYMBOL=kArt
#         -DWIDTH_NAME=kArtWidth -DHEIGHT_NAME=kArtHeight -P embed_ppm.cmake
# The generated source includes HEADER, checks that the picture has the
# size the header declares, and defines SYMBOL as red, green, blue bytes,
# rows from the top.
foreach(var INPUT OUTPUT HEADER SYMBOL WIDTH_NAME HEIGHT_NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_ppm.cmake: ${var} is not set")
  endif()
endforeach()

# The header is text: "P6", width, height and maximum value, separated by
# white space, and one white-space byte before the pixels.
file(READ "${INPUT}" head LIMIT 64)
string(REGEX MATCH "^P6[ \t\r\n]+([0-9]+)[ \t\r\n]+([0-9]+)[ \t\r\n]+([0-9]+)[ \t\r\n]" header "${head}")
if(NOT header)
  message(FATAL_ERROR "${INPUT}: not a binary PPM (P6) without comments")
endif()
set(width ${CMAKE_MATCH_1})
set(height ${CMAKE_MATCH_2})
if(NOT CMAKE_MATCH_3 EQUAL 255)
  message(FATAL_ERROR "${INPUT}: samples must be single bytes (maximum value 255)")
endif()
string(LENGTH "${header}" offset)

file(READ "${INPUT}" hex OFFSET ${offset} HEX)
string(LENGTH "${hex}" digits)
math(EXPR expected "${width} * ${height} * 3 * 2")
if(NOT digits EQUAL expected)
  message(FATAL_ERROR "${INPUT}: ${width} x ${height} pixels need ${expected} hex digits of data, found ${digits}")
endif()

# 24 bytes a line (CMake's expressions have no counted repetition).
string(REPEAT "[0-9a-f][0-9a-f]" 24 line_of_bytes)
string(REGEX REPLACE "(${line_of_bytes})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
"// Written by the build from ${input_name} (cmake/embed_ppm.cmake); do not edit.
#include \"${HEADER}\"

static_assert(${WIDTH_NAME} == ${width} && ${HEIGHT_NAME} == ${height},
              \"${input_name} has another size than ${HEADER} declares\");

const uint8_t ${SYMBOL}[size_t{${width}} * ${height} * 3] = {
${bytes}
};
")
