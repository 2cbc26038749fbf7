#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/records.hpp"
#include "api/requests.hpp"
#include "api/steam.hpp"
#include "core/utf8.hpp"

// Every reply record the service can send, the news filter, the text rules
// and the Steam sign-in address check, on the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::api;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_session(text);
  (void)parse_me(text);
  (void)parse_message(text);
  (void)parse_ticket(text);
  (void)parse_start(text);
  if (auto list = parse_list(text)) (void)filter_news(std::move(list->news));
  (void)tarnwick::count_characters(text);
  std::string_view trimmed = tarnwick::trim_white_space(text);
  if (trimmed.size() > text.size()) __builtin_trap();
  (void)check_steam_login_address(text, "https://steamcommunity.com", 1, 2);
  return 0;
}
