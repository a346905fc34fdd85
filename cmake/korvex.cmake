# Target definitions. Sources are found by globbing, so adding a file to a module needs no
# edit here; the file suffix rules are in the top-level CMakeLists.txt.

set(KORVEX_RUNTIME_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -ffunction-sections -fdata-sections
    -fno-stack-protector -U_FORTIFY_SOURCE)

# Header-only outside libraries that live in /usr/include on Debian: copied into the build
# folder so that the cross compiler can see them without seeing all of /usr/include.
function(korvex_thirdparty_includes)
  set(dir ${CMAKE_BINARY_DIR}/thirdparty-include)
  foreach(f tiny_gltf.h)
    if(EXISTS /usr/include/${f})
      file(COPY /usr/include/${f} DESTINATION ${dir})
    endif()
  endforeach()
  if(EXISTS /usr/include/nlohmann)
    file(COPY /usr/include/nlohmann DESTINATION ${dir})
  endif()
  set(KORVEX_THIRDPARTY_INCLUDE ${dir} PARENT_SCOPE)
endfunction()

function(korvex_runtime_libraries)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/framework-rt/src/*.cpp ${CMAKE_SOURCE_DIR}/framework/src/*.cpp
       ${CMAKE_SOURCE_DIR}/mod/src/*.cpp ${CMAKE_SOURCE_DIR}/assets/*.cpp
       ${CMAKE_SOURCE_DIR}/framework-rt/src/*.S)
  set(common "")
  set(mod_common "")
  set(dll_only "")
  set(inproc_only "")
  foreach(f ${all})
    if(f MATCHES "/mod/src/" AND NOT f MATCHES "_dll\\.cpp$" AND NOT f MATCHES "_inproc\\.cpp$")
      # The tie mod's own objects, apart so that other mods link the framework without them.
      list(APPEND mod_common ${f})
    elseif(f MATCHES "_dll\\.cpp$" OR f MATCHES "\\.S$")
      list(APPEND dll_only ${f})
    elseif(f MATCHES "_inproc\\.cpp$")
      list(APPEND inproc_only ${f})
    else()
      list(APPEND common ${f})
    endif()
  endforeach()

  # libdeflate (third_party/libdeflate, C), built from source for every build: its inflate is the
  # PNG reader's (it needs only mem* and the allocator the reader hands it); its compressor and
  # CRC-32 write the simulated scene service's pictures and are not part of the DLL.
  set(deflate_dir ${CMAKE_SOURCE_DIR}/third_party/libdeflate/lib)
  add_library(korvex_libdeflate OBJECT ${deflate_dir}/utils.c ${deflate_dir}/adler32.c ${deflate_dir}/deflate_decompress.c
              ${deflate_dir}/zlib_decompress.c ${deflate_dir}/x86/cpu_features.c)
  add_library(korvex_libdeflate_compress STATIC ${deflate_dir}/deflate_compress.c ${deflate_dir}/zlib_compress.c
              ${deflate_dir}/crc32.c $<TARGET_OBJECTS:korvex_libdeflate>)
  foreach(t korvex_libdeflate korvex_libdeflate_compress)
    target_compile_options(${t} PRIVATE -O2 -fno-stack-protector -ffunction-sections -fdata-sections -U_FORTIFY_SOURCE)
  endforeach()

  add_library(korvex_objects OBJECT ${common})
  add_library(korvex_mod_objects OBJECT ${mod_common})
  # stb_image 2.27 (Debian's) shifts by 32 in its JPEG bit reader on some corrupt progressive
  # files (kept in fuzz/crashers/jpeg/); the value only feeds Huffman bits. Only the shift
  # checks are left out (g++ does not honour leaving out the exponent check alone), and only for
  # the one file that holds stb_image.
  if(KORVEX_SANITIZE MATCHES "undefined")
    set_source_files_properties(${CMAKE_SOURCE_DIR}/mod/src/textures/jpeg.cpp PROPERTIES
                                COMPILE_OPTIONS "-fno-sanitize=shift")
  endif()
  foreach(objects korvex_objects korvex_mod_objects)
    target_compile_options(${objects} PRIVATE ${KORVEX_RUNTIME_FLAGS})
    target_include_directories(${objects} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_include_directories(${objects} SYSTEM PUBLIC /usr/include/stb)
    target_compile_definitions(${objects} PUBLIC $<$<BOOL:${KORVEX_WINDOWS}>:KORVEX_WINDOWS=1>
                               $<$<NOT:$<BOOL:${KORVEX_WINDOWS}>>:KORVEX_INPROC=1>)
    # Linux: other mods are shared objects built from the same framework objects.
    if(NOT KORVEX_WINDOWS)
      set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      # g++ marks inline statics "unique", which keeps a shared object in memory after dlclose:
      # a reloaded mod must be a fresh copy.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${objects} PRIVATE -fno-gnu-unique)
      endif()
    endif()
  endforeach()
  # The string tables of assets/strings, embedded as constant data by a generated source.
  file(GLOB string_tables CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/strings/*.toml)
  set(string_tables_cpp ${CMAKE_BINARY_DIR}/generated/korvex_string_tables.cpp)
  add_custom_command(
    OUTPUT ${string_tables_cpp}
    COMMAND ${CMAKE_COMMAND} -DIN_DIR=${CMAKE_SOURCE_DIR}/assets/strings -DOUT=${string_tables_cpp}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_strings.cmake
    DEPENDS ${string_tables} ${CMAKE_SOURCE_DIR}/cmake/embed_strings.cmake
    COMMENT "Embedding the string tables")
  target_sources(korvex_objects PRIVATE ${string_tables_cpp})
  # The menu's upper-casing table, from Debian's Unicode Character Database (unicode-data).
  set(unicode_dir /usr/share/unicode)
  set(upper_table_cpp ${CMAKE_BINARY_DIR}/generated/korvex_upper_table.cpp)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${upper_table_cpp}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/unicode/upper_table.py ${unicode_dir}/UnicodeData.txt
            ${unicode_dir}/SpecialCasing.txt ${upper_table_cpp}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/unicode/upper_table.py ${unicode_dir}/UnicodeData.txt
            ${unicode_dir}/SpecialCasing.txt
    COMMENT "Generating the upper-casing table")
  target_sources(korvex_objects PRIVATE ${upper_table_cpp})
  # The movies of assets/movies, embedded the same way.
  file(GLOB movie_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/movies/*.gfx)
  set(movies_cpp ${CMAKE_BINARY_DIR}/generated/korvex_movies.cpp)
  add_custom_command(
    OUTPUT ${movies_cpp}
    COMMAND ${CMAKE_COMMAND} -DIN_DIR=${CMAKE_SOURCE_DIR}/assets/movies -DOUT=${movies_cpp}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_movies.cmake
    DEPENDS ${movie_files} ${CMAKE_SOURCE_DIR}/cmake/embed_movies.cmake
    COMMENT "Embedding the movies")
  target_sources(korvex_objects PRIVATE ${movies_cpp})

  add_library(korvex_core STATIC $<TARGET_OBJECTS:korvex_objects> $<TARGET_OBJECTS:korvex_mod_objects>
              $<TARGET_OBJECTS:korvex_libdeflate> ${inproc_only})
  set(KORVEX_INPROC_SOURCES ${inproc_only} PARENT_SCOPE)
  target_compile_options(korvex_core PRIVATE ${KORVEX_RUNTIME_FLAGS})
  target_include_directories(korvex_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_include_directories(korvex_core SYSTEM PUBLIC /usr/include/stb)
  target_compile_definitions(korvex_core PUBLIC KORVEX_INPROC=1 $<$<BOOL:${KORVEX_WINDOWS}>:KORVEX_WINDOWS=1>)

  if(KORVEX_WINDOWS)
    add_library(korvex_dll_objects OBJECT ${dll_only})
    target_compile_options(korvex_dll_objects PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KORVEX_RUNTIME_FLAGS}>)
    target_include_directories(korvex_dll_objects PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(korvex_dll_objects PRIVATE KORVEX_WINDOWS=1 KORVEX_DLL=1)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a OUTPUT_VARIABLE libstdcxx
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc.a OUTPUT_VARIABLE libgcc
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    find_program(KORVEX_LLD ld.lld REQUIRED)
    set(dll ${KORVEX_BIN_DIR}/korvex_neckties.dll)
    # lld writes no import directory at all; -s drops the build id and debug directory.
    add_custom_command(
      OUTPUT ${dll}
      COMMAND ${KORVEX_LLD} -m i386pep --shared --Xlink=-noentry --no-insert-timestamp --gc-sections -s
              --image-base=0x180000000 -o ${dll}
              $<TARGET_OBJECTS:korvex_objects> $<TARGET_OBJECTS:korvex_mod_objects> $<TARGET_OBJECTS:korvex_libdeflate>
              $<TARGET_OBJECTS:korvex_dll_objects> ${libstdcxx} ${libgcc}
      DEPENDS korvex_objects korvex_mod_objects korvex_libdeflate korvex_dll_objects $<TARGET_OBJECTS:korvex_objects>
              $<TARGET_OBJECTS:korvex_mod_objects> $<TARGET_OBJECTS:korvex_libdeflate> $<TARGET_OBJECTS:korvex_dll_objects>
      COMMAND_EXPAND_LISTS
      COMMENT "Linking korvex_neckties.dll (no imports)")
    add_custom_target(korvex_neckties ALL DEPENDS ${dll})
    set(KORVEX_LLD ${KORVEX_LLD} PARENT_SCOPE)
    set(KORVEX_LIBSTDCXX ${libstdcxx} PARENT_SCOPE)
    set(KORVEX_LIBGCC ${libgcc} PARENT_SCOPE)
  endif()
endfunction()

# The simulated platform. `*_win.cpp` only on Windows, `*_posix.cpp` only on Linux.
function(korvex_filter_os out)
  set(kept "")
  foreach(f ${ARGN})
    if(KORVEX_WINDOWS AND f MATCHES "_posix\\.cpp$")
    elseif(NOT KORVEX_WINDOWS AND f MATCHES "_win\\.cpp$")
    else()
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(korvex_sim_library)
  korvex_thirdparty_includes()
  file(GLOB_RECURSE sim CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/*.cpp)
  set(scene "")
  set(rest "")
  foreach(f ${sim})
    if(f MATCHES "/sim/scene3d/")
      list(APPEND scene ${f})
    else()
      list(APPEND rest ${f})
    endif()
  endforeach()
  korvex_filter_os(rest ${rest})
  korvex_filter_os(scene ${scene})
  if(KORVEX_WINDOWS)
    # The scenario steps that play a foreign mod read the bus block with the framework's own
    # layout and readers; Windows tools do not link the framework, so these come along.
    file(GLOB bus_engine CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/framework-rt/src/engine/*.cpp)
    list(APPEND rest ${bus_engine} ${CMAKE_SOURCE_DIR}/framework-rt/src/config/text_file.cpp
         ${CMAKE_SOURCE_DIR}/framework-rt/src/log/format.cpp)
  endif()
  if(rest)
    add_library(korvex_sim STATIC ${rest})
  else()
    add_library(korvex_sim INTERFACE)
  endif()
  get_target_property(kind korvex_sim TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(korvex_sim INTERFACE ${CMAKE_SOURCE_DIR})
    return()
  endif()
  target_include_directories(korvex_sim PUBLIC ${CMAKE_SOURCE_DIR})
  target_include_directories(korvex_sim SYSTEM PUBLIC ${KORVEX_THIRDPARTY_INCLUDE} /usr/include/stb)
  target_compile_definitions(korvex_sim PUBLIC $<$<BOOL:${KORVEX_WINDOWS}>:KORVEX_WINDOWS=1>)
  if(NOT KORVEX_WINDOWS)
    find_package(Threads REQUIRED)
    target_link_libraries(korvex_sim PUBLIC Threads::Threads)
  endif()
  # The scene service: its own DLL for the Windows build, an in-process twin on Linux.
  if(scene)
    if(KORVEX_WINDOWS)
      add_library(korvex_scene3d SHARED ${scene})
      set_target_properties(korvex_scene3d PROPERTIES OUTPUT_NAME default_emulator PREFIX "")
      target_link_options(korvex_scene3d PRIVATE -static -static-libgcc -static-libstdc++)
    else()
      add_library(korvex_scene3d STATIC ${scene})
    endif()
    target_include_directories(korvex_scene3d PUBLIC ${CMAKE_SOURCE_DIR})
    target_include_directories(korvex_scene3d SYSTEM PUBLIC ${KORVEX_THIRDPARTY_INCLUDE} /usr/include/stb)
    target_link_libraries(korvex_scene3d PRIVATE korvex_libdeflate_compress)
    target_compile_definitions(korvex_scene3d PUBLIC $<$<BOOL:${KORVEX_WINDOWS}>:KORVEX_WINDOWS=1>)
  endif()
endfunction()

# Windows executables carry their runtime inside, so that Wine needs no extra DLLs.
function(korvex_executable name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(KORVEX_WINDOWS)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

function(korvex_tools)
  file(GLOB dirs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*/CMakeLists.txt)
  foreach(f ${dirs})
    get_filename_component(d ${f} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# One test executable per folder of tests/ holding *_test.cpp files; every .cpp of the folder
# goes in (fixtures beside the tests).
function(korvex_tests)
  find_package(GTest REQUIRED)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  set(dirs "")
  foreach(t ${tests})
    get_filename_component(d ${t} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
    string(REPLACE "/" "_" name "test_${rel}")
    string(REPLACE "-" "_" name "${name}")
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock korvex_core korvex_sim)
    if(TARGET korvex_scene3d)
      target_link_libraries(${name} PRIVATE korvex_scene3d)
    endif()
    target_compile_definitions(${name} PRIVATE KORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                               KORVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    # Outside libraries a folder's tests need (oracles and judges) are named in its
    # test_deps.cmake, which sees the target as ${name}.
    if(EXISTS ${d}/test_deps.cmake)
      include(${d}/test_deps.cmake)
    endif()
  endforeach()
endfunction()

# Each fuzz/<name>_fuzz.cpp is a libFuzzer target in the fuzz preset and, elsewhere, a replay
# program that runs the committed corpus and crash cases through the same entry point.
function(korvex_fuzzers)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(base ${f} NAME_WE)
    if(KORVEX_FUZZ)
      add_executable(${base} ${f})
      target_link_options(${base} PRIVATE -fsanitize=fuzzer)
    else()
      add_executable(${base} ${f} ${CMAKE_SOURCE_DIR}/fuzz/common/replay_main.cpp)
      string(REPLACE "_fuzz" "" corpus ${base})
      set(inputs "")
      foreach(dir corpus crashers)
        if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${dir}/${corpus})
          list(APPEND inputs ${CMAKE_SOURCE_DIR}/fuzz/${dir}/${corpus})
        endif()
      endforeach()
      if(inputs)
        add_test(NAME replay_${base} COMMAND ${base} ${inputs})
      endif()
    endif()
    target_link_libraries(${base} PRIVATE korvex_core korvex_sim)
    target_include_directories(${base} PRIVATE ${CMAKE_SOURCE_DIR})
    # zlib: the reference inflate the PNG fuzzer compares against.
    find_package(ZLIB REQUIRED)
    target_link_libraries(${base} PRIVATE ZLIB::ZLIB)
  endforeach()
endfunction()

function(korvex_benchmarks)
  if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/bench)
  endif()
