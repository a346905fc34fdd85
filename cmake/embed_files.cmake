# Writes a C++ source that embeds every IN_DIR/*.EXT file as a constant array (constant-
# initialised: no global constructors) and lists them, by file stem and in name order, in an
# array of ENTRY records that FUNCTION returns. What differs between the embedded kinds comes in
# as arguments:
#   ELEMENT  bytes: `alignas(16) std::uint8_t` arrays, listed as spans;
#            chars: `char` arrays, listed as string views.
#   EMPTY    allowed: an empty folder gives an empty list;
#            refused: an empty folder stops the build with a message.
#   NAME     the arrays' name stem (kNAME0, kNAME1... listed in kNAMEs); HEADER declares ENTRY and
#            FUNCTION; NOTE ends the first line of the output ("edit those files instead").
# Usage: cmake -DIN_DIR=<dir> -DEXT=<ext> -DOUT=<file.cpp> -DELEMENT=bytes|chars -DEMPTY=allowed|refused
#              -DNAME=<stem> -DHEADER=<header> -DENTRY=<type> -DFUNCTION=<name> -DNOTE=<text>
#              -P embed_files.cmake
foreach(arg IN_DIR EXT OUT ELEMENT EMPTY NAME HEADER ENTRY FUNCTION NOTE)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "embed_files.cmake: -D${arg}= is missing")
  endif()
endforeach()
if(ELEMENT STREQUAL "bytes")
  set(declare "alignas(16) constexpr std::uint8_t")
  set(byte_form "0x\\1,")
  set(terminator "0")
  set(view "std::span<const std::uint8_t>")
elseif(ELEMENT STREQUAL "chars")
  set(declare "constexpr char")
  set(byte_form "'\\\\x\\1',")
  set(terminator "'\\0'")
  set(view "std::string_view")
else()
  message(FATAL_ERROR "embed_files.cmake: ELEMENT is bytes or chars, not \"${ELEMENT}\"")
endif()

file(GLOB files ${IN_DIR}/*.${EXT})
list(SORT files)
list(LENGTH files n)
if(n EQUAL 0 AND NOT EMPTY STREQUAL "allowed")
  message(FATAL_ERROR "embed_files.cmake: no *.${EXT} file in ${IN_DIR} to embed")
endif()

set(body "")
set(entries "")
set(i 0)
foreach(f ${files})
  get_filename_component(stem ${f} NAME_WE)
  file(READ ${f} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "${byte_form}" bytes "${hex}")
  string(APPEND body "${declare} k${NAME}${i}[] = {${bytes}${terminator}};\n")
  string(APPEND entries "    {\"${stem}\", ${view}(k${NAME}${i}, ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()

get_filename_component(folder ${IN_DIR} NAME)
get_filename_component(parent ${IN_DIR} DIRECTORY)
get_filename_component(parent ${parent} NAME)
set(text "// Generated at build time from ${parent}/${folder}/*.${EXT}; ${NOTE}\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace korvex {\nnamespace {\n")
string(APPEND text "${body}")
if(EMPTY STREQUAL "allowed")
  # An array cannot be empty: a folder without files still gets one (unlisted) entry.
  if(n EQUAL 0)
    string(APPEND text "constexpr ${ENTRY} k${NAME}s[] = {{\"\", {}}};\nconstexpr std::size_t kCount = 0;\n")
  else()
    string(APPEND text "constexpr ${ENTRY} k${NAME}s[] = {\n${entries}};\nconstexpr std::size_t kCount = ${n};\n")
  endif()
  string(APPEND text "}  // namespace\n\n")
  string(APPEND text "std::span<const ${ENTRY}> ${FUNCTION}() { return {k${NAME}s, kCount}; }\n\n")
else()
  string(APPEND text "constexpr ${ENTRY} k${NAME}s[] = {\n${entries}};\n}  // namespace\n\n")
  string(APPEND text "std::span<const ${ENTRY}> ${FUNCTION}() { return k${NAME}s; }\n\n")
endif()
string(APPEND text "}  // namespace korvex\n")
file(WRITE ${OUT} "${text}")
