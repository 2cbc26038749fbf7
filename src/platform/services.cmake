# Credential store, program-file signatures, processes and the browser.
if(WIN32)
  set(platform_services_libraries OpenSSL::Crypto advapi32 wintrust crypt32 shell32 ole32)
else()
  set(platform_services_libraries PkgConfig::LIBSECRET OpenSSL::Crypto)
endif()
tarnwick_module(platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_signature_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/credential_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/credential_store_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/game_variables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trust_decision.cpp
  DEPS tarnwick::core tarnwick::platform_base Threads::Threads
  PRIVATE_DEPS ${platform_services_libraries})
