# What every target of the project's own is built with, and how tests are
# declared. Nothing here is applied directory-wide: targets built from other
# projects' sources (GoogleTest for the Windows build) keep their own flags.

# cutmon_target_options(TARGET)
# The output bytes depend on double arithmetic: no contraction into fused
# multiply-adds, no fast-math and, on x86-64, SSE2 rather than the x87 unit, so
# that every build (the Linux command, the tests, the DLL) computes bit for bit
# alike. Every target that compiles a source of this project gets these flags
# and the project's warnings; the check at the end of the top CMakeLists.txt
# fails the configure when one was left out.
function(cutmon_target_options target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  # GCC 12 at -O3 (Release) reports a false -Wrestrict inside libstdc++'s
  # string insert where a one-character literal is put in front of a
  # temporary string ("M" + std::to_string(x)), in the command and the tests
  # alike; the strings never overlap. Only that compiler's Release build goes
  # without the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  if(CUTMON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  set_property(TARGET ${target} PROPERTY CUTMON_OPTIONS_SET TRUE)
endfunction()

# cutmon_check_target_options(DIR)
# Fails when a target made in DIR or below (the project's own folders only)
# compiles sources without cutmon_target_options.
function(cutmon_check_target_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(set ${target} CUTMON_OPTIONS_SET)
      if(NOT set)
        message(FATAL_ERROR "${target} (${dir}) is built without cutmon_target_options(): "
                            "it would miss the floating-point flags the output depends on")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE own)
    if(own)
      cutmon_check_target_options(${subdir})
    endif()
  endforeach()
endfunction()

# Stand-ins. A test replaces a part of the engine by linking an object that
# defines the same functions: the test program's objects come before the
# engine archive, so the linker takes those definitions and pulls from the
# archive only the members that still define something undefined. The rule
# that follows, and that shapes the product's files:
#  - A stand-in replaces whole archive members, that is whole source files of
#    the engine. It must define every function of each file it replaces that
#    the program uses; if anything still needs one it leaves out, the linker
#    pulls the real file in and fails on the functions defined twice. So what
#    a test replaces lives in a file of its own, apart from what it keeps:
#      tests/support/recording_flush.cpp, bench/null_flush.cpp
#          replace monitor/flush_output.cpp (FlushOutput; EndFlushStall is
#          left out, so nothing they link may call it)
#      tests/support/recording_shapes.cpp
#          replaces translate/shape_recording.cpp
#      tests/translate/store_stand_in.cpp
#          replaces paths/path_store.cpp (InitPathStore, ReleasePathStore;
#          the test must need none of the store's other functions)
#      tests/monitor/scripted_translation.cpp
#          replaces translate/translation_state.cpp, translate/interpreter.cpp
#          and emit/path_emission.cpp
#    Moving a function into or out of one of those files is a change to the
#    seam: the link of the tests named here says at once when it breaks it.
#  - A stand-in must be linked as an object (a source of the test or an
#    OBJECT library), never from an archive: an archive after the engine would
#    be passed over without a word and the test would run the real code. The
#    STANDINS argument below checks that.
#  - A function the product defines inline in a header cannot be replaced.

# add_cutmon_test(NAME SOURCES src... [STANDINS objlib-or-src...] [LIBS lib...])
# Registers a GoogleTest program with ctest. STANDINS names the stand-ins the
# test links in place of engine files (see above): OBJECT libraries or
# sources; LIBS the libraries, the engine last.
function(add_cutmon_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;STANDINS;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  cutmon_target_options(${name})
  cutmon_link_standins(${name} ${ARG_STANDINS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# cutmon_link_standins(TARGET objlib-or-src...)
function(cutmon_link_standins target)
  foreach(standin IN LISTS ARGN)
    if(TARGET ${standin})
      get_target_property(type ${standin} TYPE)
      if(NOT type STREQUAL "OBJECT_LIBRARY")
        message(FATAL_ERROR "stand-in ${standin} of ${target} is a ${type}: it must be an "
                            "OBJECT library, or the engine's own definitions would win")
      endif()
      target_link_libraries(${target} PRIVATE ${standin})
    else()
      target_sources(${target} PRIVATE ${standin})
    endif()
  endforeach()
endfunction()
