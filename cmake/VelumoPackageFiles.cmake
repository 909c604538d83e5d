# The files by which other projects find an installed Velumo: a CMake
# package (VelumoConfig.cmake, a same-major version check and the exported
# target Velumo::Velumo) and the pkg-config file velumo.pc. Included by
# library/CMakeLists.txt after the library's install rule.
include(CMakePackageConfigHelpers)

set(velumo_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Velumo)
set(velumo_package_build ${PROJECT_BINARY_DIR}/package)

install(EXPORT VelumoTargets NAMESPACE Velumo:: DESTINATION ${velumo_package_dir}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelumoConfig.cmake.in
  ${velumo_package_build}/VelumoConfig.cmake
  INSTALL_DESTINATION ${velumo_package_dir})
write_basic_package_version_file(${velumo_package_build}/VelumoConfigVersion.cmake
  VERSION ${VELUMO_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${velumo_package_build}/VelumoConfig.cmake
              ${velumo_package_build}/VelumoConfigVersion.cmake
        DESTINATION ${velumo_package_dir} COMPONENT development)

# The .pc file finds the prefix from its own place, so it stays right when
# the tree is installed under another prefix than the configured one.
set(velumo_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VELUMO_PC_TO_PREFIX /prefix/${velumo_pkgconfig_dir} /prefix)
string(REGEX REPLACE "/$" "" VELUMO_PC_TO_PREFIX "${VELUMO_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/velumo.pc.in ${velumo_package_build}/velumo.pc @ONLY)
install(FILES ${velumo_package_build}/velumo.pc DESTINATION ${velumo_pkgconfig_dir}
        COMPONENT development)
