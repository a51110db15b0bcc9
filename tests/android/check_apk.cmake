# An APK made of the AAR as an app's build makes one: the AAR's manifest with an application
# that has no code (no dexer is packaged for Debian) and leaves its libraries in the APK
# (extractNativeLibs false, so a device maps them from the APK: they must be stored and
# aligned to its pages), packed with aapt against Android's framework resources, aligned with
# zipalign to 16 KiB (devices with 16 KiB pages), signed with a throwaway key and verified
# with apksigner. The APK must pass zipalign -c 16384 with each library stored on a 16 KiB
# boundary, verify under the v1, v2 and v3 schemes, hold the AAR's libraries byte for byte,
# and aapt dump badging must show minSdk 21, the INTERNET permission and the four ABIs.
# Skipped, saying which is missing, without the Android legs' libraries or one of the tools.
# -DAAR=<zrntrip-x.y.z.aar> -DWORK=<scratch folder> -DBUILDS=<folder of build/android-*>
# -DVERSION=<x.y.z> -DAAPT=<aapt> -DZIPALIGN=<zipalign> -DAPKSIGNER=<apksigner>
# -DKEYTOOL=<keytool> -DFRAMEWORK_RES=<framework-res.apk> (a missing one: ...-NOTFOUND)
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/aar_ready.cmake)
zr_aar_ready(${BUILDS} ${AAR} ready)
if(NOT ready)
  return()
endif()
foreach(tool "AAPT|aapt" "ZIPALIGN|zipalign" "APKSIGNER|apksigner"
             "FRAMEWORK_RES|android-framework-res" "KEYTOOL|default-jdk-headless")
  string(REPLACE "|" ";" tool "${tool}")
  list(GET tool 0 variable)
  list(GET tool 1 package)
  if(NOT ${variable} OR NOT EXISTS ${${variable}})
    message("APK not assembled: no ${variable} (Debian's ${package}; .ci/run installs it)")
    return()
  endif()
endforeach()

# run(<what> <output-var> COMMAND ...): execute_process that fails the test with the output.
function(run what out)
  execute_process(${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(abis x86 armeabi-v7a arm64-v8a x86_64)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/aar ${WORK}/manifest ${WORK}/files ${WORK}/unpacked)
run("opening ${AAR}" _ COMMAND ${CMAKE_COMMAND} -E tar xf ${AAR} WORKING_DIRECTORY ${WORK}/aar)
foreach(abi IN LISTS abis)
  file(COPY ${WORK}/aar/jni/${abi}/libzrntrip.so DESTINATION ${WORK}/files/lib/${abi})
endforeach()
# The app's manifest: the AAR's, as the manifest merger leaves it for an app of its own, with
# the app's version and application.
file(READ ${WORK}/aar/AndroidManifest.xml manifest)
string(REPLACE "<manifest " "<manifest android:versionCode=\"1\" android:versionName=\"${VERSION}\" "
       manifest "${manifest}")
string(REPLACE "</manifest>" "    <application android:label=\"zrntrip\" android:hasCode=\"false\"
        android:extractNativeLibs=\"false\" />
</manifest>" manifest "${manifest}")
file(WRITE ${WORK}/manifest/AndroidManifest.xml "${manifest}")

set(apk ${WORK}/zrntrip-check.apk)
run("aapt package" _
    COMMAND ${AAPT} package -f -0 so -M ${WORK}/manifest/AndroidManifest.xml -I ${FRAMEWORK_RES}
            -F ${WORK}/unaligned.apk ${WORK}/files)
run("zipalign" _ COMMAND ${ZIPALIGN} -f 16384 ${WORK}/unaligned.apk ${WORK}/aligned.apk)
# A key of its own for every run, made here and thrown away with the folder.
run("keytool" _
    COMMAND ${KEYTOOL} -genkeypair -keystore ${WORK}/throwaway.jks -storepass zrntrip-check
            -keypass zrntrip-check -alias check -keyalg RSA -keysize 2048 -validity 1
            -dname CN=zrntrip-check)
run("apksigner sign" _
    COMMAND ${APKSIGNER} sign --ks ${WORK}/throwaway.jks --ks-pass pass:zrntrip-check
            --out ${apk} ${WORK}/aligned.apk)

set(faults "")
macro(fault text)
  string(APPEND faults "\n  ${text}")
endmacro()

# Signing keeps the alignment: checked on the signed APK. "offset name (OK)" is a stored
# entry, "(OK - compressed)" a compressed one.
execute_process(COMMAND ${ZIPALIGN} -c -v 16384 ${apk} RESULT_VARIABLE rc OUTPUT_VARIABLE aligned
                ERROR_VARIABLE aligned)
if(NOT rc EQUAL 0)
  fault("zipalign -c 16384 refuses the signed APK:\n${aligned}")
endif()
foreach(abi IN LISTS abis)
  if(NOT aligned MATCHES "\n *([0-9]+) lib/${abi}/libzrntrip\\.so \\(OK\\)\n")
    fault("lib/${abi}/libzrntrip.so is not stored in the APK (zipalign says: ${aligned})")
  else()
    math(EXPR rest "${CMAKE_MATCH_1} % 16384")
    if(NOT rest EQUAL 0)
      fault("lib/${abi}/libzrntrip.so starts at ${CMAKE_MATCH_1}, not on a 16 KiB boundary")
    endif()
  endif()
endforeach()

execute_process(COMMAND ${APKSIGNER} verify --verbose ${apk} RESULT_VARIABLE rc
                OUTPUT_VARIABLE verified ERROR_VARIABLE verified)
if(NOT rc EQUAL 0)
  fault("apksigner verify refuses the APK:\n${verified}")
endif()
foreach(scheme "v1 scheme (JAR signing)" "v2 scheme (APK Signature Scheme v2)"
               "v3 scheme (APK Signature Scheme v3)")
  string(FIND "${verified}" "Verified using ${scheme}: true" at)
  if(at LESS 0)
    fault("apksigner does not verify the APK under the ${scheme}")
  endif()
endforeach()

run("aapt dump badging" badging COMMAND ${AAPT} dump badging ${apk})
foreach(line "sdkVersion:'21'" "uses-permission: name='android.permission.INTERNET'"
             "native-code: 'arm64-v8a' 'armeabi-v7a' 'x86' 'x86_64'")
  string(FIND "${badging}" "\n${line}\n" at)
  if(at LESS 0)
    fault("aapt dump badging does not show ${line}:\n${badging}")
  endif()
endforeach()

run("opening the APK" _ COMMAND ${CMAKE_COMMAND} -E tar xf ${apk}
    WORKING_DIRECTORY ${WORK}/unpacked)
foreach(abi IN LISTS abis)
  file(SHA256 ${WORK}/aar/jni/${abi}/libzrntrip.so packed)
  set(shipped "")
  if(EXISTS ${WORK}/unpacked/lib/${abi}/libzrntrip.so)
    file(SHA256 ${WORK}/unpacked/lib/${abi}/libzrntrip.so shipped)
  endif()
  if(NOT shipped STREQUAL packed)
    fault("lib/${abi}/libzrntrip.so of the APK is not the AAR's jni/${abi}/libzrntrip.so")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "${apk}:${faults}")
endif()
file(SIZE ${apk} size)
message(STATUS "${apk} (${size} bytes): aligned to 16 KiB, signed (v1, v2, v3), minSdk 21, "
               "INTERNET, the four ABIs")
