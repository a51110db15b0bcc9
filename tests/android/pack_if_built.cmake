# Packs the AAR (target zrntrip_aar) when the four Android legs' libraries are there; exits
# with 77 (the test is skipped) and says what is missing when they are not.
# -DBUILDS=<folder of build/android-*> -DBUILD_DIR=<this build>
cmake_minimum_required(VERSION 3.25)
foreach(leg android-x86 android-armv7 android-arm64 android-x86_64)
  if(NOT EXISTS ${BUILDS}/${leg}/libzrntrip.so)
    message("skipped: no ${BUILDS}/${leg}/libzrntrip.so (the Android legs are built by "
            "scripts/test.sh where ../shared/android is there)")
    cmake_language(EXIT 77)
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target zrntrip_aar
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zrntrip_aar failed")
endif()
