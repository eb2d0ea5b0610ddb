# Packages made by CPack (cmake --build <build directory> --target package):
# a Debian package from a native build, a zip from the Windows build.
set(CPACK_PACKAGE_NAME scrivel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the scrivel authors")
set(CPACK_PACKAGE_CONTACT "scrivel maintainers <maintainers@users.noreply.c-seed-49d5bab5.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Windows-1251 plain text files to RTF documents, as is")
set(CPACK_PACKAGE_DESCRIPTION
    "scrivel converts plain-text files, read as Windows-1251 (Cyrillic) text,
into RTF documents shown as is in a typewriter face. Point it at a wildcard
pattern; every matching file gets an .rtf document beside it. Nothing in the
text is interpreted: its line ends, tabs and every character come out as
typed.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME scrivel-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The texts beside scrivel.exe, in Windows' line ends.
  configure_file(packaging/README.txt.in README-lf.txt @ONLY)
  foreach(pair "${PROJECT_BINARY_DIR}/README-lf.txt;README.txt" "${PROJECT_SOURCE_DIR}/LICENSE;LICENSE.txt")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${target}
      COMMAND ${CMAKE_COMMAND} -D IN=${source}
              -D OUT=${PROJECT_BINARY_DIR}/${target} -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake VERBATIM)
    list(APPEND windows_texts ${PROJECT_BINARY_DIR}/${target})
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
  install(FILES ${windows_texts} DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_dpkg)
  if(no_dpkg)
    set(architecture unknown)
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${architecture})
  set(CPACK_DEBIAN_FILE_NAME scrivel_${PROJECT_VERSION}_${architecture}.deb)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends as dpkg-shlibdeps finds them
  install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

include(CPack)
