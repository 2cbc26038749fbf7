#pragma once

// The service's reply records. All are read with the same rules: one JSON
// value, an object whose unknown keys are skipped (a repeated key is
// refused) or an array of the values in field order; timestamps are
// unsigned integers of Unix milliseconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tarnwick::api {

struct Player {
  std::string player_id;
  std::string display_name;
  bool verified = false; // e-mail address confirmed
  bool entitled = false; // may play
  friend bool operator==(const Player&, const Player&) = default;
};

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;
  Player player;
};

struct Me {
  Player player;
};

// The service's error body; both fields may be absent.
struct Message {
  std::optional<std::string> error;
  std::optional<std::string> message;
};

struct Ticket {
  std::string ticket;
  std::uint64_t expires_at = 0;
};

struct News {
  std::string title;
  std::string body;
  double published_at = 0;
  friend bool operator==(const News&, const News&) = default;
};

struct List {
  std::vector<News> news;
};

// Reply of the Steam sign-in start; the flow id is kept as the canonical
// lower-case hyphenated text of its UUID.
struct Start {
  std::string flow_id;
  std::string url;
  std::uint64_t expires_at = 0;
};

// Each returns the reader's own error; callers put the user sentence above.
Result<Session> parse_session(std::string_view bytes);
Result<Me> parse_me(std::string_view bytes);
Result<Message> parse_message(std::string_view bytes);
Result<Ticket> parse_ticket(std::string_view bytes);
Result<List> parse_list(std::string_view bytes);
Result<Start> parse_start(std::string_view bytes);

// "Der Dienst hat eine ungültige Antwort geliefert." above the reader's error.
Error invalid_reply(Error reader_error);

} // namespace tarnwick::api
