# What the local Maven repository holds beside the AAR, for Gradle and an IDE: the .pom
# (coordinates, description, the licence), the sources jar (every Java source of the jar, by
# its package path), the javadoc jar (the pages of the public classes, none of the package's
# internal ones) and the artifact's maven-metadata.xml naming this version.
# Skipped, saying which is missing, where the four Android legs' libraries are not there.
# -DAAR=<zrntrip-x.y.z.aar> -DJAVA_DIR=<java/> -DWORK=<scratch folder> -DVERSION=<x.y.z>
# -DBUILDS=<folder of build/android-*>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/aar_ready.cmake)
zr_aar_ready(${BUILDS} ${AAR} ready)
if(NOT ready)
  return()
endif()

set(faults "")
macro(fault text)
  string(APPEND faults "\n  ${text}")
endmacro()
# has(<file> <text> <part>...): each part is in the text of the file.
function(has file text)
  foreach(part IN LISTS ARGN)
    string(FIND "${text}" "${part}" at)
    if(at LESS 0)
      set(faults "${faults}\n  ${file} lacks ${part}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

get_filename_component(dir ${AAR} DIRECTORY)
set(base ${dir}/zrntrip-${VERSION})
foreach(file ${base}.pom ${base}-sources.jar ${base}-javadoc.jar ${dir}/../maven-metadata.xml)
  if(NOT EXISTS ${file})
    fault("no ${file}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${dir}:${faults}")
endif()

file(READ ${base}.pom pom)
has(${base}.pom "${pom}" "<groupId>com.zorvane.map</groupId>" "<artifactId>zrntrip</artifactId>"
    "<version>${VERSION}</version>" "<packaging>aar</packaging>"
    "<licenses>\n    <license>\n      <name>Apache-2.0</name>"
    "<url>https://www.apache.org/licenses/LICENSE-2.0.txt</url>")
if(NOT pom MATCHES "<description>[^<]+</description>")
  fault("${base}.pom has no description")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/sources ${WORK}/javadoc)
foreach(jar sources javadoc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${base}-${jar}.jar
                  WORKING_DIRECTORY ${WORK}/${jar} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fault("${base}-${jar}.jar does not open as a zip archive")
  endif()
endforeach()
file(GLOB_RECURSE expected RELATIVE ${JAVA_DIR} ${JAVA_DIR}/*.java)
file(GLOB_RECURSE entries RELATIVE ${WORK}/sources ${WORK}/sources/*)
list(SORT expected)
list(SORT entries)
if(NOT entries STREQUAL expected)
  fault("the sources jar holds ${entries}, expected ${expected}")
endif()
foreach(page index.html com/zorvane/map/ntrip/NtripClient.html
             com/zorvane/map/ntrip/NtripClient.Builder.html
             com/zorvane/map/ntrip/impl/Ntirp_JNI.html)
  if(NOT EXISTS ${WORK}/javadoc/${page})
    fault("the javadoc jar has no ${page}")
  endif()
endforeach()
if(EXISTS ${WORK}/javadoc/com/zorvane/map/ntrip/NtripNatives.html)
  fault("the javadoc jar documents NtripNatives, which is internal to the package")
endif()

file(READ ${dir}/../maven-metadata.xml metadata)
has(maven-metadata.xml "${metadata}" "<groupId>com.zorvane.map</groupId>"
    "<artifactId>zrntrip</artifactId>" "<release>${VERSION}</release>"
    "<version>${VERSION}</version>")
string(REGEX MATCH "<lastUpdated>([0-9]*)</lastUpdated>" _ "${metadata}")
string(LENGTH "${CMAKE_MATCH_1}" digits)
if(NOT digits EQUAL 14)
  fault("maven-metadata.xml has no lastUpdated time (yyyyMMddHHmmss)")
endif()

if(faults)
  message(FATAL_ERROR "${dir}:${faults}")
endif()
message(STATUS "${dir}: .pom, sources, javadoc and maven-metadata.xml as they should be")
