// The engine's records: their fields as the reading rules see them, and the entry points.
#include "records/records.h"

#include "records/record_reader.h"

namespace talvenne::records {

// With only one of line and column set, the message still goes out alone.
std::string ReadError::text() const {
  if (line && column) return message + " at line " + std::to_string(*line) + " column " + std::to_string(*column);
  return message;
}

namespace detail {
namespace {

// Presence decides what a missing key does: Required makes the read fail, Optional leaves the
// std::optional empty, and Defaulted keeps the member initializer from the struct, though an
// explicit null there still fails. A Defaulted field therefore depends on its initializer in
// records.h.
constexpr auto Required = Presence::Required;
constexpr auto Optional = Presence::Optional;
constexpr auto Defaulted = Presence::Defaulted;

// Without a kind key, kind stays "PERSONAL", its initializer in Tokens. The order of rows matters
// in these tables, as a record can also arrive as an array, whose elements carry no keys.
constexpr FieldDef<Tokens> tokens_fields[] = {
    field<&Tokens::deviceId>("deviceId", Required),         field<&Tokens::kind>("kind", Defaulted),
    field<&Tokens::accessToken>("accessToken", Required),   field<&Tokens::expiresIn>("expiresIn", Required),
    field<&Tokens::refreshToken>("refreshToken", Required),
};

// These keys must match the ones credentials_text writes. Renaming a Required one here alone would
// make the entries it wrote unreadable.
constexpr FieldDef<Credentials> credentials_fields[] = {
    field<&Credentials::engine_url>("engine_url", Required),
    field<&Credentials::device_id>("device_id", Required),
    field<&Credentials::kind>("kind", Defaulted),
    field<&Credentials::key>("key", Required),
    field<&Credentials::refresh_token>("refresh_token", Required),
};

constexpr FieldDef<RoomToken> room_token_fields[] = {
    field<&RoomToken::url>("url", Required),
    field<&RoomToken::room>("room", Required),
    field<&RoomToken::token>("token", Required),
};

constexpr FieldDef<Me> me_fields[] = {
    field<&Me::name>("name", Required),
    field<&Me::status>("status", Required),
    field<&Me::online>("online", Required),
};

// A permission the answer leaves out counts as granted, since all three initializers are true.
constexpr FieldDef<Privacy> privacy_fields[] = {
    field<&Privacy::allowDecline>("allowDecline", Defaulted),
    field<&Privacy::allowCallBack>("allowCallBack", Defaulted),
    field<&Privacy::allowDialPad>("allowDialPad", Defaulted),
};

constexpr FieldDef<Line> line_fields[] = {
    field<&Line::id>("id", Required),
    field<&Line::e164>("e164", Required),
    field<&Line::label>("label", Optional),
};

// A missing callId gives an empty string rather than an error, so code that matches callers by id
// has to expect an empty one.
constexpr FieldDef<WaitingCaller> waiting_caller_fields[] = {
    field<&WaitingCaller::callId>("callId", Defaulted), field<&WaitingCaller::position>("position", Required),
    field<&WaitingCaller::from>("from", Optional),      field<&WaitingCaller::name>("name", Optional),
    field<&WaitingCaller::since>("since", Required),
};

constexpr FieldDef<Mate> mate_fields[] = {
    field<&Mate::ref>("ref", Required),
    field<&Mate::name>("name", Required),
    field<&Mate::status>("status", Required),
    field<&Mate::online>("online", Required),
};

// waiting and the length of callers are read independently and not compared: waiting 3 without a
// callers key gives 3 and an empty vector.
constexpr FieldDef<Department> department_fields[] = {
    field<&Department::id>("id", Required),
    field<&Department::name>("name", Required),
    field<&Department::waiting>("waiting", Required),
    field<&Department::oldestSince>("oldestSince", Optional),
    field<&Department::callers>("callers", Defaulted),
    field<&Department::team>("team", Optional),
};

// An answer without declined reads the same as one that says 0.
constexpr FieldDef<Today> today_fields[] = {
    field<&Today::answered>("answered", Required),
    field<&Today::missed>("missed", Required),
    field<&Today::declined>("declined", Defaulted),
    field<&Today::talkSec>("talkSec", Required),
};

// The optional members keep absent apart from zero: no seconds key gives none, while seconds 0
// gives a set value of 0.
constexpr FieldDef<RecentCall> recent_call_fields[] = {
    field<&RecentCall::callId>("callId", Required), field<&RecentCall::direction>("direction", Required),
    field<&RecentCall::number>("number", Optional), field<&RecentCall::name>("name", Optional),
    field<&RecentCall::at>("at", Optional),         field<&RecentCall::seconds>("seconds", Optional),
    field<&RecentCall::result>("result", Optional),
};

// An absent privacy gives a default Privacy with its three permissions true, and absent lines give
// an empty vector. departments and recent may be empty arrays, but their keys have to be there.
constexpr FieldDef<DeskView> desk_view_fields[] = {
    field<&DeskView::agent>("agent", Required),
    field<&DeskView::business>("business", Optional),
    field<&DeskView::privacy>("privacy", Defaulted),
    field<&DeskView::lines>("lines", Defaulted),
    field<&DeskView::departments>("departments", Required),
    field<&DeskView::today>("today", Required),
    field<&DeskView::recent>("recent", Required),
};

constexpr FieldDef<OnShift> on_shift_fields[] = {
    field<&OnShift::name>("name", Required),
    field<&OnShift::since>("since", Required),
};

// onShift may be absent, but one that is present has to satisfy on_shift_fields and so needs both
// name and since.
constexpr FieldDef<StationView> station_view_fields[] = {
    field<&StationView::name>("name", Required),
    field<&StationView::business>("business", Optional),
    field<&StationView::onShift>("onShift", Optional),
};

constexpr FieldDef<Found> found_fields[] = {
    field<&Found::number>("number", Required), field<&Found::name>("name", Optional),
    field<&Found::label>("label", Optional),   field<&Found::callId>("callId", Optional),
    field<&Found::at>("at", Optional),         field<&Found::calls>("calls", Required),
};

}  // namespace

// The overloads only pair a table with a label; read_record does the work. A member that is itself
// a record, such as DeskView's agent, is read by its own type's rules, so a new record type needs
// a struct, a table and an overload.
ReadStatus read_value(EventReader& r, Tokens& out) {
  return read_record(r, out, record("struct Tokens", tokens_fields));
}
ReadStatus read_value(EventReader& r, Credentials& out) {
  return read_record(r, out, record("struct Credentials", credentials_fields));
}
ReadStatus read_value(EventReader& r, RoomToken& out) {
  return read_record(r, out, record("struct RoomToken", room_token_fields));
}
ReadStatus read_value(EventReader& r, Me& out) { return read_record(r, out, record("struct Me", me_fields)); }
ReadStatus read_value(EventReader& r, Privacy& out) {
  // Every field has a default, so no array is too short.
  return read_record(r, out, record("struct Privacy", privacy_fields));
}
ReadStatus read_value(EventReader& r, Line& out) { return read_record(r, out, record("struct Line", line_fields)); }
// Queue signals hold WaitingCaller values too, so a change to this table also changes what
// parse_signal accepts.
ReadStatus read_value(EventReader& r, WaitingCaller& out) {
  return read_record(r, out, record("struct WaitingCaller", waiting_caller_fields));
}
ReadStatus read_value(EventReader& r, Mate& out) { return read_record(r, out, record("struct Mate", mate_fields)); }
ReadStatus read_value(EventReader& r, Department& out) {
  return read_record(r, out, record("struct Department", department_fields));
}
ReadStatus read_value(EventReader& r, Today& out) { return read_record(r, out, record("struct Today", today_fields)); }
ReadStatus read_value(EventReader& r, RecentCall& out) {
  return read_record(r, out, record("struct RecentCall", recent_call_fields));
}
ReadStatus read_value(EventReader& r, DeskView& out) {
  return read_record(r, out, record("struct DeskView", desk_view_fields));
}
ReadStatus read_value(EventReader& r, OnShift& out) {
  return read_record(r, out, record("struct OnShift", on_shift_fields));
}
ReadStatus read_value(EventReader& r, StationView& out) {
  return read_record(r, out, record("struct StationView", station_view_fields));
}
ReadStatus read_value(EventReader& r, Found& out) { return read_record(r, out, record("struct Found", found_fields)); }

// success, message and data are not checked against each other. A body with success false, a
// message and no data still reads without error, so a good result says only that the form was
// right; callers have to look at success and data themselves.
template <class T>
ReadStatus read_value(EventReader& r, Envelope<T>& out) {
  // The table sits inside the function because it depends on T: each payload type gets its own
  // constant table.
  static constexpr FieldDef<Envelope<T>> fields[] = {
      field<&Envelope<T>::success>("success", Required),
      field<&Envelope<T>::message>("message", Optional),
      field<&Envelope<T>::data>("data", Optional),
  };
  return read_record(r, out, record("struct Envelope", fields));
}

}  // namespace detail

// An empty array in data gives a set but empty vector, which differs from data left out.
ReadResult<Envelope<std::vector<Found>>> parse_search_answer(std::string_view body) {
  return detail::read_text<Envelope<std::vector<Found>>>(body);
}
ReadResult<Envelope<StationView>> parse_station_answer(std::string_view body) {
  return detail::read_text<Envelope<StationView>>(body);
}
ReadResult<Envelope<DeskView>> parse_desk_answer(std::string_view body) {
  return detail::read_text<Envelope<DeskView>>(body);
}
ReadResult<Envelope<RoomToken>> parse_room_token_answer(std::string_view body) {
  return detail::read_text<Envelope<RoomToken>>(body);
}
ReadResult<Envelope<nlohmann::json>> parse_ack_answer(std::string_view body) {
  return detail::read_text<Envelope<nlohmann::json>>(body);
}
ReadResult<nlohmann::json> parse_json_value(std::string_view body) { return detail::read_text<nlohmann::json>(body); }
// The value becomes events like those of a text, so tokens_fields applies unchanged. There is no
// text to point into, so an error carries no line or column.
ReadResult<Tokens> tokens_from_value(nlohmann::json value) {
  return detail::read_events<Tokens>(detail::events_from_value(value));
}
ReadResult<Credentials> parse_credentials(std::string_view text) { return detail::read_text<Credentials>(text); }

std::string compact_json(const nlohmann::json& value) {
  // std::map keeps object keys in ascending byte order already.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The object is put together by hand because an nlohmann::json object would sort its keys and put
// device_id before engine_url. A field added to Credentials has to be added both here and in
// credentials_fields.
std::string credentials_text(const Credentials& c) {
  // Quotes and escapes one string, so a quote or backslash in a value cannot end it early: a"b
  // becomes "a\"b".
  auto text = [](const std::string& s) { return compact_json(nlohmann::json(s)); };
  return "{\"engine_url\":" + text(c.engine_url) + ",\"device_id\":" + text(c.device_id) + ",\"kind\":" + text(c.kind) +
         ",\"key\":" + text(c.key) + ",\"refresh_token\":" + text(c.refresh_token) + "}";
}

}  // namespace talvenne::records
