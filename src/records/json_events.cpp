#include "records/json_events.h"

#include <cmath>
#include <iterator>

namespace talvenne::records::detail {
namespace {

// Walks the text for the library's parser and counts how many bytes it has taken, so every
// event knows where in the text it was made.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* base, std::size_t* taken) : at_(at), base_(base), taken_(taken) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *taken_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* taken_ = nullptr;
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The library's message in its own words only: without its "[json.exception…]" prefix and
// position, and without the token it last read, which is input (and may be part of a secret).
std::string syntax_message(const nlohmann::json::exception& error, const std::string& last_read, bool at_nul) {
  if (error.id == 406) return "number out of range";
  std::string message = error.what();
  const auto begin = message.find("syntax error ");
  if (begin == std::string::npos) return "invalid JSON";
  message.erase(0, begin);
  // The token stands between these quotes exactly as the library was handed it.
  const std::string echoed = "; last read: '" + last_read + "'";
  if (auto at = message.find(echoed); at != std::string::npos) {
    message.erase(at, echoed.size());
  } else if (auto cut = message.find("; last read: "); cut != std::string::npos) {
    message.erase(cut);
  }
  // The library stops at a NUL as if the text ended there.
  if (auto eoi = message.find("end of input"); at_nul && eoi != std::string::npos)
    message.replace(eoi, 12, "NUL character");
  return message;
}

// Where a well-formed number is too large for a double. The library's parser stops at such a
// number; its own lexer, run over the text, finds each one.
struct NumberSpan {
  std::size_t begin;
  std::size_t end;
};

std::vector<NumberSpan> numbers_out_of_range(std::string_view text) {
  using Adapter = nlohmann::detail::iterator_input_adapter<const char*>;
  using Lexer = nlohmann::detail::lexer<nlohmann::json, Adapter>;
  using Token = Lexer::token_type;
  std::vector<NumberSpan> spans;
  Lexer lexer(Adapter(text.data(), text.data() + text.size()), false);
  while (true) {
    const Token token = lexer.scan();
    if (token == Token::end_of_input || token == Token::parse_error) break;
    if (token == Token::value_float && !std::isfinite(lexer.get_number_float())) {
      const std::size_t end = lexer.get_position().chars_read_total;
      spans.push_back({end - lexer.get_string().size(), end});
    }
  }
  return spans;
}

class Collector {
 public:
  Collector(std::string_view text, std::vector<Event>& out, const std::size_t& taken,
            const std::vector<NumberSpan>& out_of_range)
      : text_(text), out_(out), taken_(taken), out_of_range_(out_of_range) {}

  bool null() {
    push(EventKind::Null);
    return true;
  }
  bool boolean(bool value) {
    push(EventKind::Bool).boolean = value;
    return true;
  }
  bool number_integer(std::int64_t value) {
    if (value == 0) {
      // Only "-0" reaches here as a signed zero; it is read as a floating-point number.
      push_number(EventKind::Float).floating = -0.0;
      return true;
    }
    push_number(EventKind::Integer).integer = value;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    push_number(EventKind::Unsigned).unsigned_integer = value;
    return true;
  }
  bool number_float(double value, const std::string&) {
    auto& event = push_number(EventKind::Float);
    event.floating = value;
    while (next_span_ < out_of_range_.size() && out_of_range_[next_span_].end < event.position - 1) ++next_span_;
    if (next_span_ < out_of_range_.size() && out_of_range_[next_span_].end <= event.position) {
      event.kind = EventKind::OutOfRange;
      event.floating = 0;
      ++next_span_;
    }
    return true;
  }
  bool string(std::string& value) {
    push(EventKind::String).text = std::move(value);
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    push(EventKind::BeginObject);
    open_.push_back(npos);
    return true;
  }
  bool key(std::string& value) {
    push(EventKind::Key).text = std::move(value);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    push(EventKind::EndObject);
    return true;
  }
  bool start_array(std::size_t) {
    push(EventKind::BeginArray);
    open_.push_back(out_.size() - 1);
    return true;
  }
  bool end_array() {
    open_.pop_back();
    push(EventKind::EndArray);
    return true;
  }
  bool parse_error(std::size_t position, const std::string& last_read, const nlohmann::json::exception& error) {
    Event event;
    event.kind = EventKind::SyntaxError;
    event.position = std::min(position, text_.size());
    const bool at_nul = event.position > 0 && text_[event.position - 1] == '\0';
    event.text = syntax_message(error, last_read, at_nul);
    out_.push_back(std::move(event));
    overflowed_ = error.id == 406;
    return false;
  }

