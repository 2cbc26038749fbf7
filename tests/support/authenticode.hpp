#pragma once

// Authenticode signing of a program image, as a code-signing tool does it,
// for the Windows tests: the PE image hash in an SpcIndirectDataContent,
// signed as PKCS#7 SignedData and appended as the image's certificate
// table.

#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tarnwick::test {

// Whether the bytes begin with a PE image's headers.
bool is_program_image(std::string_view bytes);

// The image signed by the certificate and key; `chain` is embedded after
// the signer's certificate. Throws when the image is not a PE image or is
// signed already.
std::string authenticode_signed(std::string image, X509* certificate, EVP_PKEY* key,
                                const std::vector<X509*>& chain);

} // namespace tarnwick::test
