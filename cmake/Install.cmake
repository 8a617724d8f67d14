# Installs the run-time libraries, their headers and the kivmotion tool, with
# a CMake package so that a game finds them with find_package(KivMotion):
#
#   find_package(KivMotion REQUIRED)
#   target_link_libraries(game PRIVATE KivMotion::playback)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KIVMOTION_RUNTIME kivmotion_core kivmotion_math kivmotion_render kivmotion_motion
                      kivmotion_playback)
install(TARGETS ${KIVMOTION_RUNTIME}
  EXPORT KivMotionTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(folder core math render motion playback)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kivmotion/${folder}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "*_test*" EXCLUDE PATTERN "testdata" EXCLUDE)
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KivMotion)
install(EXPORT KivMotionTargets NAMESPACE KivMotion:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KivMotionConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KivMotionConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KivMotionConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KivMotionConfig.cmake
              ${PROJECT_BINARY_DIR}/KivMotionConfigVersion.cmake
  DESTINATION ${config_dir})
