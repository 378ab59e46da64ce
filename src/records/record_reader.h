// The strict record-reading rules over a JSON event list: kinds, presence, object and array forms,
// duplicate and missing fields, depth. Records describe their fields; these templates do the rest.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_events.h"
#include "records/records.h"

namespace talvenne::records::detail {

using ReadStatus = Result<void, ReadError>;

// Arrays and objects read into a value nest at most this deep.
inline constexpr int max_depth = 127;

class EventReader {
 public:
  explicit EventReader(EventStream stream) : stream_(std::move(stream)) {}

  const Event& peek() const { return stream_.events[index_]; }
  // The next event; the last one (end or a syntax error) is never passed.
  const Event& take() {
    const Event& event = stream_.events[index_];
    if (index_ + 1 < stream_.events.size()) ++index_;
    return event;
  }
  bool from_text() const { return stream_.from_text; }
  // Where the reader is in its events, for keeping a stretch of them.
  std::size_t index() const { return index_; }
  const std::vector<Event>& events() const { return stream_.events; }

  // An error at the place of this event (line and column when reading text).
  ReadError error_at(const Event& event, std::string message) const;
  // Takes the event that starts a value; fails on a syntax error or the end of the input.
  Result<const Event*, ReadError> take_value();
  // Counts one more level of nesting for a value that is read; fails past the limit.
  ReadStatus enter(const Event& event);
  void leave() { --depth_; }
  // Reads past one well-formed value of any depth, keeping nothing.
  ReadStatus skip_value();
  // Reads past one value as if it were read into a JSON value (depth, numbers), keeping nothing.
  ReadStatus check_value();
  // Only blanks may follow the value just read.
  ReadStatus expect_end();

 private:
  ReadError syntax_error(const Event& event) const;
  // take_value, but a number out of range is taken too.
  Result<const Event*, ReadError> take_any();

  EventStream stream_;
  std::size_t index_ = 0;
  int depth_ = 0;
};

// What a value that was not of the expected kind was.
std::string found_text(const Event& event);
ReadError wrong_kind(const EventReader& reader, const Event& event, std::string_view expected);

ReadStatus read_value(EventReader& reader, std::string& out);
ReadStatus read_value(EventReader& reader, bool& out);
ReadStatus read_value(EventReader& reader, std::int64_t& out);
ReadStatus read_value(EventReader& reader, std::uint64_t& out);
ReadStatus read_value(EventReader& reader, Timestamp& out);
ReadStatus read_value(EventReader& reader, nlohmann::json& out);

// The engine's records (records.cpp).
ReadStatus read_value(EventReader& reader, Tokens& out);
ReadStatus read_value(EventReader& reader, Credentials& out);
ReadStatus read_value(EventReader& reader, RoomToken& out);
ReadStatus read_value(EventReader& reader, Me& out);
ReadStatus read_value(EventReader& reader, Privacy& out);
ReadStatus read_value(EventReader& reader, Line& out);
ReadStatus read_value(EventReader& reader, WaitingCaller& out);
ReadStatus read_value(EventReader& reader, Mate& out);
ReadStatus read_value(EventReader& reader, Department& out);
ReadStatus read_value(EventReader& reader, Today& out);
ReadStatus read_value(EventReader& reader, RecentCall& out);
ReadStatus read_value(EventReader& reader, DeskView& out);
ReadStatus read_value(EventReader& reader, OnShift& out);
ReadStatus read_value(EventReader& reader, StationView& out);
ReadStatus read_value(EventReader& reader, Found& out);

template <class T>
ReadStatus read_value(EventReader& reader, std::vector<T>& out) {
  auto begin = reader.take_value();
  if (!begin) return std::move(begin).error();
  if ((*begin)->kind != EventKind::BeginArray) return wrong_kind(reader, **begin, "a sequence");
  if (auto entered = reader.enter(**begin); !entered) return entered;
  out.clear();
  while (reader.peek().kind != EventKind::EndArray) {
    T element{};
    if (auto read = read_value(reader, element); !read) return read;
    out.push_back(std::move(element));
  }
  reader.take();
  reader.leave();
  return {};
}

template <class T>
ReadStatus read_value(EventReader& reader, std::optional<T>& out) {
  if (reader.peek().kind == EventKind::Null) {
    reader.take();
    out.reset();
    return {};
  }
  T value{};
  if (auto read = read_value(reader, value); !read) return read;
  out = std::move(value);
  return {};
}

enum class Presence { Required, Optional, Defaulted };

template <class T>
struct FieldDef {
  std::string_view key;
  Presence presence;
  ReadStatus (*read)(EventReader&, T&);
};

template <class T>
struct RecordDef {
  std::string_view name;  // "struct Me": what a value of the wrong kind was expected to be
  std::span<const FieldDef<T>> fields;
};

// Which fields an object has read, by index.
using SeenFields = std::bitset<16>;

// Converts to any member's type, to count an aggregate's members.
struct AnyMember {
  template <class M>
  operator M&() const&& noexcept;  // only named in unevaluated checks
};

template <class T, std::size_t... I>
constexpr bool takes_initialisers(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyMember{})...}; };
}

