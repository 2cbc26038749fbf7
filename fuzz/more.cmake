# Fuzz targets of versions, quoting, the checks behind signatures and the
# install-folder rules.
tarnwick_fuzz(fuzz_semver SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_semver.cpp DEPS tarnwick::core)
tarnwick_fuzz(fuzz_json_quote SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_json_quote.cpp DEPS tarnwick::core nlohmann_json::nlohmann_json)
tarnwick_fuzz(fuzz_verify_signed SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_verify_signed.cpp DEPS tarnwick::config PkgConfig::SODIUM)
tarnwick_fuzz(fuzz_install_folder SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_install_folder.cpp DEPS tarnwick::files tarnwick::store)
