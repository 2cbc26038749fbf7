#pragma once

// The remaining service requests: the signed start data (verified here
// against the build), the news, the launch ticket, and the two downloads
// from the download service (signed release descriptions and blocks) with
// their own retry rules. Releases and blocks fetched here are not verified
// yet; the release trust and the installation do that.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "config/trust.hpp"
#include "release/component.hpp"
#include "release/manifest.hpp"

namespace tarnwick::api {

// The verified start data with the signed bytes it was read from (the update
// hand-off passes those on).
struct SignedBootstrap {
  config::Bootstrap bootstrap;
  std::string bytes;
};

// GET bootstrap (at most 65536 bytes), verified against the build.
Result<SignedBootstrap> fetch_bootstrap(const ApiClient& client);

// GET news (with the shorter news time-out), filtered.
Result<std::vector<News>> fetch_news(const ApiClient& client);

// Keeps, in order, the items whose title is not blank, at most 256 bytes
// long, and whose body is at most 8192 bytes; the first 8 of them.
std::vector<News> filter_news(std::vector<News> items);

// Authorised POST auth/launch; the ticket must be 1 to 1024 bytes and not
// expired.
Result<Ticket> request_launch_ticket(const ApiClient& client);

// Authorised GET of an absolute download-service address: time-outs,
// failed connections and 502/503/504 are tried again up to twice (after
// 450 ms, then 900 ms); a first 401 is answered with a fresh token.
// `release` turns a 404 into the not-yet-released sentence. `while_waiting`
// (may be empty) is called by the sending thread every few milliseconds
// while it waits for the reply (and once before each pause of a retry).
Result<HttpResponse> download_service_get(const ApiClient& client, std::string_view address, bool release,
                                          const std::function<void()>& while_waiting);

// The signed release of the build's channel for the component (at most 8 MiB).
Result<std::string> fetch_release_envelope(const ApiClient& client, release::Component component);

// A block's compressed bytes (at most its compressed size).
Result<std::string> fetch_block(const ApiClient& client, const release::Block& block);
// fetch_block with the same request, retries, size bound and errors, but
// the body goes into `body` (a buffer kept from block to block, reserved at
// the block's compressed size) and `arrived` is called with the body so far
// each time more of it came in, so the block can be checked as it streams;
// `while_waiting` (may be empty) is called every few milliseconds while the
// thread waits for the service. On an error `body` holds nothing of use.
Status fetch_block_into(const ApiClient& client, const release::Block& block, std::string& body,
                        const std::function<void(std::string_view)>& arrived,
                        const std::function<void()>& while_waiting);

inline constexpr std::chrono::milliseconds download_retry_step{450};

} // namespace tarnwick::api
