# Fuzz programs: with -DHOLDOUT_FUZZ=ON and clang++, every tests/**/fuzz_*.cpp becomes its own
# libFuzzer program (target fuzz_<name>, all of them behind the target `fuzzers`). The platform and
# the game are instrumented too, so the fuzzer sees which branches of the readers an input reached.
option(HOLDOUT_FUZZ "Build the fuzz programs (needs clang++)" OFF)
if(NOT HOLDOUT_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "HOLDOUT_FUZZ needs clang++ (configure with CXX=clang++-14)")
endif()

# Library assertions catch an index past a vector's end even inside its capacity.
set(fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
  -D_GLIBCXX_ASSERTIONS)

get_property(plat_targets DIRECTORY ${CMAKE_SOURCE_DIR}/platform PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${plat_targets} holdout_game)
  get_target_property(kind ${t} TYPE)
  if(kind STREQUAL "OBJECT_LIBRARY")
    target_compile_options(${t} PRIVATE ${fuzz_flags} -fsanitize=fuzzer-no-link)
  endif()
endforeach()

file(GLOB_RECURSE fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
add_custom_target(fuzzers)
foreach(src ${fuzz_srcs})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${fuzz_flags} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE holdout_test_support holdout_game holdout_platform)
  target_compile_definitions(${name} PRIVATE HOLDOUT_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
  add_dependencies(fuzzers ${name})
endforeach()
