# zr_aar_ready(<folder of build/android-*> <zrntrip-x.y.z.aar> <result>): whether the AAR
# the package test (android.aar_packs) made from the four Android legs' libraries is there;
# where it is not, says why in the words the tests' skip expression takes ("AAR not packed: ").
function(zr_aar_ready builds aar out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(leg android-x86 android-armv7 android-arm64 android-x86_64)
    if(NOT EXISTS ${builds}/${leg}/libzrntrip.so)
      message("AAR not packed: no ${builds}/${leg}/libzrntrip.so (scripts/test.sh builds the "
              "Android legs first where ../shared/android is there)")
      return()
    endif()
  endforeach()
  if(NOT EXISTS ${aar})
    message(FATAL_ERROR "no ${aar}: android.aar_packs did not pack it")
  endif()
  set(${out} TRUE PARENT_SCOPE)
endfunction()
