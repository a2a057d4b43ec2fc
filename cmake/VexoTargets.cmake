# Shared compile settings for every vexo target.
function(vexo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Numeric kernels: optimise and vectorise, but keep the float evaluation order exactly
# as written (no fast-math, no FMA contraction).
function(vexo_numeric_target target)
  target_compile_options(${target} PRIVATE -O3 -ffp-contract=off -fno-fast-math)
endfunction()

# vexo_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per subsystem folder. The project root is the one include path, so every
# include across folders names its folder ("media/video_info.h").
function(vexo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  vexo_target_defaults(${name})
endfunction()

# vexo_add_test(name SOURCES ... LIBS ... [ENV ...])
# One Qt Test executable per area, registered with CTest, headless. A sanitizer build runs
# several times slower: its tests get VEXO_TEST_SLOWDOWN times their time, and the tests scale
# the request limits they shorten by the same factor (tests/support/test_slowdown.h).
function(vexo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  vexo_target_defaults(${name})
  set(slowdown 1)
  if(VEXO_SANITIZE)
    set(slowdown 4)
  endif()
  target_compile_definitions(${name} PRIVATE VEXO_TEST_SLOWDOWN=${slowdown})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${slowdown}")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${ARG_ENV}")
endfunction()

# vexo_add_bench(name SOURCES ... LIBS ...): benchmark executables report, never assert.
function(vexo_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vexo_target_defaults(${name})
endfunction()

# Sanitizer builds: -DVEXO_SANITIZE=address (or thread, undefined, "address,undefined") builds
# everything with that -fsanitize list. The kernels' target_clones resolvers run before the
# sanitizer runtime is up and crash at load, so such builds use the baseline kernels only.
set(VEXO_SANITIZE "" CACHE STRING "Comma-separated -fsanitize list for a sanitizer build (empty: none)")
if(VEXO_SANITIZE)
  add_compile_options(-fsanitize=${VEXO_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VEXO_SANITIZE})
  add_compile_definitions(VEXO_KERNELS_BASELINE_ONLY)
endif()
