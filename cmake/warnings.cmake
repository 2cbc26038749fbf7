# Our own code builds warning-free on GCC 12 and Clang 14.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough -Werror)
  # GCC 12 reports these two falsely inside libstdc++ (std::string at -O3,
  # <regex> and <functional> under the sanitizers); they stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# A module library: tarnwick_module(<name> SOURCES ... DEPS ...)
function(tarnwick_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tarnwick_${name} STATIC ${M_SOURCES})
  add_library(tarnwick::${name} ALIAS tarnwick_${name})
  target_include_directories(tarnwick_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/packages)
  target_link_libraries(tarnwick_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  tarnwick_warnings(tarnwick_${name})
endfunction()

# A library of test support: tarnwick_test_library(<name> SOURCES ... DEPS ...
# PRIVATE_DEPS ...). Its users include its headers from tests/.
function(tarnwick_test_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  tarnwick_warnings(${name})
endfunction()

# A program of the product keeps its Windows file name (TarnwickUpdate.exe,
# Driftmarch.exe, ...) on every target: `name` without the suffix, which
# CMake would otherwise add a second time on Windows.
function(tarnwick_program_name target name)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX ".exe")
endfunction()

# tarnwick_stand_in_program(<target> <name> <source> <folder> [<library>...]):
# a small program that tests put where a program of the product goes, named
# like it and in a folder of its own. Tests copy, sign and publish it, so it
# has no debug information.
function(tarnwick_stand_in_program target name source folder)
  add_executable(${target} ${source})
  tarnwick_program_name(${target} ${name})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE -s)
  tarnwick_warnings(${target})
endfunction()
