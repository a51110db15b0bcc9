# What the library's Java bridge finds by name in the Java code, read from the bridge's own
# sources (jni/): the classes it looks up (text "com/zorvane/..."), and every member named in
# its tables and lookups, that is a name text followed by a JNI type text: the natives it
# registers ({"name", "(...)..."}), the methods it calls back (GetStaticMethodID(cls, "name",
# "(...)...") or a record of the same two texts) and the fields it reads.
# zr_jni_names(<jni-dir> <classes-out> <members-out>): classes as "com.zorvane.x.Y"
# (sorted), members as "name|type" (sorted, type as written in the source with '%' for ';'
# and '!' for '[', or "..." where the type text is not one literal, or adjacent ones).
function(zr_jni_names jni_dir classes_out members_out)
  file(GLOB sources ${jni_dir}/*.cpp ${jni_dir}/*.h)
  set(classes "")
  set(members "")
  foreach(source IN LISTS sources)
    file(READ ${source} text)
    # Adjacent literals are one text, as the compiler joins them ("(Ljava/..." "...)V").
    string(REGEX REPLACE "\"[ \t\r\n]+\"" "" text "${text}")
    # A type's ';' (after a class name) would split the lists, its '[' (an array) would keep
    # them from splitting: they are kept as '%' and '!'.
    string(REPLACE ";" "%" text "${text}")
    string(REPLACE "[" "!" text "${text}")
    string(REGEX MATCHALL "\"com/zorvane/[A-Za-z0-9_/$]+\"" found "${text}")
    foreach(name IN LISTS found)
      string(REPLACE "\"" "" name "${name}")
      string(REPLACE "/" "." name "${name}")
      list(APPEND classes ${name})
    endforeach()
    set(type_text "\"(([(!]|L[A-Za-z])[^\"]*|[BCDFIJSZ])\"")
    string(REGEX MATCHALL
           "\"[A-Za-z_$][A-Za-z0-9_$]*\"[) \t\r\n]*,[ \t\r\n]*(jni_text\\()?${type_text}"
           found "${text}")
    foreach(pair IN LISTS found)
      string(REGEX MATCH "^\"([^\"]+)\"" _ "${pair}")
      set(name ${CMAKE_MATCH_1})
      string(REGEX MATCH ",[ \t\r\n]*(jni_text\\()?\"([^\"]*)\"" _ "${pair}")
      set(type ${CMAKE_MATCH_2})
      # A type text continued by another piece ends neither in ")X" nor in a full type.
      if(type MATCHES "^\\(" AND NOT type MATCHES "\\)(!*([BCDFIJSZV]|L[^%]+%))$")
        set(type "...")
      endif()
      list(APPEND members "${name}|${type}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES classes)
  list(SORT classes)
  list(REMOVE_DUPLICATES members)
  list(SORT members)
  set(${classes_out} ${classes} PARENT_SCOPE)
  set(${members_out} ${members} PARENT_SCOPE)
endfunction()
