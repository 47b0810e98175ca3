# Installs headers, libraries and a package configuration: find_package(qmx), then qmx::qmx.
include(CMakePackageConfigHelpers)

install(TARGETS qmx EXPORT qmxTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/qmx/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qmx)
install(EXPORT qmxTargets NAMESPACE qmx:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qmx)

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/qmxConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/qmxConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qmx)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qmxConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qmxConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/qmxConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qmx)
