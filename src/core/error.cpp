/*
 * Builds and reads an error as a vector of links stored innermost first. The factories start a
 * chain with one link, context() appends an outer one, and the text readers walk the vector
 * backwards so that the outermost link comes first. Taking the cause of a one-link error leaves an
 * empty chain, which the readers answer with empty text or null.
 */
#include "core/error.hpp"

namespace tarnwick {

Error Error::msg(std::string message) {
  Error e;
  e.chain_.push_back(Link{Kind::message, std::move(message), {}});
  return e;
}

Error Error::system(std::error_code code, std::string what) {
  Error e;
  e.chain_.push_back(Link{Kind::system, std::move(what), code});
  return e;
}

Error Error::from_errno(int errno_value, std::string what) {
  return system(std::error_code(errno_value, std::generic_category()), std::move(what));
}

Error Error::context(std::string message) && {
  chain_.push_back(Link{Kind::message, std::move(message), {}});
  return std::move(*this);
}

Error Error::context(std::string message) const& {
  // The copy keeps the caller's error as it was; the append itself is done by the rvalue overload.
  Error copy = *this;
  return std::move(copy).context(std::move(message));
}

std::string Error::link_text(const Link& link) {
  if (link.kind == Kind::message) return link.text;
  if (link.text.empty()) return link.code.message();
  return link.text + ": " + link.code.message();
}

std::string Error::outermost() const { return chain_.empty() ? std::string() : link_text(chain_.back()); }

const std::error_code* Error::find_system() const {
  // The returned pointer leads into chain_, so it is good only while this Error lives unchanged.
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it)
    if (it->kind == Kind::system) return &it->code;
  return nullptr;
}

std::string Error::full_text() const {
  std::string out;
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    if (!out.empty()) out += ": ";
    out += link_text(*it);
  }
  return out;
}

std::vector<Error::Link> Error::links() const { return {chain_.rbegin(), chain_.rend()}; }

bool Error::has_message(const std::string& message) const {
  for (const auto& link : chain_)
    if (link.kind == Kind::message && link.text == message) return true;
  return false;
}

Error Error::cause() const {
  Error e;
  // The outermost link is the last one: [disk, open, load] becomes [disk, open].
  if (chain_.size() > 1) e.chain_.assign(chain_.begin(), chain_.end() - 1);
  return e;
}

} // namespace tarnwick
