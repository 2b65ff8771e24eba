# The Windows program's own resources, and its installer (included by the
# top CMakeLists.txt for a Windows build with -DDRILL_DESKTOP=ON):
#  - the icon (web/icon.mjs's drawing at 16, 32, 48 and 256 pixels, put
#    into one .ico by icoutils' icotool) and the version details, compiled
#    into the program by the MinGW resource compiler;
#  - staged/: what a Windows user gets, the program and its texts with
#    CR LF line ends (LISEZMOI.txt marked as UTF-8 for Notepad), which the
#    release zips and the installer installs;
#  - the installer, multiplication-drill-VERSION-windows-x86_64.msi, built
#    by msitools' wixl (make-msi.cmake).
enable_language(RC)
find_program(NODE node REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)
find_program(FAKETIME faketime REQUIRED)

set(windows_dir ${CMAKE_CURRENT_LIST_DIR})
set(windows_build ${PROJECT_BINARY_DIR}/windows)
set(staged ${windows_build}/staged)

set(DRILL_ICO ${staged}/multiplication-drill.ico)
set(ico_sizes 16 32 48 256)
add_custom_command(OUTPUT ${DRILL_ICO}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/web/make-icons.mjs ${windows_build}/icons ${ico_sizes}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}
  # Full colour at every size; the largest kept as PNG, as Windows wants it.
  COMMAND ${ICOTOOL} --create --bit-depth=32 --output=${DRILL_ICO}
          ${windows_build}/icons/icon-16.png ${windows_build}/icons/icon-32.png ${windows_build}/icons/icon-48.png
          --raw=${windows_build}/icons/icon-256.png
  DEPENDS ${PROJECT_SOURCE_DIR}/web/make-icons.mjs ${PROJECT_SOURCE_DIR}/web/icon.mjs
          ${PROJECT_SOURCE_DIR}/web/page/style.css
  VERBATIM)
add_custom_target(windows_icon DEPENDS ${DRILL_ICO})

# The version as the four numbers Windows shows: 1.02 is 1.2.0.0.
math(EXPR drill_minor "${PROJECT_VERSION_MINOR}" OUTPUT_FORMAT DECIMAL)
set(DRILL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${drill_minor},0,0")
configure_file(${windows_dir}/multiplication-drill.rc.in ${windows_build}/multiplication-drill.rc @ONLY)
target_sources(multiplication-drill PRIVATE ${windows_build}/multiplication-drill.rc)
set_source_files_properties(${windows_build}/multiplication-drill.rc PROPERTIES OBJECT_DEPENDS ${DRILL_ICO})
add_dependencies(multiplication-drill windows_icon)

# Text for Notepad: CR LF line ends, and the French text marked as UTF-8.
set(texts ${staged}/LISEZMOI.txt ${staged}/README.txt ${staged}/LICENSE.txt)
add_custom_command(OUTPUT ${texts}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}
  COMMAND sh -c "{ printf '\\357\\273\\277'; sed 's/$/\\r/' \"$0\"; } > \"$1\""
          ${windows_dir}/LISEZMOI.txt ${staged}/LISEZMOI.txt
  COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${windows_dir}/README.txt ${staged}/README.txt
  COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/LICENSE ${staged}/LICENSE.txt
  DEPENDS ${windows_dir}/LISEZMOI.txt ${windows_dir}/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)

set(DRILL_MSI ${windows_build}/multiplication-drill-${PROJECT_VERSION}-windows-x86_64.msi)
add_custom_command(OUTPUT ${DRILL_MSI} ${staged}/multiplication-drill.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:multiplication-drill> ${staged}/multiplication-drill.exe
  COMMAND ${CMAKE_COMMAND} -DWIXL=${WIXL} -DMSIBUILD=${MSIBUILD} -DFAKETIME=${FAKETIME} -DVERSION=${PROJECT_VERSION}
          -DRELEASE_DATE=${DRILL_RELEASE_DATE} -DSTAGED=${staged} -DWXS=${windows_dir}/multiplication-drill.wxs
          -DMSI=${DRILL_MSI} -P ${windows_dir}/make-msi.cmake
  DEPENDS multiplication-drill ${texts} ${DRILL_ICO} ${windows_dir}/multiplication-drill.wxs
          ${windows_dir}/make-msi.cmake
  VERBATIM)
add_custom_target(msi ALL DEPENDS ${DRILL_MSI})
