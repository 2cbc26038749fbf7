#pragma once

// The `news` command's work: a fresh configuration and client per call,
// the filtered list, written for the page.

#include <string>
#include <vector>

#include "api/records.hpp"
#include "core/error.hpp"
#include "core/language.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view news_unavailable_sentence = "Neuigkeiten sind derzeit nicht erreichbar.";
inline constexpr std::string_view news_interrupted_sentence = "Die Neuigkeiten konnten nicht geladen werden.";

Result<std::vector<api::News>> load_news(Language language, const LauncherOptions& options);
// The list, or the German failure sentence in both languages.
tl::expected<std::vector<api::News>, std::string> fetch_news_task(Language language,
                                                                  const LauncherOptions& options);
// Compact JSON array of {title, body, publishedAt}.
std::string serialize_news(const std::vector<api::News>& items);

} // namespace tarnwick::launcher
