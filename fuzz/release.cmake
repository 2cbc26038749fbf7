# Fuzz targets of the release package: envelopes, manifests, blocks.
tarnwick_fuzz(fuzz_verify_envelope SOURCES fuzz_verify_envelope.cpp DEPS tarnwick::release PkgConfig::SODIUM)
tarnwick_fuzz(fuzz_manifest SOURCES fuzz_manifest.cpp DEPS tarnwick::release)
tarnwick_fuzz(fuzz_decode_block SOURCES fuzz_decode_block.cpp DEPS tarnwick::release ${TARNWICK_ZSTD})
tarnwick_fuzz(fuzz_base64url SOURCES fuzz_base64url.cpp DEPS tarnwick::release PkgConfig::SODIUM)
tarnwick_fuzz(fuzz_block_stream SOURCES fuzz_block_stream.cpp DEPS tarnwick::release ${TARNWICK_ZSTD})
