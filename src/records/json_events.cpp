#include "records/json_events.h"

#include <iterator>

namespace talvenne::engine::detail {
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

// The library's message without its own prefix and without the bytes it last read (which may
// be part of a secret).
std::string syntax_message(const std::string& what) {
  std::string message = what;
  if (auto column = message.find("column "); column != std::string::npos) {
    if (auto colon = message.find(": ", column); colon != std::string::npos) message = message.substr(colon + 2);
  }
  if (auto last = message.find("; last read: '"); last != std::string::npos) {
    auto close = message.find('\'', last + 14);
    message.erase(last, close == std::string::npos ? std::string::npos : close + 1 - last);
  }
  return message;
}

class Collector {
 public:
  Collector(std::string_view text, std::vector<Event>& out, const std::size_t& taken)
      : text_(text), out_(out), taken_(taken) {}

  bool null() { push(EventKind::Null); return true; }
  bool boolean(bool value) {
    push(EventKind::Bool).boolean = value;
    return true;
  }
  bool number_integer(std::int64_t value) {
    if (value == 0) {
      // Only "-0" reaches here as a signed zero; it is read as a floating-point number.
      auto& event = push_number(EventKind::Float);
      event.floating = -0.0;
      event.text = "-0";
      return true;
    }
    push_number(EventKind::Integer).integer = value;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    push_number(EventKind::Unsigned).unsigned_integer = value;
    return true;
  }
  bool number_float(double value, const std::string& raw) {
    auto& event = push_number(EventKind::Float);
    event.floating = value;
    event.text = raw;
    return true;
  }
  bool string(std::string& value) {
    push(EventKind::String).text = std::move(value);
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { push(EventKind::BeginObject); return true; }
  bool key(std::string& value) {
    push(EventKind::Key).text = std::move(value);
    return true;
  }
  bool end_object() { push(EventKind::EndObject); return true; }
  bool start_array(std::size_t) { push(EventKind::BeginArray); return true; }
  bool end_array() { push(EventKind::EndArray); return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& error) {
    Event event;
    event.kind = EventKind::SyntaxError;
    event.position = std::min(position, text_.size());
    event.text = syntax_message(error.what());
    out_.push_back(std::move(event));
    return false;
  }

 private:
  Event& push(EventKind kind) {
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
};

void append_value(const nlohmann::json& value, std::vector<Event>& out) {
  Event event;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      event.kind = EventKind::Null;
      break;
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
      event.text = value.dump();
      break;
    case nlohmann::json::value_t::string:
      event.kind = EventKind::String;
      event.text = value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::binary:
      event.kind = EventKind::Null;
      break;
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
  std::size_t taken = 0;
  Collector collector(text, stream.events, taken);
  const char* base = text.data();
  bool whole = nlohmann::json::sax_parse(CountingIterator(base, base, &taken),
                                         CountingIterator(base + text.size(), base, &taken), &collector,
                                         nlohmann::json::input_format_t::json, true, false);
  if (whole) {
    Event end;
    end.kind = EventKind::End;
    end.position = text.size();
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

EventStream events_from_members(const std::vector<std::pair<std::string, nlohmann::json>>& members) {
  EventStream stream;
  Event begin;
  begin.kind = EventKind::BeginObject;
  begin.elements = members.size();
  stream.events.push_back(std::move(begin));
  for (const auto& [key, value] : members) {
    Event key_event;
    key_event.kind = EventKind::Key;
    key_event.text = key;
    stream.events.push_back(std::move(key_event));
    append_value(value, stream.events);
  }
  stream.events.push_back(Event{EventKind::EndObject});
  stream.events.push_back(Event{EventKind::End});
  return stream;
}

EventStream events_from_elements(const std::vector<nlohmann::json>& elements) {
  EventStream stream;
  Event begin;
  begin.kind = EventKind::BeginArray;
  begin.elements = elements.size();
  stream.events.push_back(std::move(begin));
  for (const auto& element : elements) append_value(element, stream.events);
  stream.events.push_back(Event{EventKind::EndArray});
  stream.events.push_back(Event{EventKind::End});
  return stream;
}

}  // namespace talvenne::engine::detail
