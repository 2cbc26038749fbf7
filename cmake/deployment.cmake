# Deployment values of the build configuration. Both programs are built from
# these same values; src/config compiles them in through a generated header.
# The defaults are the production deployment (public halves only). A
# development build (end-to-end suite, demo) overrides them, for example
#   -DTARNWICK_ENVIRONMENT=dev -DTARNWICK_CHANNEL=internal
#   -DTARNWICK_BOOTSTRAP_KEYS='{"dev-bootstrap-1":"..."}' ...

set(TARNWICK_ENVIRONMENT "prod" CACHE STRING
    "Deployment environment; exactly prod selects the production service origins")
set(TARNWICK_CHANNEL "alpha" CACHE STRING "Release channel this build accepts")
option(TARNWICK_ALLOW_UNTRUSTED_ROOT
       "Accept a pinned program-file signer whose chain ends in an untrusted root (prod alpha only)" ON)

set(TARNWICK_BOOTSTRAP_KEYS [[{"prod-bootstrap-1":"NdriJDz18X4E8SoL9Tx_4xqXecglulmo9PwRnAJCHr0"}]] CACHE STRING
    "JSON object: key id -> Ed25519 public key (URL-safe base64) trusted for the start data")
set(TARNWICK_RELEASE_KEYS [[{"prod-release-1":"L-JfiDw75U6wpQoANS0WqOqCXHn0wIs0tthA1Q4W7d0"}]] CACHE STRING
    "JSON object: key id -> Ed25519 public key (URL-safe base64) trusted for releases")
set(TARNWICK_SIGNER_PINS "aaeca75ca22b6abe1f36d36c6c8180b84921872e96f2103120b082251995e715" CACHE STRING
    "Comma-separated SHA-256 digests (hex) of the accepted program-file signer certificates")

# Bare origins: scheme and host, no port, no path, no trailing slash.
set(TARNWICK_PROD_API_URL "https://api.tarnwick.com" CACHE STRING "Production API origin")
set(TARNWICK_PROD_DOWNLOAD_URL "https://downloads.tarnwick.com" CACHE STRING "Production download origin")
set(TARNWICK_PROD_WEB_URL "https://www.tarnwick.com" CACHE STRING "Production web site origin")
set(TARNWICK_PROD_GAME_URL "wss://play.tarnwick.com" CACHE STRING "Production game service origin")
set(TARNWICK_DEV_API_URL "https://api.localhost" CACHE STRING "Development API origin (loopback)")
set(TARNWICK_DEV_DOWNLOAD_URL "https://downloads.localhost" CACHE STRING "Development download origin (loopback)")
set(TARNWICK_DEV_WEB_URL "https://www.localhost" CACHE STRING "Development web site origin (loopback)")
set(TARNWICK_DEV_GAME_URL "wss://play.localhost" CACHE STRING "Development game service origin (loopback)")

set(TARNWICK_STEAM_OPENID_ORIGIN "https://steamcommunity.com" CACHE STRING "Steam OpenID sign-in origin")
set(TARNWICK_VERSION "0.0.5" CACHE STRING "Version of the launcher and the update helper")