endfunction()

# Other framework mods (samples/<name>/src/*.cpp, package "korvex-<name>"): each its own library
# built from the framework's objects and its own, never the tie mod's. Windows: an import-free
# DLL linked as korvex_neckties.dll is. Linux: a shared object loaded by korvex-sim beside the
# linked-in tie mod, each copy with its own globals (-Bsymbolic); the simulated process's module
# list and guarded copy come from the program that loads it.
function(korvex_sample_mods)
  set(targets "")
  file(GLOB samples CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/*/src)
  foreach(dir ${samples})
    get_filename_component(root ${dir} DIRECTORY)
    get_filename_component(name ${root} NAME)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    set(objects korvex_${name}_objects)
    add_library(${objects} OBJECT ${srcs})
    target_compile_options(${objects} PRIVATE ${KORVEX_RUNTIME_FLAGS})
    target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_compile_definitions(${objects} PRIVATE $<$<BOOL:${KORVEX_WINDOWS}>:KORVEX_WINDOWS=1>
                               $<$<NOT:$<BOOL:${KORVEX_WINDOWS}>>:KORVEX_INPROC=1>)
    add_dependencies(${objects} korvex_objects)
    set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(NOT KORVEX_WINDOWS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${objects} PRIVATE -fno-gnu-unique)
    endif()
    if(KORVEX_WINDOWS)
      set(dll ${KORVEX_BIN_DIR}/korvex_${name}.dll)
      add_custom_command(
        OUTPUT ${dll}
        COMMAND ${KORVEX_LLD} -m i386pep --shared --Xlink=-noentry --no-insert-timestamp --gc-sections -s
                --image-base=0x190000000 -o ${dll}
                $<TARGET_OBJECTS:korvex_objects> $<TARGET_OBJECTS:${objects}> $<TARGET_OBJECTS:korvex_dll_objects>
                ${KORVEX_LIBSTDCXX} ${KORVEX_LIBGCC}
        DEPENDS korvex_objects ${objects} korvex_dll_objects $<TARGET_OBJECTS:korvex_objects>
                $<TARGET_OBJECTS:${objects}> $<TARGET_OBJECTS:korvex_dll_objects>
        COMMAND_EXPAND_LISTS
        COMMENT "Linking korvex_${name}.dll (no imports)")
      add_custom_target(korvex_${name} ALL DEPENDS ${dll})
    elseif(NOT KORVEX_SANITIZE AND NOT KORVEX_FUZZ)
      set(own "")
      foreach(f ${KORVEX_INPROC_SOURCES})
        if(NOT f MATCHES "/win32_inproc\\.cpp$")
          list(APPEND own ${f})
        endif()
      endforeach()
      add_library(korvex_${name} SHARED $<TARGET_OBJECTS:korvex_objects> $<TARGET_OBJECTS:${objects}> ${own})
      target_compile_options(korvex_${name} PRIVATE ${KORVEX_RUNTIME_FLAGS})
      target_include_directories(korvex_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
      target_compile_definitions(korvex_${name} PRIVATE KORVEX_INPROC=1)
      target_link_options(korvex_${name} PRIVATE -Wl,-Bsymbolic)
      set_target_properties(korvex_${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                            ${CMAKE_BINARY_DIR}/tools/korvex-sim)
      list(APPEND targets korvex_${name})
    endif()
  endforeach()
  set(KORVEX_SAMPLE_TARGETS ${targets} PARENT_SCOPE)
endfunction()
