# Helpers that give every target of the project the same compile settings.

# kivmotion_defaults(target): warnings, exact float arithmetic, sanitizers.
# The float arithmetic of the renderer and the player is defined operation by
# operation, so the compiler must not fuse multiplies and adds.
function(kivmotion_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  if(KIVMOTION_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KIVMOTION_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=${KIVMOTION_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${KIVMOTION_SANITIZE})
  endif()
endfunction()

# kivmotion_library(name SOURCES ... DEPENDS ...): one subsystem library.
# Its headers are included by their path from the repository root, which is
# also their path under the installed include folder:
# #include "kivmotion/render/Texture.h".
function(kivmotion_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Users of the installed package see KivMotion::math, KivMotion::render, ...
  string(REPLACE "kivmotion_" "" short ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${short})
  add_library(KivMotion::${short} ALIAS ${name})
  kivmotion_defaults(${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:include>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY KIVMOTION_LIBRARIES ${name})
endfunction()

# kivmotion_test(name SOURCES ... DEPENDS ...): a GoogleTest executable whose
# cases ctest runs one by one. Tests need no display: SDL runs on its dummy
# video driver and draws with the software renderer into a surface.
function(kivmotion_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kivmotion_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit)
  # gtest_discover_tests splits a list-valued property into separate words, so
  # that only the first variable of ENVIRONMENT would arrive. The environment is
  # set instead by a script that ctest reads after the discovered test list.
  set(environment_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${environment_script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT\n"
    "    [==[SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;KIVMOTION_SOURCE_DIR=${PROJECT_SOURCE_DIR}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_script}")
endfunction()
