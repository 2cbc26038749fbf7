#include "shell/bridge_call.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace tarnwick::shell {

namespace {

// The page's script writes kind and name first, so a call too large to read
// still names itself within its first bytes.
constexpr std::size_t head_bytes = 4096;

constexpr std::string_view unreadable_sentence = "Der Aufruf ist unlesbar.";

// One pass over the text that builds nothing: it counts the nesting, stops
// at the first level too deep and notes the call's own kind and name.
class CallScan {
public:
  bool too_deep = false;
  std::optional<std::string> kind, name;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nlohmann::json::number_integer_t) { return true; }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool string(std::string& value) {
    if (depth_ == 1 && member_ == Member::kind) kind = std::move(value);
    if (depth_ == 1 && member_ == Member::name) name = std::move(value);
    return true;
  }
  bool key(std::string& key) {
    if (depth_ == 1) member_ = key == "kind" ? Member::kind : key == "name" ? Member::name : Member::other;
    return true;
  }
  bool start_object(std::size_t) { return enter(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  enum class Member { other, kind, name };
  bool enter() {
    member_ = Member::other;
    if (++depth_ > max_call_depth) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    member_ = Member::other;
    return true;
  }
  std::size_t depth_ = 0;
  Member member_ = Member::other;
};

bool scan(std::string_view text, CallScan& into) {
  return nlohmann::json::sax_parse(text.begin(), text.end(), &into);
}

// The refusal, naming the command or operation when the call could be read
// that far.
std::string refusal(const CallScan& scan, std::string_view problem) {
  if (scan.name && scan.kind && (*scan.kind == "command" || *scan.kind == "shell"))
    return fmt::format("{} „{}“: der Aufruf {}.", *scan.kind == "command" ? "Befehl" : "Operation",
                       short_echo(*scan.name), problem);
  return fmt::format("Der Aufruf {}.", problem);
}

} // namespace

tl::expected<BridgeCall, std::string> read_bridge_call(std::string_view text) {
  CallScan head;
  if (text.size() > max_call_bytes) {
    scan(text.substr(0, head_bytes), head);
    return tl::unexpected(refusal(head, fmt::format("ist zu groß (höchstens {} MiB)", max_call_bytes >> 20)));
  }
  if (!scan(text, head)) {
    if (head.too_deep)
      return tl::unexpected(
          refusal(head, fmt::format("ist zu tief verschachtelt (höchstens {} Ebenen)", max_call_depth)));
    return tl::unexpected(std::string(unreadable_sentence));
  }
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  const auto kind = message.find("kind");
  const auto name = message.find("name");
  if (kind == message.end() || !kind->is_string() || name == message.end() || !name->is_string())
    return tl::unexpected(std::string(unreadable_sentence));
  BridgeCall call{std::move(kind->get_ref<std::string&>()), std::move(name->get_ref<std::string&>()),
                  nlohmann::json::object()};
  // Moved, never copied: a copy of a JSON value recurses once per level.
  if (const auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  return call;
}

} // namespace tarnwick::shell
