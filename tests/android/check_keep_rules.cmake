# The AAR's keep rules as a shrinker applies them to an app's release build: ProGuard shrinks,
# optimizes and renames a small app that uses both NtripClient and Ntirp_JNI (ShrinkApp.java)
# with the AAR's classes under the AAR's rules and a plain app configuration, and one that
# uses NtripClient alone (ClientOnlyApp.java), of which Ntirp_JNI must go whole. It must say no
# note or warning (one about a rule names a member its class lacks, or a class not there);
# every class the library finds by name must keep its name and every member of the bridge's
# tables that the class declares must keep its name and descriptor; and public API the app
# does not use must be gone (rules that keep the whole API would keep it).
# Skipped, saying which is missing, without the Android legs' libraries or ProGuard.
# -DAAR=<zrntrip-x.y.z.aar> -DJNI_DIR=<jni/> -DWORK=<scratch folder> -DBUILDS=<build/android-*>
# -DJAVA=<java> -DJAVAC=<javac> -DJAVAP=<javap> -DPROGUARD=<proguard or NOTFOUND>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/android/jni_names.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/aar_ready.cmake)
zr_aar_ready(${BUILDS} ${AAR} ready)
if(NOT ready)
  return()
endif()
if(NOT PROGUARD)
  message("ProGuard not found: the keep rules are not applied here (Debian's proguard-cli; "
          ".ci/run installs it)")
  return()
endif()

