// Signals are read in two steps: the packet's members are stored as JSON values with the tag set
// apart, then the tagged kind's fields are read from the stored values by the record rules.
#include "records/signal.h"

#include "records/record_reader.h"

namespace talvenne::records {
namespace detail {
namespace {

constexpr auto Required = Presence::Required;
constexpr auto Optional = Presence::Optional;
constexpr auto Defaulted = Presence::Defaulted;

constexpr FieldDef<Ring> ring_fields[] = {
    field<&Ring::callId>("callId", Required),         field<&Ring::from>("from", Required),
    field<&Ring::department>("department", Optional), field<&Ring::name>("name", Optional),
    field<&Ring::label>("label", Optional),           field<&Ring::note>("note", Optional),
};
constexpr FieldDef<Outgoing> outgoing_fields[] = {
    field<&Outgoing::callId>("callId", Required), field<&Outgoing::to>("to", Required),
    field<&Outgoing::name>("name", Optional),     field<&Outgoing::label>("label", Optional),
    field<&Outgoing::note>("note", Optional),
};
constexpr FieldDef<CallAnswered> call_answered_fields[] = {field<&CallAnswered::callId>("callId", Required)};
constexpr FieldDef<CallRecording> call_recording_fields[] = {field<&CallRecording::callId>("callId", Required)};
constexpr FieldDef<CallEnded> call_ended_fields[] = {field<&CallEnded::callId>("callId", Required)};
constexpr FieldDef<RingCancel> ring_cancel_fields[] = {
    field<&RingCancel::callId>("callId", Required),
    field<&RingCancel::reason>("reason", Optional),
};
constexpr FieldDef<Status> status_fields[] = {
    field<&Status::status>("status", Required),
    field<&Status::online>("online", Required),
};
constexpr FieldDef<Team> team_fields[] = {
    field<&Team::ref>("ref", Required),
    field<&Team::status>("status", Required),
    field<&Team::online>("online", Required),
};
constexpr FieldDef<Queue> queue_fields[] = {
    field<&Queue::departmentId>("departmentId", Required),
    field<&Queue::waiting>("waiting", Required),
    field<&Queue::oldestSince>("oldestSince", Optional),
    // Empty when absent; null still fails.
    field<&Queue::callers>("callers", Defaulted),
};
constexpr FieldDef<Shift> shift_fields[] = {
    field<&Shift::deviceId>("deviceId", Required),
    field<&Shift::state>("state", Required),
};
constexpr FieldDef<DeviceRevoked> device_revoked_fields[] = {field<&DeviceRevoked::deviceId>("deviceId", Required)};
constexpr FieldDef<Config> config_fields[] = {
    field<&Config::version>("version", Required),
    field<&Config::changed>("changed", Required),
};

// What step one keeps of a packet: each member's events as they came, so what is read from them
// in step two is exactly what a record reader reading the text would see, repeated keys included.
struct Stored {
  std::string tag;
  bool object = true;
  // Object form: each member's key and value events, in arrival order; array form: the
  // elements after the tag.
  std::vector<Event> events;
  std::size_t count = 0;  // members or elements
};

// Checks the value at the reader as a JSON value and keeps its events.
ReadStatus store_value(EventReader& reader, Stored& stored) {
  const std::size_t from = reader.index();
  if (auto checked = reader.check_value(); !checked) return checked;
  const auto& events = reader.events();
  stored.events.insert(stored.events.end(), events.begin() + static_cast<std::ptrdiff_t>(from),
                       events.begin() + static_cast<std::ptrdiff_t>(reader.index()));
  ++stored.count;
  return {};
}

ReadResult<Stored> store_packet(EventReader& reader) {
  auto begin_result = reader.take_value();
  if (!begin_result) return std::move(begin_result).error();
  const Event& begin = **begin_result;
  Stored stored;
  if (begin.kind == EventKind::BeginObject) {
    if (auto entered = reader.enter(begin); !entered) return std::move(entered).error();
    bool tagged = false;
    while (reader.peek().kind != EventKind::EndObject) {
      if (reader.peek().kind != EventKind::Key) return unexpected(reader);
      const Event& key = reader.take();
      if (key.text == "type") {
        if (tagged) return duplicate_field(reader, key, "type");
        tagged = true;
        if (auto read = read_value(reader, stored.tag); !read) return std::move(read).error();
        continue;
      }
      stored.events.push_back(key);
      if (auto kept = store_value(reader, stored); !kept) return std::move(kept).error();
    }
    const Event& end = reader.take();
    if (!tagged) return missing_field(reader, end, "type");
    reader.leave();
    return stored;
  }
  if (begin.kind == EventKind::BeginArray) {
    if (auto entered = reader.enter(begin); !entered) return std::move(entered).error();
    stored.object = false;
    if (reader.peek().kind == EventKind::EndArray) return missing_field(reader, reader.peek(), "type");
    if (auto read = read_value(reader, stored.tag); !read) return std::move(read).error();
    while (reader.peek().kind != EventKind::EndArray) {
      if (auto kept = store_value(reader, stored); !kept) return std::move(kept).error();
    }
    reader.take();
    reader.leave();
    return stored;
  }
  return wrong_kind(reader, begin, "internally tagged enum Signal");
}

// The stored members as an object of their own, or the stored elements as an array, without
// positions: the second step reads values, not text.
EventStream stored_stream(const Stored& stored) {
  EventStream stream;
  Event begin;
  begin.kind = stored.object ? EventKind::BeginObject : EventKind::BeginArray;
  begin.elements = stored.count;
  stream.events.reserve(stored.events.size() + 3);
  stream.events.push_back(std::move(begin));
  stream.events.insert(stream.events.end(), stored.events.begin(), stored.events.end());
  stream.events.push_back(Event{stored.object ? EventKind::EndObject : EventKind::EndArray});
  stream.events.push_back(Event{EventKind::End});
  return stream;
}

template <class Kind>
ReadResult<Signal> read_kind(const Stored& stored, const RecordDef<Kind>& def) {
  EventReader reader(stored_stream(stored));
  Kind kind{};
  if (auto read = read_record(reader, kind, def); !read) return std::move(read).error();
  return Signal(std::move(kind));
}

ReadResult<Signal> read_stored(const Stored& stored) {
  const std::string& tag = stored.tag;
  if (tag == "ring") return read_kind(stored, record("struct variant Signal::Ring", ring_fields));
  if (tag == "outgoing") return read_kind(stored, record("struct variant Signal::Outgoing", outgoing_fields));
  if (tag == "call_answered")
    return read_kind(stored, record("struct variant Signal::CallAnswered", call_answered_fields));
  if (tag == "call_recording")
    return read_kind(stored, record("struct variant Signal::CallRecording", call_recording_fields));
  if (tag == "call_ended") return read_kind(stored, record("struct variant Signal::CallEnded", call_ended_fields));
  if (tag == "ring_cancel") return read_kind(stored, record("struct variant Signal::RingCancel", ring_cancel_fields));
  if (tag == "status") return read_kind(stored, record("struct variant Signal::Status", status_fields));
  if (tag == "team") return read_kind(stored, record("struct variant Signal::Team", team_fields));
  if (tag == "queue") return read_kind(stored, record("struct variant Signal::Queue", queue_fields));
  if (tag == "shift") return read_kind(stored, record("struct variant Signal::Shift", shift_fields));
  if (tag == "device_revoked")
    return read_kind(stored, record("struct variant Signal::DeviceRevoked", device_revoked_fields));
  if (tag == "config") return read_kind(stored, record("struct variant Signal::Config", config_fields));
  // Every other tag, now or later, is an event this program does not act on.
  return read_kind(stored, RecordDef<Other>{"unit variant Signal::Other", {}});
}

}  // namespace
}  // namespace detail

ReadResult<Signal> parse_signal(std::string_view payload) {
  detail::EventReader reader(detail::events_from_text(payload));
  auto stored = detail::store_packet(reader);
  if (!stored) return std::move(stored).error();
  if (auto end = reader.expect_end(); !end) return std::move(end).error();
  return detail::read_stored(*stored);
}

}  // namespace talvenne::records
