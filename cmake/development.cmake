# A development build: the launcher and the update helper trust keys and a
# program-file signer made for this build folder, and talk to the local
# development service on loopback (dev/service). Nothing of it is committed:
# the keys and certificates are made with the openssl tool on the first
# configure and stay in the build folder.
#
#   cmake -S . -B build-dev -DTARNWICK_DEVELOPMENT=ON -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF
#
# It sets the deployment values of cmake/deployment.cmake (environment dev,
# channel internal, untrusted root accepted, the build's key tables and
# signer pin, origins on https://*.localhost:<port>), so it is included
# before that file.

option(TARNWICK_DEVELOPMENT "Development build against the local development service" OFF)

# tarnwick_development_build(<name> <folder> <target> [EXCLUDE_FROM_ALL]
#                            [-D<variable>=<value>...]):
# a development build of these sources in <folder>, made inside this build
# with its compilers, build type and sanitizers; each build of <name> builds
# its <target>. The development build's next-version programs and the
# end-to-end suite's development build are made this way.
function(tarnwick_development_build name folder target)
  cmake_parse_arguments(D "EXCLUDE_FROM_ALL" "" "" ${ARGN})
  include(ExternalProject)
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_command $(MAKE) ${target})
  else()
    set(build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${target})
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${folder}
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DTARNWICK_SANITIZE=${TARNWICK_SANITIZE}
      -DTARNWICK_TESTS=OFF
      -DTARNWICK_BENCH=OFF
      -DTARNWICK_DEVELOPMENT=ON
      ${D_UNPARSED_ARGUMENTS}
    BUILD_COMMAND ${build_command}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    EXCLUDE_FROM_ALL ${D_EXCLUDE_FROM_ALL})
endfunction()

if(NOT TARNWICK_DEVELOPMENT)
  return()
endif()
if(TARNWICK_TESTS)
  # The unit tests check the shipped deployment values.
  message(FATAL_ERROR "A development build has no unit tests: configure it with -DTARNWICK_TESTS=OFF")
endif()

set(TARNWICK_DEV_TRUST_DIR "${CMAKE_BINARY_DIR}/development/trust" CACHE PATH
    "Keys and program-file signer of this development build (made on first use)")
