tarnwick_fuzz(fuzz_code_signature SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_code_signature.cpp
              ${PROJECT_SOURCE_DIR}/tests/support/signing_authority.cpp DEPS tarnwick::config OpenSSL::Crypto)
target_include_directories(fuzz_code_signature PRIVATE ${PROJECT_SOURCE_DIR}/tests)
