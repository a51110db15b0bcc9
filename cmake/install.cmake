# What `cmake --install` puts in place: the headers, the shared library (with its SONAME),
# the CMake package (zrntrip::zrntrip), the pkg-config file. The tools and the jar add their
# own rules.
include(CMakePackageConfigHelpers)

set(ZRNTRIP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zrntrip)
# The licence (LICENSE) as its SPDX identifier, in the CMake package and the pkg-config file.
set(ZRNTRIP_SPDX_LICENSE Apache-2.0)

install(TARGETS zrntrip EXPORT zrntripTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zrntrip)
install(FILES
    include/zr_export.h include/zr_ntrip.h include/zr_gnss_ntrip.h include/zr_cipher.h
    include/zr_platform.h include/zr_socket.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zrntrip)

install(EXPORT zrntripTargets NAMESPACE zrntrip:: DESTINATION ${ZRNTRIP_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zrntripConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zrntripConfig.cmake INSTALL_DESTINATION ${ZRNTRIP_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zrntripConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zrntripConfig.cmake ${PROJECT_BINARY_DIR}/zrntripConfigVersion.cmake
  DESTINATION ${ZRNTRIP_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from its own place, so the installed tree can move.
file(RELATIVE_PATH ZR_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrntrip.pc.in ${PROJECT_BINARY_DIR}/zrntrip.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zrntrip.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence goes with every installed copy.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
