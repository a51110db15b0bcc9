# The exported names have one list: the linker's version script libzrntrip.map. This file
# reads it for the checks. zr_read_export_list(<map> <public-out> <jni-out>) sets
# <public-out> to the names of the global section that are declared in include/ and
# <jni-out> to those of the section of the Java bridge, which starts at a comment line
# naming the folder "jni/" (the bridge's entry points are declared there, not in include/).
function(zr_read_export_list map public_out jni_out)
  file(STRINGS ${map} lines)
  set(section "")
  set(public "")
  set(jni "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*global:")
      set(section public)
    elseif(line MATCHES "^[ \t]*local:")
      set(section "")
    elseif(section AND line MATCHES "^[ \t]*/\\*.*jni/")
      set(section jni)
    elseif(section AND line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*;")
      list(APPEND ${section} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${public_out} ${public} PARENT_SCOPE)
  set(${jni_out} ${jni} PARENT_SCOPE)
endfunction()
