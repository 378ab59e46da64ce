// The engine's live events, as they arrive in LiveKit data packets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/records.h"

namespace talvenne::records {

struct Ring {
  std::string callId;
  std::string from;
  std::optional<std::string> department;
  std::optional<std::string> name;
  std::optional<std::string> label;
  std::optional<std::string> note;
};

struct Outgoing {
  std::string callId;
  std::string to;
  std::optional<std::string> name;
  std::optional<std::string> label;
  std::optional<std::string> note;
};

struct CallAnswered {
  std::string callId;
};

struct CallRecording {
  std::string callId;
};

struct CallEnded {
  std::string callId;
};

struct RingCancel {
  std::string callId;
  std::optional<std::string> reason;
};

struct Status {
  std::string status;
  bool online = false;
};

struct Team {
  std::string ref;
  std::string status;
  bool online = false;
};

struct Queue {
  std::string departmentId;
  std::int64_t waiting = 0;
  std::optional<Timestamp> oldestSince;
  std::vector<WaitingCaller> callers;
};

struct Shift {
  std::string deviceId;
  std::string state;
};

struct DeviceRevoked {
  std::string deviceId;
};

struct Config {
  std::int64_t version = 0;
  std::vector<std::string> changed;
};

// Any tag this program does not act on.
struct Other {};

using Signal = std::variant<Ring, Outgoing, CallAnswered, CallRecording, CallEnded, RingCancel, Status, Team, Queue,
                            Shift, DeviceRevoked, Config, Other>;

// One data packet's payload; a packet that is no valid signal gives an error and is meant to be dropped.
ReadResult<Signal> parse_signal(std::string_view payload);

}  // namespace talvenne::records
