# Installs the build into a fresh prefix, checks what lands there, builds the examples
# against the installed package (CMake package and pkg-config) and runs them and the tools.
#   -DBUILD_DIR -DSOURCE_DIR -DWORK -DGENERATOR -DC_COMPILER -DCXX_COMPILER -DC_FLAGS
#   -DCXX_FLAGS -DLINKER_FLAGS [-DJAR=<the jar the build made>]
#   -DVERSION=<major.minor.patch> -DVERSION_TEXT=<the library's version text>
#   [-DEMULATOR=<what runs the target's programs in a cross-built leg>]
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${code}): ${line}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

string(REGEX REPLACE "\\..*" "" soversion "${VERSION}")
string(REPLACE "." "\\." version_pattern "${VERSION_TEXT}")
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The library with its version and SONAME, the headers, the package files, the tools.
foreach(path
    include/zrntrip/zr_ntrip.h include/zrntrip/zr_export.h include/zrntrip/zr_platform.h
    include/zrntrip/zr_cipher.h include/zrntrip/zr_socket.h include/zrntrip/zr_gnss_ntrip.h
    lib/libzrntrip.so lib/libzrntrip.so.${soversion} lib/libzrntrip.so.${VERSION}
    lib/cmake/zrntrip/zrntripConfig.cmake lib/cmake/zrntrip/zrntripConfigVersion.cmake
    lib/cmake/zrntrip/zrntripTargets.cmake lib/pkgconfig/zrntrip.pc
    bin/zrntrip-client bin/zrntrip-caster share/doc/zrntrip/LICENSE)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "cmake --install put no ${path} in place")
  endif()
endforeach()
# The licence, by its SPDX identifier in both package files.
file(READ ${prefix}/lib/pkgconfig/zrntrip.pc pc_text)
file(READ ${prefix}/lib/cmake/zrntrip/zrntripConfig.cmake config_text)
file(READ ${prefix}/share/doc/zrntrip/LICENSE license_text)
if(NOT pc_text MATCHES "\nLicense: Apache-2\\.0\n" OR
   NOT config_text MATCHES "set\\(zrntrip_SPDX_LICENSE \"Apache-2\\.0\"\\)" OR
   NOT license_text MATCHES "Apache License\n +Version 2\\.0, January 2004")
  message(FATAL_ERROR "the package files do not name the licence Apache-2.0")
endif()
# The bridge's jar, when the build made one.
if(JAR AND NOT EXISTS ${prefix}/share/java/zrntrip.jar)
  message(FATAL_ERROR "cmake --install put no share/java/zrntrip.jar in place")
endif()
run(readelf -d ${prefix}/lib/libzrntrip.so.${VERSION})
if(NOT run_output MATCHES "SONAME\\)[^\n]*\\[libzrntrip\\.so\\.${soversion}\\]")
  message(FATAL_ERROR "installed library without the SONAME libzrntrip.so.${soversion}:\n${run_output}")
endif()
# Nothing of the build tree or the tests is installed.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(path ${installed})
  if(path MATCHES "gtest|gmock|test")
    message(FATAL_ERROR "a test file was installed: ${path}")
  endif()
endforeach()

# The installed tools find the installed library.
run(${EMULATOR} ${prefix}/bin/zrntrip-client --version)
if(NOT run_output MATCHES "${version_pattern}")
  message(FATAL_ERROR "zrntrip-client --version: ${run_output}")
endif()
run(${EMULATOR} ${prefix}/bin/zrntrip-caster --help)

# The examples through find_package(zrntrip).
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK}/examples -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_FIND_PACKAGE_NO_SYSTEM_PACKAGE_REGISTRY=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/examples)
foreach(example ntrip_example_c ntrip_example_cpp)
  run(${EMULATOR} ${WORK}/examples/${example} --version)
  if(NOT run_output MATCHES "^${version_pattern}\n$")
    message(FATAL_ERROR "${example} --version printed: ${run_output}")
  endif()
endforeach()

# The examples run against the installed caster, as the README says.
string(REPLACE ";" " " emulator_words "${EMULATOR}")
run(${CMAKE_COMMAND} -E env "EMULATOR=${emulator_words}"
    bash ${CMAKE_CURRENT_LIST_DIR}/run_examples.sh ${WORK}/runs ${prefix}/bin/zrntrip-caster
    ${WORK}/examples/ntrip_example_c ${WORK}/examples/ntrip_example_cpp)
message(STATUS "${run_output}")

# The C example through pkg-config, as a plain compiler command line.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is missing (Debian pkg-config)")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs zrntrip)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
# The run-time path as the README gives it: the package's own libdir.
run(${PKG_CONFIG} --variable=libdir zrntrip)
string(STRIP "${run_output}" pc_libdir)
run(${C_COMPILER} ${c_flags} -std=c11 ${SOURCE_DIR}/examples/c/ntrip_example.c ${pc_flags}
    -Wl,-rpath,${pc_libdir} -o ${WORK}/ntrip_example_c_pkgconfig)
run(${EMULATOR} ${WORK}/ntrip_example_c_pkgconfig --version)
message(STATUS "installed package and examples: fine")
