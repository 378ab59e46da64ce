/*
 * Turns a flat list of JSON events into typed values or positioned errors. A read peeks at the
 * current event, takes it through take_value, checks its kind and then stores the result;
 * containers loop until their closing event. The index and the nesting depth in the reader are
 * shared by all of these reads, so each one must leave the index just past its value and pair a
 * successful enter with a leave. The first error is handed straight up to the caller, and the
 * helpers in the middle word those errors.
 */
#include "records/record_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace talvenne::records::detail {
namespace {

// Exactly the four whitespace characters of JSON; std::isspace would also accept a vertical tab or
// a form feed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The shortest text that reads back as the same double, with ".0" on a whole number.
std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  // The "n" in the set catches "inf" and "nan", so neither gets a suffix: "2" becomes "2.0", while
  // "1e+30" stays as it is.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string elements(std::size_t count) { return fmt::format("{} element{}", count, count == 1 ? "" : "s"); }

}  // namespace

// Events from a parsed value have no position, so line and column stay empty for them.
ReadError EventReader::error_at(const Event& event, std::string message) const {
  ReadError error{std::move(message), std::nullopt, std::nullopt};
  if (stream_.from_text) {
    // The clamp keeps substr within the text if an event's position lies past its end.
    std::size_t position = std::min(event.position, stream_.text.size());
    std::string_view before = stream_.text.substr(0, position);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    error.line = line;
    error.column = position - line_start;
  }
  return error;
}

