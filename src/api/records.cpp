#include "api/records.hpp"

#include "core/json_record.hpp"
#include "core/uuid.hpp"

namespace tarnwick::api {
namespace {

void describe_player(json::Fields& f, Player& p) {
  f.string("playerId", p.player_id);
  f.string("displayName", p.display_name);
  f.boolean("verified", p.verified);
  f.boolean("entitled", p.entitled);
}

} // namespace

Error invalid_reply(Error reader_error) {
  return std::move(reader_error).context("Der Dienst hat eine ungültige Antwort geliefert.");
}

Result<Session> parse_session(std::string_view bytes) {
  Session s;
  TRY(json::read_record(bytes, json::lenient, [&](json::Fields& f) {
    f.string("accessToken", s.access_token);
    f.string("refreshToken", s.refresh_token);
    f.u64("expiresAt", s.expires_at);
    f.record("player", [&](json::Fields& g) { describe_player(g, s.player); });
  }));
  return s;
}

Result<Me> parse_me(std::string_view bytes) {
  Me m;
  TRY(json::read_record(bytes, json::lenient, [&](json::Fields& f) {
    f.record("player", [&](json::Fields& g) { describe_player(g, m.player); });
  }));
  return m;
}

Result<Message> parse_message(std::string_view bytes) {
  // A null reads like a missing field.
  std::string error, message;
  bool has_error = false, has_message = false, error_null = false, message_null = false;
  TRY(json::read_record(bytes, json::lenient, [&](json::Fields& f) {
    f.string("error", error).optional().nullable(error_null).seen(has_error);
    f.string("message", message).optional().nullable(message_null).seen(has_message);
  }));
  Message m;
  if (has_error && !error_null) m.error = std::move(error);
  if (has_message && !message_null) m.message = std::move(message);
  return m;
}

Result<Ticket> parse_ticket(std::string_view bytes) {
  Ticket t;
  TRY(json::read_record(bytes, json::lenient, [&](json::Fields& f) {
    f.string("ticket", t.ticket);
    f.u64("expiresAt", t.expires_at);
  }));
  return t;
}

Result<List> parse_list(std::string_view bytes) {
  List l;
  TRY(json::read_record(bytes, json::lenient, [&](json::Fields& f) {
    f.list("news", l.news, [](json::Fields& g, News& n) {
      g.string("title", n.title);
      g.string("body", n.body);
      g.f64("publishedAt", n.published_at);
    });
  }));
  return l;
}

Result<Start> parse_start(std::string_view bytes) {
  Start s;
  std::string flow;
  TRY(json::read_record(bytes, json::lenient, [&](json::Fields& f) {
    f.string("flowId", flow);
    f.string("url", s.url);
    f.u64("expiresAt", s.expires_at);
  }));
  auto id = Uuid::parse(flow);
  if (!id) return fail(std::move(id).error().context("flowId ist keine UUID"));
  s.flow_id = id->to_string();
  return s;
}

} // namespace tarnwick::api
