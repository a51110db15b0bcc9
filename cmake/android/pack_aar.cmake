# Packs zrntrip-<version>.aar, the Android library package, into a local Maven repository
# (<out>/com/zorvane/map/zrntrip/<version>/), where Gradle finds it as
# com.zorvane.map:zrntrip:<version>. The AAR holds the manifest (the Java package,
# minSdkVersion, the INTERNET permission the client needs), classes.jar (the project's jar as
# it is built), the four ABIs' libzrntrip.so stripped of their debug information (each keeps
# its build ID), an empty R.txt and the consumer keep rules R8 applies to the app: the
# natives, and each class and member the library finds by name, under the class that declares
# it (read from the bridge's sources and the jar's classes, so that a new native or callback is
# kept by construction). Beside it: the .pom, the sources and javadoc jars, the unstripped
# libraries as native debug symbols (a zip laid out by ABI), and the repository's
# maven-metadata.xml.
# -DJAR=<zrntrip.jar> -DJAVA_DIR=<java/> -DANDROID_BUILDS=<folder of build/android-*>
# -DJNI_DIR=<jni/> -DVERSION=<x.y.z> -DMIN_SDK=<level> -DOUT=<maven repository>
# -DSTAGE=<scratch folder> -DSTRIP=<llvm-strip> -DJAVAP=<javap> -DJAVADOC=<javadoc>
# -DREADELF=<readelf>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/jni_names.cmake)

set(package com.zorvane.map.ntrip)
# ABI folder of the package, and the build that makes its library.
set(abis x86 armeabi-v7a arm64-v8a x86_64)
set(build_x86 android-x86)
set(build_armeabi-v7a android-armv7)
set(build_arm64-v8a android-arm64)
set(build_x86_64 android-x86_64)