# run(<what> <output-var> COMMAND ...): execute_process that fails the test with the output.
function(run what out)
  execute_process(${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/aar ${WORK}/app)
run("opening ${AAR}" _ COMMAND ${CMAKE_COMMAND} -E tar xf ${AAR} WORKING_DIRECTORY ${WORK}/aar)
run("making the Java 8 runtime library" _
    COMMAND ${JAVA} ${CMAKE_CURRENT_LIST_DIR}/proguard/Java8Runtime.java ${WORK}/runtime.jar)
# shrink(<app>): compiles proguard/<app>.java against the AAR's classes and shrinks it with
# them into <app>-shrunk.jar; <app>_said is what ProGuard said, <app>-removed.txt lists what
# it removed.
function(shrink app)
  file(MAKE_DIRECTORY ${WORK}/${app})
  run("compiling ${app}.java" _
      COMMAND ${JAVAC} --release 8 -Xlint:all -Werror -cp ${WORK}/aar/classes.jar
              -d ${WORK}/${app} ${CMAKE_CURRENT_LIST_DIR}/proguard/${app}.java)
  file(GLOB app_classes RELATIVE ${WORK}/${app} ${WORK}/${app}/*.class)
  run("packing the app's classes" _
      COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK}/${app}.jar --format=zip ${app_classes}
      WORKING_DIRECTORY ${WORK}/${app})
  file(WRITE ${WORK}/${app}.pro "# The app's own configuration: its entry point, the library's
# classes as the app's build takes them from the AAR, the runtime as a library.
-injars ${WORK}/${app}.jar
-injars ${WORK}/aar/classes.jar(!META-INF/**)
-outjars ${WORK}/${app}-shrunk.jar
-libraryjars ${WORK}/runtime.jar
-keep public class ${app} { public static void main(java.lang.String[]); }
-printusage ${WORK}/${app}-removed.txt
-printmapping ${WORK}/${app}-mapping.txt
-include ${WORK}/aar/proguard.txt
")
  run("ProGuard on ${app}" said COMMAND ${PROGUARD} @${WORK}/${app}.pro)
  set(${app}_said "${said}" PARENT_SCOPE)
endfunction()
shrink(ShrinkApp)
shrink(ClientOnlyApp)

set(faults "")
macro(fault text)
  string(APPEND faults "\n  ${text}")
endmacro()
foreach(app ShrinkApp ClientOnlyApp)
  string(REGEX MATCHALL "(Note|Warning)[^\n]*" complaints "${${app}_said}")
  foreach(line IN LISTS complaints)
    fault("ProGuard on ${app}: ${line}")
  endforeach()
endforeach()

# javap -p -s of a class, with ';', '[' and ']' kept as '%', '!' and '?'.
function(zr_javap class jar out)
  execute_process(COMMAND ${JAVAP} -p -s -cp ${jar} ${class} OUTPUT_VARIABLE text
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(text "")
  endif()
  string(REPLACE ";" "%" text "${text}")
  string(REPLACE "[" "!" text "${text}")
  string(REPLACE "]" "?" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# A class the library finds by name may go whole where the app never reaches it (the library
# then registers nothing for it); ShrinkApp reaches the two it uses. A class that stays keeps
# its name ("old -> new:" in the mapping).
zr_jni_names(${JNI_DIR} classes members)
file(READ ${WORK}/ShrinkApp-mapping.txt mapping)
set(used com.zorvane.map.ntrip.NtripNatives com.zorvane.map.ntrip.impl.Ntirp_JNI)
foreach(class IN LISTS classes)
  zr_javap(${class} ${WORK}/aar/classes.jar before)
  zr_javap(${class} ${WORK}/ShrinkApp-shrunk.jar after)
  if(NOT after)
    string(FIND "${mapping}" "${class} -> " at)
    if(at GREATER_EQUAL 0)
      fault("${class}, which the library finds by name, is renamed")
    elseif(class IN_LIST used)
      fault("${class}, which ShrinkApp uses and the library finds by name, is gone")
    endif()
    continue()
  endif()
  foreach(member IN LISTS members)
    string(REPLACE "|" ";" parts "${member}")
    list(GET parts 0 name)
    # javap: "  ... name(...);\n    descriptor: TYPE" (a field: "  ... name;\n ...").
    string(REGEX MATCHALL "[ .]${name}[(%][^\n]*\n +descriptor: [^\n]+" declared "${before}")
    foreach(declaration IN LISTS declared)
      string(REGEX MATCH "descriptor: ([^\n]+)$" _ "${declaration}")
      set(descriptor "${CMAKE_MATCH_1}")
      string(REGEX MATCHALL "[ .]${name}[(%][^\n]*\n +descriptor: [^\n]+" kept "${after}")
      set(found FALSE)
      foreach(one IN LISTS kept)
        string(REGEX MATCH "descriptor: ([^\n]+)$" _ "${one}")
        if(CMAKE_MATCH_1 STREQUAL descriptor)
          set(found TRUE)
        endif()
      endforeach()
      if(NOT found)
        fault("${class}.${name} ${descriptor}, which the library finds by name, is gone, "
              "renamed or changed")
      endif()
    endforeach()
  endforeach()
endforeach()

# Public API the app does not use, which the shrinker lists as removed ("Class:" and below it
# "    [lines:]declaration").
file(READ ${WORK}/ShrinkApp-removed.txt removed)
string(REPLACE ";" "%" removed "${removed}")
string(REPLACE "[" "!" removed "${removed}")
string(REPLACE "]" "?" removed "${removed}")
foreach(unused "com.zorvane.map.ntrip.impl.Ntirp_JNI|public static void addLogListener("
               "com.zorvane.map.ntrip.impl.Ntirp_JNI|public static void removeRtcmListener("
               "com.zorvane.map.ntrip.NtripClient|public void removeStateListener("
               "com.zorvane.map.ntrip.NtripClient$Builder|public com.zorvane.map.ntrip.NtripClient$Builder queueCapacity(")
  string(REPLACE "|" ";" parts "${unused}")
  list(GET parts 0 class)
  list(GET parts 1 declaration)
  set(listed FALSE)
  string(FIND "${removed}" "${class}:\n" at)
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${removed}" ${at} -1 rest)
    string(LENGTH "${class}:\n" skip)
    string(SUBSTRING "${rest}" ${skip} -1 rest)
    # The class's lines end where the next class begins (a line without indent).
    if(rest MATCHES "^(    [^\n]*\n)*")
      string(REGEX MATCHALL "    [^\n]*" lines "${CMAKE_MATCH_0}")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^    ([0-9]+:[0-9]+:)?" "" line "${line}")
        string(FIND "${line}" "${declaration}" at)
        if(at EQUAL 0)
          set(listed TRUE)
        endif()
      endforeach()
    endif()
  endif()
  if(NOT listed)
    fault("the app does not use ${class}: ${declaration}...), which the shrinker kept")
  endif()
endforeach()

# An app that uses NtripClient alone keeps nothing of Ntirp_JNI (the library then registers
# nothing for it), and NtripClient's natives all the same.
zr_javap(com.zorvane.map.ntrip.impl.Ntirp_JNI ${WORK}/ClientOnlyApp-shrunk.jar kept)
if(kept)
  fault("ClientOnlyApp does not use Ntirp_JNI, which the shrinker kept")
endif()
zr_javap(com.zorvane.map.ntrip.NtripNatives ${WORK}/ClientOnlyApp-shrunk.jar kept)
if(NOT kept)
  fault("ClientOnlyApp uses NtripClient, whose NtripNatives the shrinker removed or renamed")
endif()

if(faults)
  string(REPLACE "%" ";" faults "${faults}")
  string(REPLACE "!" "[" faults "${faults}")
  string(REPLACE "?" "]" faults "${faults}")
  message(FATAL_ERROR "ProGuard under ${WORK}/aar/proguard.txt:${faults}")
endif()
message(STATUS "ProGuard under the AAR's keep rules: no note, ${classes} and their members "
               "found by name kept, unused API removed")
