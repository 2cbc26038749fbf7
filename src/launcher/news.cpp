/*
 * Fetches the news with its own configuration and client and turns the list into JSON text for the
 * page. news_reply runs the whole path: load_news fetches, fetch_news_task swaps any error for one
 * fixed sentence, and serialize_news writes the items, using json_number_text for the publication
 * time.
 */
#include "launcher/news.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "api/client.hpp"
#include "api/requests.hpp"
#include "config/build_config.hpp"
#include "core/json_record.hpp"

namespace tarnwick::launcher {

Result<std::vector<api::News>> load_news(Language language, const LauncherOptions& options) {
  config::BuildConfig config = TRY(options.load_config ? options.load_config() : config::load_build_config());
  api::ApiClient client =
      TRY(api::build_api_client(std::move(config), language, options.client, options.seams));
  // The service already filters the list the way the page needs it.
  return api::fetch_news(client);
}

NewsResult fetch_news_task(Language language, const LauncherOptions& options) {
  auto news = load_news(language, options);
  // The cause stays out of the page: one sentence, German in both languages.
  if (!news) return tl::unexpected(std::string(news_unavailable_sentence));
  return std::move(*news);
}

tl::expected<std::string, std::string> news_reply(Language language, const LauncherOptions& options) {
  NewsResult news = fetch_news_task(language, options);
  if (!news) return tl::unexpected(std::move(news).error());
  return serialize_news(*news);
}

// Rearranges the digits of the scientific form around a computed decimal point. 1234.5 arrives as
// 1.2345e+03: digits 12345 and point 4 give "1234.5".
std::string json_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Shortest round-trip digits, laid out below.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  // atoi accepts the sign and leading zeros, so "+03" becomes 3.
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  const int n = static_cast<int>(digits.size());
  // The decimal point sits after `point` digits.
  const int point = exponent + 1;

  // All digits lie before the point, so zeros fill the gap: 1200 has digits 12 and point 4 and
  // becomes "1200.0". At 10^16 point is 17, which leads to the exponent form "1e16".
  if (point >= n && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small fractions get zeros after the point: 0.00001 has point -4 and is written in full,
    // while 0.000001 has point -5 and becomes "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

std::string serialize_news(const std::vector<api::News>& items) {
  std::string out = "[";
  for (const api::News& item : items) {
    // Only the opening bracket is there before the first item, so a longer text means a comma is
    // due. An empty list gives "[]".
    if (out.size() > 1) out += ',';
    out += "{\"title\":";
    out += json::quote(item.title);
    out += ",\"body\":";
    out += json::quote(item.body);
    out += ",\"publishedAt\":";
    out += json_number_text(item.published_at);
    out += '}';
  }
  out += ']';
  return out;
}

} // namespace tarnwick::launcher