ReadError EventReader::syntax_error(const Event& event) const {
  if (event.kind == EventKind::End) return error_at(event, "EOF while parsing a value");
  std::string_view text = stream_.text;
  // Only blanks before the end: nothing to read at all.
  if (event.position >= text.size() && std::all_of(text.begin(), text.end(), blank) &&
      !(text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF"))
    return error_at(event, "EOF while parsing a value");
  return error_at(event, event.text);
}

// The pointer leads into the reader's own event list, which taking never changes, so it stays
// valid for as long as the reader lives. An out-of-range number has already been taken when it is
// refused here.
Result<const Event*, ReadError> EventReader::take_value() {
  auto event = take_any();
  if (event && (*event)->kind == EventKind::OutOfRange) return error_at(**event, "number out of range");
  return event;
}

// Events that cannot start a value are refused without being taken, so the reader still stands on
// them.
Result<const Event*, ReadError> EventReader::take_any() {
  const Event& event = peek();
  switch (event.kind) {
    case EventKind::SyntaxError:
    case EventKind::End:
    case EventKind::Key:
    case EventKind::EndObject:
    case EventKind::EndArray: return syntax_error(event);
    default: return &take();
  }
}

ReadStatus EventReader::enter(const Event& event) {
  // With a limit of 127, the 127th open container raises the depth from 126 to 127, and one more
  // inside it fails.
  if (depth_ >= max_depth) return error_at(event, "recursion limit exceeded");
  ++depth_;
  return {};
}

// Skipping never calls enter, so the nesting limit does not apply, and an out-of-range number
// passes because take_any accepts it.
ReadStatus EventReader::skip_value() {
  auto first = take_any();
  if (!first) return std::move(first).error();
  if ((*first)->kind != EventKind::BeginObject && (*first)->kind != EventKind::BeginArray) return {};
  // Counts containers still open: for [1,[2]] it goes 1, 2, 1, 0. One counter serves both bracket
  // kinds, which relies on the list pairing them correctly.
  std::size_t open = 1;
  while (open > 0) {
    const Event& event = peek();
    switch (event.kind) {
      // These must return: take never moves past the last event, so the loop would otherwise spin
      // on it forever.
      case EventKind::SyntaxError:
      case EventKind::End: return syntax_error(event);
      case EventKind::BeginObject:
      case EventKind::BeginArray: ++open; break;
      case EventKind::EndObject:
      case EventKind::EndArray: --open; break;
      default: break;
    }
    take();
  }
  return {};
}

// Recursion is bounded by enter. Repeated keys pass, just as they do when reading into a JSON
// value.
ReadStatus EventReader::check_value() {
  auto first = take_value();
  if (!first) return std::move(first).error();
  const Event& begin = **first;
  const bool object = begin.kind == EventKind::BeginObject;
  if (!object && begin.kind != EventKind::BeginArray) return {};
  if (auto entered = enter(begin); !entered) return entered;
  const EventKind close = object ? EventKind::EndObject : EventKind::EndArray;
  // In an array, a syntax error or the end of input also enters the loop, and the nested call
  // reports it.
  while (peek().kind != close) {
    if (object) {
      if (peek().kind != EventKind::Key) return unexpected(*this);
      take();
    }
    if (auto checked = check_value(); !checked) return checked;
  }
  take();
  leave();
  return {};
}

// A syntax error after the value gets this same message, not the parser's own. Nothing is taken.
ReadStatus EventReader::expect_end() {
  const Event& event = peek();
  if (event.kind == EventKind::End) return {};
  return error_at(event, "trailing characters");
}

std::string found_text(const Event& event) {
  switch (event.kind) {
    case EventKind::Null: return "null";
    case EventKind::Bool: return fmt::format("boolean `{}`", event.boolean);
    case EventKind::Integer: return fmt::format("integer `{}`", event.integer);
    case EventKind::Unsigned: return fmt::format("integer `{}`", event.unsigned_integer);
    // Named by its value, never by the digits as they came.
    case EventKind::Float: return fmt::format("floating point `{}`", float_text(event.floating));
    // The content is left out: it may be a secret in the wrong place.
    case EventKind::String: return "a string";
    case EventKind::BeginObject: return "map";
    case EventKind::BeginArray: return "sequence";
    // Every event that take_value hands out has a case above; this is left for keys, closing
    // events and the like.
    default: return "something else";
  }
}

ReadError wrong_kind(const EventReader& reader, const Event& event, std::string_view expected) {
  return reader.error_at(event, fmt::format("invalid type: {}, expected {}", found_text(event), expected));
}

// For a syntax error take_value fails and its error is passed on; a real value is taken and
// reported as the wrong kind.
ReadError unexpected(EventReader& reader) {
  auto value = reader.take_value();
  if (!value) return std::move(value).error();
  return wrong_kind(reader, **value, "the end of the value");
}

ReadError duplicate_field(const EventReader& reader, const Event& at, std::string_view key) {
  return reader.error_at(at, fmt::format("duplicate field `{}`", key));
}

ReadError missing_field(const EventReader& reader, const Event& at, std::string_view key) {
  return reader.error_at(at, fmt::format("missing field `{}`", key));
}

ReadError invalid_length(const EventReader& reader, const Event& at, std::size_t length, std::string_view record,
                         std::size_t fields) {
  return reader.error_at(at, fmt::format("invalid length {}, expected {} with {}", length, record, elements(fields)));
}

// Text can point at the first surplus element. A parsed value has no places, so the array's full
// length is named instead: five elements for three fields give "invalid length 5, expected 3
// elements in sequence".
ReadError too_many_elements(const EventReader& reader, const Event& begin, const Event& at, std::size_t fields) {
  if (reader.from_text()) return reader.error_at(at, "trailing characters");
  return reader.error_at(at,
                         fmt::format("invalid length {}, expected {} in sequence", begin.elements, elements(fields)));
}

ReadStatus read_value(EventReader& reader, std::string& out) {
  auto event = reader.take_value();
  if (!event) return std::move(event).error();
  if ((*event)->kind != EventKind::String) return wrong_kind(reader, **event, "a string");
  out = (*event)->text;
  return {};
}

ReadStatus read_value(EventReader& reader, bool& out) {
  auto event = reader.take_value();
  if (!event) return std::move(event).error();
  if ((*event)->kind != EventKind::Bool) return wrong_kind(reader, **event, "a boolean");
  out = (*event)->boolean;
  return {};
}

ReadStatus read_value(EventReader& reader, std::int64_t& out) {
  auto event = reader.take_value();
  if (!event) return std::move(event).error();
  const Event& e = **event;
  if (e.kind == EventKind::Integer) {
    out = e.integer;
    return {};
  }
  if (e.kind == EventKind::Unsigned) {
    // Checked before the cast: 9223372036854775807 fits, 9223372036854775808 is refused. A number
    // such as 1.0 is a Float event and fails below as a wrong kind.
    if (e.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return reader.error_at(e, fmt::format("invalid value: integer `{}`, expected i64", e.unsigned_integer));
    out = static_cast<std::int64_t>(e.unsigned_integer);
    return {};
  }
  return wrong_kind(reader, e, "i64");
}

ReadStatus read_value(EventReader& reader, std::uint64_t& out) {
  auto event = reader.take_value();
  if (!event) return std::move(event).error();
  const Event& e = **event;
  if (e.kind == EventKind::Unsigned) {
    out = e.unsigned_integer;
    return {};
  }
  // Integer events are always negative, so none fits; the error blames the value, not the type.
  if (e.kind == EventKind::Integer)
    return reader.error_at(e, fmt::format("invalid value: integer `{}`, expected u64", e.integer));
  return wrong_kind(reader, e, "u64");
}

ReadStatus read_value(EventReader& reader, Timestamp& out) {
  auto event = reader.take_value();
  if (!event) return std::move(event).error();
  const Event& e = **event;
  if (e.kind != EventKind::String) return wrong_kind(reader, e, "an RFC 3339 formatted date and time string");
  auto parsed = parse_timestamp(e.text);
  // A string that does not parse is reported at its own event, and out keeps its old value.
  if (!parsed) return reader.error_at(e, parsed.error());
  out = *parsed;
  return {};
}

// Recurses once per nesting level, within the limit enter sets. On failure out may hold a partly
// filled container.
ReadStatus read_value(EventReader& reader, nlohmann::json& out) {
  auto event = reader.take_value();
  if (!event) return std::move(event).error();
  const Event& e = **event;
  switch (e.kind) {
    case EventKind::Null: out = nullptr; return {};
    case EventKind::Bool: out = e.boolean; return {};
    case EventKind::Integer: out = e.integer; return {};
    case EventKind::Unsigned: out = e.unsigned_integer; return {};
    case EventKind::Float: out = e.floating; return {};
    case EventKind::String: out = e.text; return {};
    case EventKind::BeginArray: {
      if (auto entered = reader.enter(e); !entered) return entered;
      out = nlohmann::json::array();
      while (reader.peek().kind != EventKind::EndArray) {
        nlohmann::json element;
        if (auto read = read_value(reader, element); !read) return read;
        out.push_back(std::move(element));
      }
      reader.take();
      reader.leave();
      return {};
    }
    case EventKind::BeginObject: {
      if (auto entered = reader.enter(e); !entered) return entered;
      out = nlohmann::json::object();
      while (reader.peek().kind != EventKind::EndObject) {
        if (reader.peek().kind != EventKind::Key) return unexpected(reader);
        // The key has to be taken here, since take_value refuses key events. Its text is copied
        // because the event list is read-only.
        std::string key = reader.take().text;
        nlohmann::json member;
        if (auto read = read_value(reader, member); !read) return read;
        // A key that comes twice keeps its last value.
        out[std::move(key)] = std::move(member);
      }
      reader.take();
      reader.leave();
      return {};
    }
    default: return wrong_kind(reader, e, "any value");
  }
}

}  // namespace talvenne::records::detail
