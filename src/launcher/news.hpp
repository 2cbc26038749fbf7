#pragma once

// The `news` command's work: a fresh configuration and a signed-out client
// per call, the filtered list, written for the page. Nothing here touches
// the launcher state, so news can load while an operation runs.

#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "core/error.hpp"
#include "core/language.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view news_unavailable_sentence = "Neuigkeiten sind derzeit nicht erreichbar.";
inline constexpr std::string_view news_interrupted_sentence = "Die Neuigkeiten konnten nicht geladen werden.";

using NewsResult = tl::expected<std::vector<api::News>, std::string>;

// At most 8 usable items in the service's order. Only the configuration
// loader and the client options of `options` are used.
Result<std::vector<api::News>> load_news(Language language, const LauncherOptions& options);
// The list, or the German failure sentence in both languages.
NewsResult fetch_news_task(Language language, const LauncherOptions& options);
// The body of the `news` command on the worker pool: the written list, or
// the rejection text.
tl::expected<std::string, std::string> news_reply(Language language, const LauncherOptions& options);

// Compact JSON array of {title, body, publishedAt}.
std::string serialize_news(const std::vector<api::News>& items);
// A JSON number in the shortest form that reads back to the same value;
// whole numbers below 10^16 end in ".0", larger ones use an exponent; null
// for infinities and NaN.
std::string json_number_text(double value);

} // namespace tarnwick::launcher
