# The Windows side of the platform services, run under wine. Program files
# are signed at build time with a certificate authority made for this build
# folder (RSA: wine refuses every ECDSA signature); nothing of it is
# committed.
if(NOT WIN32)
  return()
endif()
find_program(TARNWICK_OPENSSL_TOOL openssl REQUIRED)
find_program(TARNWICK_OSSLSIGNCODE osslsigncode REQUIRED)

set(signing_dir ${CMAKE_CURRENT_BINARY_DIR}/signing)
set(signed_files ${signing_dir}/signed.exe ${signing_dir}/other.exe ${signing_dir}/signer.pem
                 ${signing_dir}/unsigned.exe)
add_custom_command(OUTPUT ${signed_files}
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/sign_fixtures.sh ${TARNWICK_OPENSSL_TOOL} ${TARNWICK_OSSLSIGNCODE}
          $<TARGET_FILE:platform_test_child> ${signing_dir}
  DEPENDS platform_test_child ${CMAKE_CURRENT_LIST_DIR}/sign_fixtures.sh
  COMMENT "Signing the Windows test programs"
  VERBATIM)
add_custom_target(platform_windows_signed_files DEPENDS ${signed_files})

tarnwick_test(platform_windows_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/windows_services_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_links_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_signature_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uuid_test.cpp
  DEPS tarnwick::platform tarnwick::platform_base tarnwick::platform_dialog tarnwick::platform_own_process
       tarnwick::config tarnwick::files tarnwick_test_temp_folder OpenSSL::Crypto advapi32 user32)
add_dependencies(platform_windows_tests platform_windows_signed_files)
target_compile_definitions(platform_windows_tests PRIVATE TARNWICK_SIGNING_DIR="${signing_dir}")
