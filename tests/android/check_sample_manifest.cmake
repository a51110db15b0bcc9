# The sample app's manifest as Android's tools read it: packed with aapt against Android's
# framework resources (every attribute and value must be the platform's), with the package
# the app's build gives it from the namespace, and read back with aapt dump badging: the
# permissions a foreground service of type location needs, and the launcher activity.
# Skipped, saying which is missing, without aapt or the framework resources.
# -DSAMPLE=<examples/android> -DWORK=<scratch folder>
# -DAAPT=<aapt> -DFRAMEWORK_RES=<framework-res.apk> (a missing one: ...-NOTFOUND)
cmake_minimum_required(VERSION 3.25)
if(NOT AAPT OR NOT FRAMEWORK_RES OR NOT EXISTS "${FRAMEWORK_RES}")
  message("manifest not packed: no aapt or framework-res.apk (Debian's aapt and "
          "android-framework-res; .ci/run installs them)")
  return()
endif()
file(READ ${SAMPLE}/app/build.gradle.kts gradle)
string(REGEX MATCH "namespace = \"([a-z.]+)\"" _ "${gradle}")
set(namespace ${CMAKE_MATCH_1})
file(READ ${SAMPLE}/app/src/main/AndroidManifest.xml manifest)
string(REPLACE "<manifest " "<manifest package=\"${namespace}\" " manifest "${manifest}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/manifest)
file(WRITE ${WORK}/manifest/AndroidManifest.xml "${manifest}")
execute_process(COMMAND ${AAPT} package -f -M ${WORK}/manifest/AndroidManifest.xml
                        -I ${FRAMEWORK_RES} -F ${WORK}/sample.apk
                RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "aapt refuses the sample's manifest:\n${said}")
endif()
execute_process(COMMAND ${AAPT} dump badging ${WORK}/sample.apk OUTPUT_VARIABLE badging
                RESULT_VARIABLE rc ERROR_VARIABLE badging)
set(faults "")
foreach(line "package: name='${namespace}'"
             "uses-permission: name='android.permission.ACCESS_FINE_LOCATION'"
             "uses-permission: name='android.permission.FOREGROUND_SERVICE'"
             "uses-permission: name='android.permission.FOREGROUND_SERVICE_LOCATION'"
             "uses-permission: name='android.permission.POST_NOTIFICATIONS'"
             "launchable-activity: name='${namespace}.MainActivity'")
  string(FIND "${badging}" "${line}" at)
  if(at LESS 0)
    string(APPEND faults "\n  aapt dump badging does not show ${line}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${SAMPLE}/app/src/main/AndroidManifest.xml:${faults}\n${badging}")
endif()
message(STATUS "${SAMPLE}: the manifest packs with aapt and asks for what the service needs")
