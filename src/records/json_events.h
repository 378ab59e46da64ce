// JSON as a flat list of events, from text (through the library's SAX parser) or from a parsed value.
// The record readers pull from this list, so skipping a value is a loop, never a recursion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvenne::records::detail {

enum class EventKind : std::uint8_t {
  Null,
  Bool,
  Integer,     // a negative integer
  Unsigned,    // a non-negative integer
  Float,       // anything with a fraction or exponent, "-0", and integers beyond 64 bits
  OutOfRange,  // a well-formed number too large for a double: fine to skip, no value to read
  String,
  Key,
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  SyntaxError,  // text: the JSON is not well-formed here; the message is in `text`
  End,          // the input is used up
};

struct Event {
  EventKind kind = EventKind::End;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;          // string and key content, a syntax error's message
  std::size_t position = 0;  // bytes of the text read when the event was made
  std::size_t elements = 0;  // arrays: how many elements follow
};

struct EventStream {
  std::vector<Event> events;
  // Set when the events come from text: positions then have lines and columns.
  bool from_text = false;
  std::string_view text;
};

// Every event of the text up to its end or its first syntax error. A byte-order mark is refused,
// and a NUL is a character like any other (the library would take it for the end).
EventStream events_from_text(std::string_view text);
// The events of a parsed value (no positions).
EventStream events_from_value(const nlohmann::json& value);

}  // namespace talvenne::records::detail
