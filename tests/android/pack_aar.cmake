# Packs the AAR and what goes beside it in the local Maven repository (target zrntrip_aar of
# the build), for the tests that open them; skipped, saying which is missing, when the four
# Android legs' libraries are not there.
# -DBUILDS=<folder of build/android-*> -DBUILD_DIR=<build> -DAAR=<zrntrip-x.y.z.aar>
cmake_minimum_required(VERSION 3.25)
foreach(leg android-x86 android-armv7 android-arm64 android-x86_64)
  if(NOT EXISTS ${BUILDS}/${leg}/libzrntrip.so)
    message("AAR not packed: no ${BUILDS}/${leg}/libzrntrip.so (scripts/test.sh builds the "
            "Android legs first where ../shared/android is there)")
    return()
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target zrntrip_aar
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${AAR})
  message(FATAL_ERROR "zrntrip_aar did not pack ${AAR}")
endif()