# run(<what> COMMAND ...): execute_process that fails the packing with the command's output.
function(run what)
  execute_process(${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/aar ${STAGE}/symbols)
# The AAR's libraries are stripped (an app's build strips only where an NDK is installed);
# the unstripped ones, whose build IDs the stripped ones share, go to the symbols zip.
foreach(abi IN LISTS abis)
  set(lib ${ANDROID_BUILDS}/${build_${abi}}/libzrntrip.so)
  if(NOT EXISTS ${lib})
    message(FATAL_ERROR "no ${lib}: build the four Android legs first "
                        "(cmake --preset ${build_${abi}} && cmake --build --preset ${build_${abi}})")
  endif()
  execute_process(COMMAND ${READELF} -n ${lib} OUTPUT_VARIABLE notes)
  if(NOT notes MATCHES "Build ID: [0-9a-f]+")
    message(FATAL_ERROR "${lib} has no build ID: a crash in it could not be matched to its symbols")
  endif()
  file(COPY ${lib} DESTINATION ${STAGE}/symbols/${abi})
  file(MAKE_DIRECTORY ${STAGE}/aar/jni/${abi})
  run("stripping ${lib}" COMMAND ${STRIP} --strip-unneeded -o ${STAGE}/aar/jni/${abi}/libzrntrip.so
                                 ${lib})
endforeach()
file(COPY_FILE ${JAR} ${STAGE}/aar/classes.jar)
file(WRITE ${STAGE}/aar/R.txt "")
file(WRITE ${STAGE}/aar/AndroidManifest.xml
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

# The keep rules. The classes the bridge finds by name keep their names (where the app's use
# keeps them at all: a class the app never touches may go, and the library then registers
# nothing for it), and each member of the bridge's tables is kept under the class that
# declares it, with the descriptor the class gives it: the natives the library registers (a
# registration fails whole when one of them is missing), the methods it calls back and the
# fields it reads. Nothing else of the package is kept, so R8 shrinks and renames the rest.
zr_jni_names(${JNI_DIR} classes members)
set(rules "# Consumer keep rules of libzrntrip, applied by R8 to the app's release build.
# Natives are bound by name.
-keepclasseswithmembernames,includedescriptorclasses class ${package}.** { native <methods>; }
# The classes the library finds by name, each with the members it registers, calls or reads
# by name (made from the tables of the library's Java bridge).
")
foreach(class IN LISTS classes)
  execute_process(COMMAND ${JAVAP} -p -s -cp ${JAR} ${class} OUTPUT_VARIABLE declared
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the library finds ${class} by name, which ${JAR} lacks")
  endif()
  string(REPLACE ";" "%" declared "${declared}")
  string(REPLACE "[" "!" declared "${declared}")
  set(block "")
  foreach(member IN LISTS members)
    string(REPLACE "|" ";" parts "${member}")
    list(GET parts 0 name)
    list(GET parts 1 type)
    # javap: "  ... name(...);\n    descriptor: TYPE" (a field: "  ... name;\n ...").
    string(REGEX MATCHALL "[ .]${name}[(%][^\n]*\n +descriptor: [^\n]+" found "${declared}")
    foreach(declaration IN LISTS found)
      string(REGEX MATCH "descriptor: ([^\n]+)$" _ "${declaration}")
      if(type STREQUAL "..." OR type STREQUAL CMAKE_MATCH_1)
        zr_keep_member("${name}|${CMAKE_MATCH_1}" rule)
        string(APPEND block "    ${rule}\n")
      endif()
    endforeach()
  endforeach()
  string(APPEND rules "-keepnames class ${class}\n")
  if(block)
    string(APPEND rules "-keepclassmembers class ${class} {\n${block}}\n")
  endif()
endforeach()
string(REPLACE "%" ";" rules "${rules}")
file(WRITE ${STAGE}/aar/proguard.txt "${rules}")

set(dir ${OUT}/com/zorvane/map/zrntrip/${VERSION})
set(base ${dir}/zrntrip-${VERSION})
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
# zip(<archive> <folder> <entries>...): the entries of the folder as a zip archive.
function(zip archive folder)
  run("packing ${archive}" COMMAND ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip ${ARGN}
      WORKING_DIRECTORY ${folder})
endfunction()
zip(${base}.aar ${STAGE}/aar AndroidManifest.xml classes.jar R.txt proguard.txt jni)
zip(${base}-native-debug-symbols.zip ${STAGE}/symbols ${abis})
zip(${base}-sources.jar ${JAVA_DIR} com)
# The API's documentation, as an IDE shows it: the public classes of the package, checked as
# javadoc checks them (a broken reference or bad HTML fails the packing, a member without a
# comment does not).
file(GLOB_RECURSE java_sources ${JAVA_DIR}/*.java)
run("javadoc" COMMAND ${JAVADOC} -quiet --release 8 -Xdoclint:all,-missing -notimestamp
              -windowtitle "libzrntrip ${VERSION}" -d ${STAGE}/javadoc ${java_sources})
file(GLOB javadoc_entries RELATIVE ${STAGE}/javadoc ${STAGE}/javadoc/*)
zip(${base}-javadoc.jar ${STAGE}/javadoc ${javadoc_entries})

file(WRITE ${base}.pom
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
  <description>Native NTRIP client for Android apps: it logs in to a correction service's caster, reports the device's position and hands the decrypted RTCM corrections to the app, through NtripClient or the Ntirp_JNI natives</description>
  <licenses>
    <license>
      <name>Apache-2.0</name>
      <url>https://www.apache.org/licenses/LICENSE-2.0.txt</url>
      <distribution>repo</distribution>
    </license>
  </licenses>
</project>
")
# The repository's index of the artifact's versions, as a Maven deploy writes it (this
# repository holds the one version built here).
string(TIMESTAMP updated "%Y%m%d%H%M%S" UTC)
file(WRITE ${OUT}/com/zorvane/map/zrntrip/maven-metadata.xml
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<metadata>
  <groupId>com.zorvane.map</groupId>
  <artifactId>zrntrip</artifactId>
  <versioning>
    <latest>${VERSION}</latest>
    <release>${VERSION}</release>
    <versions>
      <version>${VERSION}</version>
    </versions>
    <lastUpdated>${updated}</lastUpdated>
  </versioning>
</metadata>
")
message(STATUS "packed ${base}.aar")
