// The engine's records: what its answers, the vault entry and its signals hold, and their readers.
// Field names are the JSON keys, so code and wire read alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/result.h"

namespace talvenne::records {

// A point in time in UTC, read from an RFC 3339 text.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// Why a text did not read as a record; the position is there when the reader worked on text.
struct ReadError {
  std::string message;
  std::optional<std::size_t> line;
  std::optional<std::size_t> column;

  // "{message} at line {line} column {column}", or the message alone.
  std::string text() const;
  AppError to_app_error() const { return error_from_json_error(message, line, column); }
};

template <class T>
using ReadResult = Result<T, ReadError>;

// The wrapper of every engine answer.
template <class T>
struct Envelope {
  bool success = false;
  std::optional<std::string> message;
  std::optional<T> data;
};

// Data of the pairing and token-refresh answers.
struct Tokens {
  std::string deviceId;
  std::string kind = "PERSONAL";
  std::string accessToken;
  std::uint64_t expiresIn = 0;
  std::string refreshToken;
};

// The vault entry's record.
struct Credentials {
  std::string engine_url;
  std::string device_id;
  std::string kind = "PERSONAL";
  std::string key;
  std::string refresh_token;
};

// A grant to join one LiveKit room.
struct RoomToken {
  std::string url;
  std::string room;
  std::string token;
};

struct Me {
  std::string name;
  std::string status;
  bool online = false;
};

struct Privacy {
  bool allowDecline = true;
  bool allowCallBack = true;
  bool allowDialPad = true;
};

struct Line {
  std::string id;
  std::string e164;
  std::optional<std::string> label;
};

struct WaitingCaller {
  std::string callId;
  std::int64_t position = 0;
  std::optional<std::string> from;
  std::optional<std::string> name;
  Timestamp since{};
};

struct Mate {
  std::string ref;
  std::string name;
  std::string status;
  bool online = false;
};

struct Department {
  std::string id;
  std::string name;
  std::int64_t waiting = 0;
  std::optional<Timestamp> oldestSince;
  std::vector<WaitingCaller> callers;
  // None and an empty team are different things to the desk.
  std::optional<std::vector<Mate>> team;
};

struct Today {
  std::int64_t answered = 0;
  std::int64_t missed = 0;
  std::int64_t declined = 0;
  std::int64_t talkSec = 0;
};

struct RecentCall {
  std::string callId;
  std::string direction;
  std::optional<std::string> number;
  std::optional<std::string> name;
  std::optional<Timestamp> at;
  std::optional<std::int64_t> seconds;
  std::optional<std::string> result;
};

// The desk as GET /v1/agent/me reports it.
struct DeskView {
  Me agent;
  std::optional<std::string> business;
  Privacy privacy;
  std::vector<Line> lines;
  std::vector<Department> departments;
  Today today;
  std::vector<RecentCall> recent;
};

struct OnShift {
  std::string name;
  Timestamp since{};
};

struct StationView {
  std::string name;
  std::optional<std::string> business;
  std::optional<OnShift> onShift;
};

// One directory hit.
struct Found {
  std::string number;
  std::optional<std::string> name;
  std::optional<std::string> label;
  std::optional<std::string> callId;
  std::optional<Timestamp> at;
  std::int64_t calls = 0;
};

// Answer bodies.
ReadResult<Envelope<std::vector<Found>>> parse_search_answer(std::string_view body);
ReadResult<Envelope<StationView>> parse_station_answer(std::string_view body);
ReadResult<Envelope<DeskView>> parse_desk_answer(std::string_view body);
ReadResult<Envelope<RoomToken>> parse_room_token_answer(std::string_view body);
// An acknowledgement: data of any form (null reads as none).
ReadResult<Envelope<nlohmann::json>> parse_ack_answer(std::string_view body);

// Any JSON value (the pairing and token answers), then Tokens out of its "data".
ReadResult<nlohmann::json> parse_json_value(std::string_view body);
ReadResult<Tokens> tokens_from_value(nlohmann::json value);

// The vault entry's text.
ReadResult<Credentials> parse_credentials(std::string_view text);
// The vault entry's text for a record: compact, members in the record's own order.
std::string credentials_text(const Credentials& credentials);

// Compact JSON with object keys in ascending byte order, as request bodies are sent.
std::string compact_json(const nlohmann::json& value);

// An RFC 3339 date-time with an offset, with the engine's tolerances; the error is the date
// parser's message.
Result<Timestamp, std::string> parse_timestamp(std::string_view text);

}  // namespace talvenne::records
