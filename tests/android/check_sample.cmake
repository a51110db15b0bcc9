# The sample app of examples/android as an app's build takes it, without Gradle or an SDK:
# its Java sources compile (javac for Java 8, every lint warning an error) against the
# library's jar and stubs of the android.* classes it uses (stubs/, their signatures as the
# SDK's), so that it never drifts from the API; each class its manifest names is compiled and
# is the Activity or Service the manifest says; the manifest asks for what a foreground
# service of type location needs; and its Gradle script depends on this version of the
# library from the local Maven repository the build fills.
# -DSAMPLE=<examples/android> -DSOURCES=<a|b|...> (the sample's sources, from its folder)
# -DSTUBS=<a|b|...> (the stubs' sources) -DJAR=<zrntrip.jar> -DWORK=<scratch folder>
# -DVERSION=<x.y.z> -DJAVAC=<javac> -DJAVAP=<javap>
cmake_minimum_required(VERSION 3.25)

set(faults "")
macro(fault text)
  string(APPEND faults "\n  ${text}")
endmacro()
# run(<what> <output-var> COMMAND ...): execute_process that fails the test with the output.
function(run what out)
  execute_process(${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" stubs "${STUBS}")
# Every Java source of the sample is compiled here: one the list lacks is a fault.
file(GLOB_RECURSE found RELATIVE ${SAMPLE} ${SAMPLE}/*.java)
foreach(source IN LISTS found)
  if(NOT source IN_LIST sources)
    fault("${SAMPLE}/${source} is not among the sources tests/android/CMakeLists.txt compiles")
  endif()
endforeach()
list(TRANSFORM sources PREPEND ${SAMPLE}/)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/stubs ${WORK}/app)
run("compiling the android.* stubs" _
    COMMAND ${JAVAC} --release 8 -Xlint:all -Werror -d ${WORK}/stubs ${stubs})
execute_process(
  COMMAND ${JAVAC} --release 8 -Xlint:all -Werror -cp ${WORK}/stubs:${JAR} -d ${WORK}/app
          ${sources}
  RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT rc EQUAL 0)
  fault("the sample does not compile against ${JAR}:\n${said}")
endif()

set(manifest_file ${SAMPLE}/app/src/main/AndroidManifest.xml)
file(READ ${manifest_file} manifest)
foreach(part "android.permission.ACCESS_FINE_LOCATION" "android.permission.FOREGROUND_SERVICE\""
             "android.permission.FOREGROUND_SERVICE_LOCATION"
             "android.permission.POST_NOTIFICATIONS" "android:foregroundServiceType=\"location\"")
  string(FIND "${manifest}" "${part}" at)
  if(at LESS 0)
    fault("${manifest_file} lacks ${part}")
  endif()
endforeach()
file(READ ${SAMPLE}/app/build.gradle.kts gradle)
if(NOT gradle MATCHES "namespace = \"([a-z.]+)\"")
  fault("${SAMPLE}/app/build.gradle.kts has no namespace")
endif()
set(namespace ${CMAKE_MATCH_1})
foreach(kind activity service)
  set(base_activity android.app.Activity)
  set(base_service android.app.Service)
  string(REGEX MATCHALL "<${kind}[ \t\n]+android:name=\"\\.[A-Za-z]+\"" named "${manifest}")
  if(NOT named)
    fault("${manifest_file} names no ${kind}")
  endif()
  foreach(entry IN LISTS named)
    string(REGEX MATCH "\\.([A-Za-z]+)\"$" _ "${entry}")
    set(class ${namespace}.${CMAKE_MATCH_1})
    execute_process(COMMAND ${JAVAP} -cp ${WORK}/app ${class} OUTPUT_VARIABLE declared
                    ERROR_QUIET)
    if(NOT declared MATCHES "class ${class} extends ${base_${kind}}[ {]")
      fault("the manifest's ${kind} ${class} is not compiled as a ${base_${kind}}")
    endif()
  endforeach()
endforeach()

set(dependency "implementation(\"com.zorvane.map:zrntrip:${VERSION}\")")
string(FIND "${gradle}" "${dependency}" at)
if(at LESS 0)
  fault("${SAMPLE}/app/build.gradle.kts does not depend on ${dependency}")
endif()
file(READ ${SAMPLE}/settings.gradle.kts settings)
string(FIND "${settings}" "maven { url = uri(\"../../build/default/maven\") }" at)
if(at LESS 0)
  fault("${SAMPLE}/settings.gradle.kts does not take the local repository build/default/maven")
endif()

if(faults)
  message(FATAL_ERROR "${SAMPLE}:${faults}")
endif()
message(STATUS "${SAMPLE}: compiles against ${JAR}; manifest and Gradle scripts as they should be")
