# Installs the run-time libraries, their headers and the kivmotion tool, with
# a CMake package and a pkg-config file, so that a game finds them with
#
#   find_package(KivMotion REQUIRED)
#   target_link_libraries(game PRIVATE KivMotion::KivMotion)
#
# or with `pkg-config --cflags --libs kivmotion`. Headers go to
# include/kivmotion/<folder>/ and are included as <kivmotion/<folder>/X.h>, the
# path they have in the source tree. Included when KIVMOTION_INSTALL is on.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KIVMOTION_RUNTIME kivmotion_core kivmotion_math kivmotion_render kivmotion_motion
                      kivmotion_playback)

install(TARGETS ${KIVMOTION_RUNTIME} kivmotion_runtime
  EXPORT KivMotionTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Every header of the run-time but those in internal/ folders, the tests and
# their data: what is public is what the tree shows as public.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/kivmotion/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kivmotion
  FILES_MATCHING PATTERN "*.h"
  PATTERN "internal" EXCLUDE PATTERN "testdata" EXCLUDE PATTERN "*_test*" EXCLUDE)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KivMotion)
install(EXPORT KivMotionTargets NAMESPACE KivMotion:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KivMotionConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KivMotionConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KivMotionConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KivMotionConfig.cmake
              ${PROJECT_BINARY_DIR}/KivMotionConfigVersion.cmake
  DESTINATION ${config_dir})

# pkg-config: the libraries in link order, highest first. The prefix is found
# from where the file lies (${pcfiledir}), so that an install with
# `cmake --install --prefix DIR` or DESTDIR, or a moved tree, stays right.
file(RELATIVE_PATH pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(KIVMOTION_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KIVMOTION_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KIVMOTION_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(KIVMOTION_PC_LIBS "")
foreach(library IN LISTS KIVMOTION_RUNTIME)
  string(PREPEND KIVMOTION_PC_LIBS " -l${library}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kivmotion.pc.in ${PROJECT_BINARY_DIR}/kivmotion.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kivmotion.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence and the changelog, for packagers and for games that ship them.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
