# Builds the installer with wixl, the same bytes from the same files:
#   cmake -DWIXL=... -DMSIBUILD=... -DFAKETIME=... -DVERSION=1.02 -DRELEASE_DATE=2026-12-15
#         -DSTAGED=FOLDER -DWXS=multiplication-drill.wxs -DMSI=OUT.msi -P make-msi.cmake
# wixl stamps the time of the build into the installer's summary and its
# cabinet, and draws a new package code at random. Here the time is the
# commit's (SOURCE_DATE_EPOCH), or else the release's day: wixl runs under
# libfaketime at that time, and the files it packs carry it too. The codes
# are derived (wixl ignores a package code given to it: msibuild, of the
# same msitools, writes it into the summary afterwards, with the French
# language wixl leaves out): the product code from the version (each version a product
# of its own, which a newer one replaces through the one UpgradeCode), the
# package code from the version and the bytes of every file packed.
foreach(variable WIXL MSIBUILD FAKETIME VERSION RELEASE_DATE STAGED WXS MSI)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make-msi.cmake: -D${variable}=... is missing")
  endif()
endforeach()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP when "%Y-%m-%d %H:%M:%S" UTC)
else()
  set(when "${RELEASE_DATE} 00:00:00")
endif()

set(upgrade_code A79B78B3-0760-4220-BA57-0932AAF6B50D)
set(packed multiplication-drill.exe LISEZMOI.txt README.txt LICENSE.txt multiplication-drill.ico)
set(contents "")
foreach(file ${packed})
  file(SHA256 ${STAGED}/${file} digest)
  string(APPEND contents "${file}=${digest};")
endforeach()
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${VERSION}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${VERSION} ${contents}" TYPE SHA1 UPPER)

list(TRANSFORM packed PREPEND ${STAGED}/ OUTPUT_VARIABLE packed_paths)
execute_process(COMMAND touch --date=${when}Z ${packed_paths} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f ${when}
          ${WIXL} --arch x64 -D Version=${VERSION} -D MsiVersion=${VERSION} -D ProductCode=${product_code}
          -o ${MSI} ${WXS}
  # The files are found by their names, in the folder they are staged in.
  WORKING_DIRECTORY ${STAGED}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f ${when}
          ${MSIBUILD} ${MSI} -s "Tables de multiplication ${VERSION}" "The multiplication-drill developers" "x64;1036"
          "{${package_code}}"
  COMMAND_ERROR_IS_FATAL ANY)
