#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

// Every result of this code base is tl::expected; declaring it [[nodiscard]]
// before its definition makes a dropped Result or Status a compile error
// (a deliberate drop is written as a (void) cast). The attribute only takes
// when this declaration comes first.
#ifdef TL_EXPECTED_HPP
#error "include core/error.hpp before <tl/expected.hpp>"
#endif
namespace tl {
template <class T, class E> class [[nodiscard]] expected;
} // namespace tl
#include <tl/expected.hpp>

namespace tarnwick {

// A chain of failures, outermost first. The outermost text is what the user
// sees; the causes below it stay reachable for the dispatcher and for tests.
class Error {
public:
  enum class Kind { message, system };

  struct Link {
    Kind kind = Kind::message;
    std::string text;     // message, or for a system error what was being done
    std::error_code code; // set for Kind::system only
  };

  static Error msg(std::string message);
  static Error system(std::error_code code, std::string what);
  // errno value of the failed call, with what was being done.
  static Error from_errno(int errno_value, std::string what);

  // Puts a sentence above this error; the old error becomes its cause.
  Error context(std::string message) &&;
  Error context(std::string message) const&;

  // Text of the outermost link: the message, or for a system error
  // "what: system message".
  std::string outermost() const;
  // The first system error code in the chain, outermost first; null if none.
  const std::error_code* find_system() const;
  // All links joined with ": ", outermost first (for diagnostics and tests).
  std::string full_text() const;
  // Links outermost first.
  std::vector<Link> links() const;
  std::size_t depth() const { return chain_.size(); }
  // True when any message link of the chain carries exactly this text.
  bool has_message(const std::string& message) const;
  // The error one level down (the cause), if there is one.
  bool has_cause() const { return chain_.size() > 1; }
  Error cause() const;

private:
  Error() = default;
  static std::string link_text(const Link& link);
  // Innermost first, so context() is a cheap push_back.
  std::vector<Link> chain_;
};

template <class T> using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error::msg(std::move(message)));
}
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

namespace detail {
template <class T> T take_value(tl::expected<T, Error>&& r) { return std::move(*r); }
inline void take_value(tl::expected<void, Error>&&) {}
} // namespace detail

} // namespace tarnwick

// Evaluates a Result; on failure returns its error from the enclosing
// function, otherwise yields the value (GCC/Clang statement expression).
#define TRY(...)                                                                                             \
  __extension__({                                                                                            \
    auto tarnwick_try_result_ = (__VA_ARGS__);                                                               \
    if (!tarnwick_try_result_)                                                                               \
      return ::tl::unexpected<::tarnwick::Error>(std::move(tarnwick_try_result_).error());                   \
    ::tarnwick::detail::take_value(std::move(tarnwick_try_result_));                                         \
  })

// Like TRY, but puts a sentence above the error before returning it.
#define TRY_CONTEXT(message, ...)                                                                            \
  __extension__({                                                                                            \
    auto tarnwick_try_result_ = (__VA_ARGS__);                                                               \
    if (!tarnwick_try_result_)                                                                               \
      return ::tl::unexpected<::tarnwick::Error>(std::move(tarnwick_try_result_).error().context(message));  \
    ::tarnwick::detail::take_value(std::move(tarnwick_try_result_));                                         \
  })
