#pragma once

// The fast path of read_record for strict rules: simdjson's on-demand
// parser, which checks the UTF-8 of the whole text first and every token as
// it reads it, under the same rules. It only ever answers "read, with
// exactly the values the SAX reader would give" (true) or "not sure"
// (false): an input it refuses, or one where the two parsers might differ,
// goes to the SAX reader, which decides and words any error.

#include <string_view>

#include "core/json_record.hpp"

namespace tarnwick::json::detail {

// True when the whole input was read into the targets. On false the targets
// may be partly written; list targets are reset by the caller.
bool read_record_fast(std::string_view input, const Rules& rules, const Describe& describe);

// The SAX reader alone (nlohmann), for comparing the two.
Status read_record_sax(std::string_view input, const Rules& rules, const Describe& describe);

} // namespace tarnwick::json::detail
