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

# The build tree sees the run-time's headers where an installed game does,
# under kivmotion/: ${PROJECT_BINARY_DIR}/include/kivmotion holds a link to
# each subsystem folder, the umbrella header and the generated version header,
# so that #include "kivmotion/render/Texture.h" means the same file in both.
set(KIVMOTION_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
set(KIVMOTION_SUBSYSTEMS core math render motion playback)
file(MAKE_DIRECTORY ${KIVMOTION_INCLUDE_DIR}/kivmotion)
foreach(folder ${KIVMOTION_SUBSYSTEMS})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${KIVMOTION_INCLUDE_DIR}/kivmotion/${folder}
    SYMBOLIC)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/include/kivmotion/kivmotion.h
  ${KIVMOTION_INCLUDE_DIR}/kivmotion/kivmotion.h COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/include/kivmotion/version.h.in
  ${KIVMOTION_INCLUDE_DIR}/kivmotion/version.h @ONLY)

# kivmotion_library(name SOURCES ... DEPENDS ...): one subsystem library.
# Its headers are included with the package prefix:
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
    $<BUILD_INTERFACE:${KIVMOTION_INCLUDE_DIR}>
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