  // The parse stopped at a number too large for a double.
  bool overflowed() const { return overflowed_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Event& push(EventKind kind) {
    // A value inside an array is one more element of it.
    if (kind != EventKind::Key && kind != EventKind::EndObject && kind != EventKind::EndArray && !open_.empty() &&
        open_.back() != npos)
      ++out_[open_.back()].elements;
    Event event;
    event.kind = kind;
    event.position = taken_;
    out_.push_back(std::move(event));
    return out_.back();
  }
  // The parser has looked one character past a number unless the text ended there.
  Event& push_number(EventKind kind) {
    auto& event = push(kind);
    if (event.position > 0 && !is_number_char(text_[event.position - 1])) --event.position;
    return event;
  }

  std::string_view text_;
  std::vector<Event>& out_;
  const std::size_t& taken_;
  const std::vector<NumberSpan>& out_of_range_;
  std::size_t next_span_ = 0;
  std::vector<std::size_t> open_;  // per open container: its array's event, or npos for an object
  bool overflowed_ = false;
};

// Runs the library's SAX parser over the text; true when it read one whole value.
bool parse(std::string_view text, std::vector<Event>& out, const std::vector<NumberSpan>& out_of_range,
           bool& overflowed) {
  std::size_t taken = 0;
  Collector collector(text, out, taken, out_of_range);
  const char* base = text.data();
  const bool whole = nlohmann::json::sax_parse(CountingIterator(base, base, &taken),
                                               CountingIterator(base + text.size(), base, &taken), &collector,
                                               nlohmann::json::input_format_t::json, true, false);
  overflowed = collector.overflowed();
  return whole;
}

void append_value(const nlohmann::json& value, std::vector<Event>& out) {
  Event event;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: event.kind = EventKind::Null; break;
    case nlohmann::json::value_t::boolean:
      event.kind = EventKind::Bool;
      event.boolean = value.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
      event.kind = EventKind::Integer;
      event.integer = value.get<std::int64_t>();
      if (event.integer >= 0) {
        event.kind = EventKind::Unsigned;
        event.unsigned_integer = static_cast<std::uint64_t>(event.integer);
      }
      break;
    case nlohmann::json::value_t::number_unsigned:
      event.kind = EventKind::Unsigned;
      event.unsigned_integer = value.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      event.kind = EventKind::Float;
      event.floating = value.get<double>();
      break;
    case nlohmann::json::value_t::string:
      event.kind = EventKind::String;
      event.text = value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::binary: event.kind = EventKind::Null; break;
    case nlohmann::json::value_t::object:
      event.kind = EventKind::BeginObject;
      event.elements = value.size();
      out.push_back(std::move(event));
      for (const auto& [key, member] : value.items()) {
        Event key_event;
        key_event.kind = EventKind::Key;
        key_event.text = key;
        out.push_back(std::move(key_event));
        append_value(member, out);
      }
      out.push_back(Event{EventKind::EndObject});
      return;
    case nlohmann::json::value_t::array:
      event.kind = EventKind::BeginArray;
      event.elements = value.size();
      out.push_back(std::move(event));
      for (const auto& element : value) append_value(element, out);
      out.push_back(Event{EventKind::EndArray});
      return;
  }
  out.push_back(std::move(event));
}

}  // namespace

EventStream events_from_text(std::string_view text) {
  EventStream stream;
  stream.from_text = true;
  stream.text = text;
  // The library would skip a byte-order mark; the engine never sends one, and it is no blank.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    Event event;
    event.kind = EventKind::SyntaxError;
    event.text = "expected value";
    stream.events.push_back(std::move(event));
    return stream;
  }
  bool overflowed = false;
  bool whole = parse(text, stream.events, {}, overflowed);
  if (overflowed) {
    // Parse again with each such number written as a zero of the same length, so every later
    // position stays where it was; the collector marks those numbers out of range.
    const auto spans = numbers_out_of_range(text);
    std::string patched(text);
    for (const auto& span : spans) {
      if (span.end - span.begin < 3) continue;  // no number that short overflows
      patched.replace(span.begin, span.end - span.begin, "0e" + std::string(span.end - span.begin - 2, '0'));
    }
    stream.events.clear();
    whole = parse(patched, stream.events, spans, overflowed);
  }
  if (whole) {
    Event end;
    end.kind = EventKind::End;
    end.position = text.size();
    // A NUL after the value is no end of the text: it is the first trailing character.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
      end.kind = EventKind::SyntaxError;
      end.position = nul + 1;
      end.text = "trailing characters";
    }
    stream.events.push_back(std::move(end));
  }
  return stream;
}

EventStream events_from_value(const nlohmann::json& value) {
  EventStream stream;
  append_value(value, stream.events);
  stream.events.push_back(Event{EventKind::End});
  return stream;
}

}  // namespace talvenne::records::detail