# The service needs a port that the origins name, since an unprivileged
# program cannot serve 443. Derived from the build folder, so two development
# builds on one machine rarely meet.
string(SHA256 folder_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${folder_hash}" 0 4 folder_hash)
math(EXPR default_port "0x${folder_hash} % 20000 + 20000")
set(TARNWICK_DEV_SERVICE_PORT "${default_port}" CACHE STRING
    "Loopback port of the development service, named by the development origins")
if(NOT TARNWICK_DEV_SERVICE_PORT MATCHES "^[1-9][0-9]*$" OR TARNWICK_DEV_SERVICE_PORT GREATER 65535)
  message(FATAL_ERROR "TARNWICK_DEV_SERVICE_PORT must be a port number, not '${TARNWICK_DEV_SERVICE_PORT}'")
endif()

find_program(TARNWICK_OPENSSL openssl REQUIRED)

function(tarnwick_openssl)
  execute_process(COMMAND ${TARNWICK_OPENSSL} ${ARGN} WORKING_DIRECTORY ${TARNWICK_DEV_TRUST_DIR}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGV0} failed: ${error}")
  endif()
endfunction()

# The Ed25519 public key of a PEM key file as URL-safe base64 without padding.
# Its DER form is a 12-byte header and the 32 key bytes; 12 bytes are exactly
# 16 base64 characters, so the key's text starts at character 16.
function(tarnwick_public_key_text key_file out)
  tarnwick_openssl(pkey -in ${key_file} -pubout -outform DER -out ${key_file}.pub.der)
  execute_process(COMMAND ${TARNWICK_OPENSSL} base64 -A -in ${key_file}.pub.der
                  WORKING_DIRECTORY ${TARNWICK_DEV_TRUST_DIR} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  string(STRIP "${text}" text)
  string(LENGTH "${text}" length)
  if(NOT result EQUAL 0 OR NOT length EQUAL 60)
    message(FATAL_ERROR "cannot read the public key of ${key_file}")
  endif()
  string(SUBSTRING "${text}" 16 43 text)
  string(REPLACE "+" "-" text "${text}")
  string(REPLACE "/" "_" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(trust_files bootstrap.key release.key root.pem root.key signer.pem signer.key)
set(trust_complete TRUE)
foreach(file IN LISTS trust_files)
  if(NOT EXISTS ${TARNWICK_DEV_TRUST_DIR}/${file})
    set(trust_complete FALSE)
  endif()
endforeach()

set(signing_profiles ${PROJECT_SOURCE_DIR}/cmake/code_signing.cnf)
if(NOT trust_complete)
  message(STATUS "Making the keys and the program-file signer of this development build in ${TARNWICK_DEV_TRUST_DIR}")
  file(REMOVE_RECURSE ${TARNWICK_DEV_TRUST_DIR})
  file(MAKE_DIRECTORY ${TARNWICK_DEV_TRUST_DIR})
  file(CHMOD ${TARNWICK_DEV_TRUST_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  tarnwick_openssl(genpkey -algorithm ed25519 -out bootstrap.key)
  tarnwick_openssl(genpkey -algorithm ed25519 -out release.key)
  tarnwick_openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out root.key)
  tarnwick_openssl(req -x509 -new -config ${signing_profiles} -extensions root -key root.key -sha256 -days 3650
                   -subj "/O=Tarnwick Development/CN=Tarnwick Development Root" -out root.pem)
  tarnwick_openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out signer.key)
  tarnwick_openssl(req -new -config ${signing_profiles} -key signer.key
                   -subj "/O=Tarnwick Development/CN=Tarnwick Development Publisher" -out signer.csr)
  string(RANDOM LENGTH 16 ALPHABET 0123456789abcdef serial)
  tarnwick_openssl(x509 -req -in signer.csr -CA root.pem -CAkey root.key -set_serial 0x${serial} -sha256
                   -days 3650 -extfile ${signing_profiles} -extensions signer -out signer.pem)
endif()

tarnwick_public_key_text(${TARNWICK_DEV_TRUST_DIR}/bootstrap.key bootstrap_key)
tarnwick_public_key_text(${TARNWICK_DEV_TRUST_DIR}/release.key release_key)
tarnwick_openssl(x509 -in signer.pem -outform DER -out signer.der)
file(SHA256 ${TARNWICK_DEV_TRUST_DIR}/signer.der signer_pin)

set(dev_origin_port ":${TARNWICK_DEV_SERVICE_PORT}")
set(TARNWICK_ENVIRONMENT "dev" CACHE STRING "" FORCE)
set(TARNWICK_CHANNEL "internal" CACHE STRING "" FORCE)
set(TARNWICK_ALLOW_UNTRUSTED_ROOT ON CACHE BOOL "" FORCE)
set(TARNWICK_BOOTSTRAP_KEYS "{\"dev-bootstrap-1\":\"${bootstrap_key}\"}" CACHE STRING "" FORCE)
set(TARNWICK_RELEASE_KEYS "{\"dev-release-1\":\"${release_key}\"}" CACHE STRING "" FORCE)
set(TARNWICK_SIGNER_PINS "${signer_pin}" CACHE STRING "" FORCE)
set(TARNWICK_DEV_API_URL "https://api.localhost${dev_origin_port}" CACHE STRING "" FORCE)
set(TARNWICK_DEV_DOWNLOAD_URL "https://downloads.localhost${dev_origin_port}" CACHE STRING "" FORCE)
set(TARNWICK_DEV_WEB_URL "https://www.localhost${dev_origin_port}" CACHE STRING "" FORCE)
set(TARNWICK_DEV_GAME_URL "wss://play.localhost${dev_origin_port}" CACHE STRING "" FORCE)
