# Layers only point down: framework-rt < framework < mod, with the simulated platform beside
# (it may read the framework's layouts, never the mod). A mod reaches the framework through its
# one public header folder, framework/include/, never framework/src/. Run as a build step
# (cmake -DROOT=<source dir> -P check_layers.cmake); an include of a higher layer, of the
# simulated platform from product code, or of framework/src/ from the mod fails the build with
# the file and the line.

# Each layer and the top folders its sources may include from.
set(layers framework-rt framework mod samples sim)
set(allowed_framework-rt framework-rt)
set(allowed_framework framework-rt framework)
set(allowed_mod framework-rt framework mod)
set(allowed_samples framework-rt framework samples)
set(allowed_sim framework-rt framework sim)

set(bad "")
foreach(layer ${layers})
  file(GLOB_RECURSE sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.inc)
  foreach(f ${sources})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line ${lines})
      string(REGEX MATCH "\"([^\"/]+)/" m "${line}")
      if(NOT m)
        continue()
      endif()
      set(top ${CMAKE_MATCH_1})
      # Only the project's own top folders are layered; anything else is not ours to judge.
      if(NOT top MATCHES "^(framework-rt|framework|mod|samples|sim|tools|tests|bench|fuzz)$")
        continue()
      endif()
      list(FIND allowed_${layer} ${top} at)
      if(layer STREQUAL "mod" AND top STREQUAL "framework" AND NOT line MATCHES "\"framework/include/")
        file(RELATIVE_PATH rel ${ROOT} ${f})
        string(STRIP "${line}" line)
        list(APPEND bad "${rel}: ${line} (the mod includes the framework only through framework/include/korvex/mod.h: add what it needs there)")
      elseif(at EQUAL -1)
        file(RELATIVE_PATH rel ${ROOT} ${f})
        string(STRIP "${line}" line)
        list(APPEND bad "${rel}: ${line} (${layer} may include only ${allowed_${layer}})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "an include points up a layer:\n  ${text}")
endif()
