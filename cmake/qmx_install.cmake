# The rest of the SDK beside what qmx_ship installs: the headers of the library and the
# window layer, the two CMake packages, the resource-DLL functions and the notes.
#   find_package(qmx)         qmx::qmx (the static library) and qmx::window (qmx_window.dll)
#   find_package(zpk_banner)  zpk::banner (zpk_banner.dll, with qmx::qmx and qmx::window)
#                             and the sample resource DLLs as zpk::<file name>
# Both give qmx_add_resource_dll, qmx_add_picture_file and qmx_add_version_info.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/qmx/include/ ${CMAKE_CURRENT_SOURCE_DIR}/window/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qmx)

set(qmx_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qmx)
set(zpk_banner_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zpk_banner)
install(EXPORT qmxTargets NAMESPACE qmx:: DESTINATION ${qmx_package_dir})
install(EXPORT zpk_bannerTargets NAMESPACE zpk:: DESTINATION ${zpk_banner_package_dir})
foreach(package qmx zpk_banner)
  configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/${package}Config.cmake.in
                                ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
                                INSTALL_DESTINATION ${${package}_package_dir} PATH_VARS CMAKE_INSTALL_BINDIR)
  # The exported C++ classes change with every version that is not a patch.
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
          DESTINATION ${${package}_package_dir})
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/qmx_resource_dll.cmake ${CMAKE_CURRENT_SOURCE_DIR}/cmake/qmx_resource_pictures.cmake
              ${CMAKE_CURRENT_SOURCE_DIR}/cmake/qmx_version_info.cmake ${CMAKE_CURRENT_SOURCE_DIR}/cmake/qmx_runtime.cmake
        DESTINATION ${qmx_package_dir})

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zpk_banner)
