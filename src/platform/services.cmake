# Credential store, program-file signatures, processes and the browser.
tarnwick_module(platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_signature_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/credential_store_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_linux.cpp
  DEPS tarnwick::core tarnwick::platform_base Threads::Threads
  PRIVATE_DEPS PkgConfig::LIBSECRET OpenSSL::Crypto)
