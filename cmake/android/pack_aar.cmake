# Packs zrntrip-<version>.aar, the Android library package, and its .pom into a local Maven
# repository (<out>/com/zorvane/map/zrntrip/<version>/), where Gradle finds it as
# com.zorvane.map:zrntrip:<version>: the manifest (the Java package, minSdkVersion, the
# INTERNET permission the client needs), classes.jar (the project's jar as it is built), the
# four ABIs' libzrntrip.so, an empty R.txt and the consumer keep rules R8 applies to the app
# (the package's public API, and every class and member the library finds by name, read from
# the bridge's sources so that a new native or callback is kept by construction).
# -DJAR=<zrntrip.jar> -DANDROID_BUILDS=<folder of build/android-*> -DJNI_DIR=<jni/>
# -DVERSION=<x.y.z> -DMIN_SDK=<level> -DOUT=<maven repository> -DSTAGE=<scratch folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/jni_names.cmake)

set(package com.zorvane.map.ntrip)
# ABI folder of the package, and the build that makes its library.
set(abis x86 armeabi-v7a arm64-v8a x86_64)
set(build_x86 android-x86)
set(build_armeabi-v7a android-armv7)
set(build_arm64-v8a android-arm64)
set(build_x86_64 android-x86_64)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
foreach(abi IN LISTS abis)
  set(lib ${ANDROID_BUILDS}/${build_${abi}}/libzrntrip.so)
  if(NOT EXISTS ${lib})
    message(FATAL_ERROR "no ${lib}: build the four Android legs first "
                        "(cmake --preset ${build_${abi}} && cmake --build --preset ${build_${abi}})")
  endif()
  file(COPY ${lib} DESTINATION ${STAGE}/jni/${abi})
endforeach()
file(COPY_FILE ${JAR} ${STAGE}/classes.jar)
file(WRITE ${STAGE}/R.txt "")
file(WRITE ${STAGE}/AndroidManifest.xml
"<?xml version=\"1.0\" encoding=\"utf-8\"?>
<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\"
    package=\"${package}\">
    <uses-sdk android:minSdkVersion=\"${MIN_SDK}\" />
    <!-- The client connects to the caster over TCP. -->
    <uses-permission android:name=\"android.permission.INTERNET\" />
</manifest>
")

# JNI type text to the Java type of a keep rule.
function(zr_java_type text out)
  set(dims "")
  while(text MATCHES "^!(.*)$")
    set(text ${CMAKE_MATCH_1})
    string(APPEND dims "[]")
  endwhile()
  set(B byte)
  set(C char)
  set(D double)
  set(F float)
  set(I int)
  set(J long)
  set(S short)
  set(Z boolean)
  set(V void)
  if(text MATCHES "^L(.+)%$")
    string(REPLACE "/" "." type "${CMAKE_MATCH_1}")
  else()
    set(type ${${text}})
  endif()
  set(${out} "${type}${dims}" PARENT_SCOPE)
endfunction()

# The member of a keep rule for name|type: "*** name(...);" where the type text is split in
# the source, the exact method or field otherwise.
function(zr_keep_member member out)
  string(REPLACE "|" ";" parts "${member}")
  list(GET parts 0 name)
  list(GET parts 1 type)
  if(type STREQUAL "...")
    set(${out} "*** ${name}(...);" PARENT_SCOPE)
    return()
  endif()
  if(NOT type MATCHES "^\\(")
    zr_java_type("${type}" field)
    set(${out} "${field} ${name};" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^\\((.*)\\)(.+)$" _ "${type}")
  set(args_text "${CMAKE_MATCH_1}")
  zr_java_type("${CMAKE_MATCH_2}" result)
  set(args "")
  while(args_text MATCHES "^(!*([BCDFIJSZ]|L[^%]+%))(.*)$")
    set(one "${CMAKE_MATCH_1}")
    set(args_text "${CMAKE_MATCH_3}")
    zr_java_type("${one}" arg)
    list(APPEND args "${arg}")
  endwhile()
  string(JOIN ", " args ${args})
  set(${out} "${result} ${name}(${args});" PARENT_SCOPE)
endfunction()

zr_jni_names(${JNI_DIR} classes members)
set(rules "# Consumer keep rules of libzrntrip, applied by R8 to the app's release build.
# The package's public API, the listener interfaces among it.
-keep public class ${package}.** { public protected *; }
# Natives are bound by name.
-keepclasseswithmembernames,includedescriptorclasses class ${package}.** { native <methods>; }
# The classes the library finds by name, with each member it registers, calls or reads by
# name (made from the tables of the library's Java bridge).
")
foreach(class IN LISTS classes)
  string(APPEND rules "-keep class ${class} {\n")
  foreach(member IN LISTS members)
    zr_keep_member("${member}" rule)
    string(APPEND rules "    ${rule}\n")
  endforeach()
  string(APPEND rules "}\n")
endforeach()
file(WRITE ${STAGE}/proguard.txt "${rules}")

set(dir ${OUT}/com/zorvane/map/zrntrip/${VERSION})
file(MAKE_DIRECTORY ${dir})
set(aar ${dir}/zrntrip-${VERSION}.aar)
file(REMOVE ${aar})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${aar} --format=zip
          AndroidManifest.xml classes.jar R.txt proguard.txt jni
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing ${aar} failed")
endif()
file(WRITE ${dir}/zrntrip-${VERSION}.pom
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<project xmlns=\"http://maven.apache.org/POM/4.0.0\"
         xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"
         xsi:schemaLocation=\"http://maven.apache.org/POM/4.0.0 https://maven.apache.org/xsd/maven-4.0.0.xsd\">
  <modelVersion>4.0.0</modelVersion>
  <groupId>com.zorvane.map</groupId>
  <artifactId>zrntrip</artifactId>
  <version>${VERSION}</version>
  <packaging>aar</packaging>
  <name>libzrntrip</name>
  <description>Native NTRIP client for Android apps, with its Java bridge</description>
</project>
")
message(STATUS "packed ${aar}")