// How many members the aggregate T has: the most initialisers T{...} takes.
template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (takes_initialisers<T>(std::make_index_sequence<N + 1>{}))
    return member_count<T, N + 1>();
  else
    return N;
}

// A record's rules, checked when compiled: a field for each member of T (the array form counts
// on it), and no more than an object's reading can keep apart.
template <class T, std::size_t N>
constexpr RecordDef<T> record(std::string_view name, const FieldDef<T> (&fields)[N]) {
  static_assert(N == member_count<T>(), "every member of the record needs its field, and only those");
  static_assert(N <= SeenFields().size(), "more fields than an object's reading keeps apart");
  return {name, fields};
}

template <class>
struct member_pointer_traits;
template <class C, class M>
struct member_pointer_traits<M C::*> {
  using owner = C;
};
template <auto Member>
using owner_t = typename member_pointer_traits<decltype(Member)>::owner;

template <auto Member>
ReadStatus read_member(EventReader& reader, owner_t<Member>& out) {
  return read_value(reader, out.*Member);
}

template <auto Member>
constexpr FieldDef<owner_t<Member>> field(std::string_view key, Presence presence) {
  return {key, presence, &read_member<Member>};
}

// The error of an event that has no place where it stands (a syntax error, in practice).
ReadError unexpected(EventReader& reader);
ReadError duplicate_field(const EventReader& reader, const Event& at, std::string_view key);
ReadError missing_field(const EventReader& reader, const Event& at, std::string_view key);
// An array too short: "invalid length 1, expected struct Me with 3 elements".
ReadError invalid_length(const EventReader& reader, const Event& at, std::size_t length, std::string_view record,
                         std::size_t fields);
// More elements than the record has fields.
ReadError too_many_elements(const EventReader& reader, const Event& begin, const Event& at, std::size_t fields);

template <class T>
ReadStatus read_record(EventReader& reader, T& out, const RecordDef<T>& def) {
  auto begin_result = reader.take_value();
  if (!begin_result) return std::move(begin_result).error();
  const Event& begin = **begin_result;
  const auto& fields = def.fields;
  if (begin.kind == EventKind::BeginObject) {
    if (auto entered = reader.enter(begin); !entered) return entered;
    SeenFields seen;
    while (true) {
      const Event& next = reader.peek();
      if (next.kind == EventKind::EndObject) break;
      if (next.kind != EventKind::Key) return unexpected(reader);
      const Event& key = reader.take();
      std::size_t index = 0;
      while (index < fields.size() && fields[index].key != key.text) ++index;
      if (index == fields.size()) {
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
        continue;
      }
      if (seen[index]) return duplicate_field(reader, key, fields[index].key);
      seen[index] = true;
      if (auto read = fields[index].read(reader, out); !read) return read;
    }
    const Event& end = reader.take();
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (fields[index].presence == Presence::Required && !seen[index])
        return missing_field(reader, end, fields[index].key);
    }
    reader.leave();
    return {};
  }
  if (begin.kind == EventKind::BeginArray) {
    if (auto entered = reader.enter(begin); !entered) return entered;
    for (std::size_t index = 0; index < fields.size(); ++index) {
      const Event& next = reader.peek();
      if (next.kind == EventKind::EndArray) {
        if (fields[index].presence == Presence::Defaulted) continue;
        return invalid_length(reader, next, index, def.name, fields.size());
      }
      if (auto read = fields[index].read(reader, out); !read) return read;
    }
    const Event& next = reader.peek();
    if (next.kind != EventKind::EndArray) {
      if (next.kind == EventKind::SyntaxError) return unexpected(reader);
      return too_many_elements(reader, begin, next, fields.size());
    }
    reader.take();
    reader.leave();
    return {};
  }
  return wrong_kind(reader, begin, def.name);
}

// A whole text read as one value of T, only blanks around it.
template <class T>
ReadResult<T> read_text(std::string_view text) {
  EventReader reader(events_from_text(text));
  T out{};
  if (auto read = read_value(reader, out); !read) return std::move(read).error();
  if (auto end = reader.expect_end(); !end) return std::move(end).error();
  return out;
}

// A value read from a list of events made from parsed JSON (no positions).
template <class T>
ReadResult<T> read_events(EventStream stream) {
  EventReader reader(std::move(stream));
  T out{};
  if (auto read = read_value(reader, out); !read) return std::move(read).error();
  return out;
}

}  // namespace talvenne::records::detail
