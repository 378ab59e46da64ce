// The room's transport: one signalling connection and its peer connections at a time (an RTC
// session), rejoined when the connection drops. Everything here runs on the strand.
//
// transport.cpp joins, resumes, rejoins and ends the room; transport_media.cpp builds a session's
// media; transport_paths.cpp watches its media paths; transport_signal.cpp takes the server's
// messages; transport_publish.cpp publishes the microphone and DTMF and offers the publisher.
#pragma once

#include <boost/asio/strand.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/mailbox.h"
#include "base/result.h"
#include "livekit_min.pb.h"
#include "room/audio_device.h"
#include "room/gate.h"
#include "room/gst_ref.h"
#include "room/media_paths.h"
#include "room/negotiation.h"
#include "room/peer_connection.h"
#include "room/room.h"
#include "room/signal_client.h"
#include "room/signal_url.h"
#include "room/task_group.h"

namespace talvenne::room {

// What a step of the transport gives: done, or why not.
using Done = Result<void, RoomError>;

inline auto room_log() { return log::logger(log::room_target); }

// A peer connection's phase, as its states have told: not connected yet, connected, down after
// being connected (its ICE may still bring it back), or failed for good (no resume brings it back).
enum class LinkPhase { Waiting, Up, Down, Failed };

// One attempt's worth of connection: dropped whole on reconnect or close.
struct RtcSession {
  explicit RtcSession(boost::asio::any_io_executor ex) : media_up(ex), reliable_open(ex) {}
  ~RtcSession();
  void teardown(const RoomError& why);
  // Fails every wait on this session (the media, the data channel, a track, a resume's media)
  // and keeps the rest.
  void stop_waits(const RoomError& why);

  LinkPhase& phase_of(livekit::SignalTarget target) {
    return target == livekit::SUBSCRIBER ? subscriber_phase : publisher_phase;
  }
  LinkPhase primary_phase() const { return subscriber_primary ? subscriber_phase : publisher_phase; }
  // A failed connection: the session cannot be resumed.
  bool media_failed() const { return subscriber_phase == LinkPhase::Failed || publisher_phase == LinkPhase::Failed; }
  static bool was_up(LinkPhase phase) { return phase == LinkPhase::Up || phase == LinkPhase::Down; }

  std::shared_ptr<SignalClient> signal;
  bool signal_joined = false;  // the server has us in the room
  GstRef<GstElement> pipeline;
  std::shared_ptr<Playout> playout;
  // Made when first needed (a publish, data to send, or no primary subscriber): a room that only
  // listens has none.
  std::shared_ptr<PeerConnection> publisher;
  std::shared_ptr<PeerConnection> subscriber;
  IceSettings ice;
  bool subscriber_primary = true;
  LinkPhase subscriber_phase = LinkPhase::Waiting;
  LinkPhase publisher_phase = LinkPhase::Waiting;
  // The primary peer connection is connected.
  Gate media_up;
  Gate reliable_open;
  std::map<std::string, std::shared_ptr<Gate>> pending_tracks;  // cid -> published
  std::map<std::string, std::string> published_sids;            // cid -> track sid
  std::map<std::string, MidTrack> subscribed;                   // mid -> track
  std::set<std::string> requested_tracks;                       // track sids asked for
  Negotiation negotiation;
  GstElement* mic_volume = nullptr;  // the pipeline's
  bool torn_down = false;
  // The pings the join asked for, kept for a resume.
  std::chrono::seconds ping_interval{5};
  std::chrono::seconds ping_timeout{15};
  MediaPaths paths;
  // While resuming: opens once the media is connected (again).
  std::shared_ptr<Gate> media_back;
  // A mute changed while the signalling was down, to be sent once it is back.
  bool mute_unsent = false;
  // The server asked for a new join (a leave with RECONNECT): it will not resume this session.
  bool rejoin_asked = false;
};

class RtcTransport : public std::enable_shared_from_this<RtcTransport> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  RtcTransport(boost::asio::any_io_executor owner, SignalUrl url, std::string token, RoomOptions options);

  Strand& strand() { return strand_; }
  const Mailbox<RoomEvent>& events() const { return events_; }
  const std::string& local_identity() const { return local_identity_; }
  const std::string& room_name() const { return room_name_; }

  boost::asio::awaitable<Result<void, RoomError>> join();
  boost::asio::awaitable<Result<void, RoomError>> publish(std::shared_ptr<LocalAudioTrack> track, TrackSource source);
  boost::asio::awaitable<Result<void, RoomError>> dtmf(std::uint32_t code, std::string digit);
  boost::asio::awaitable<void> close();
  // The owner let go of the room without closing it: the events end now, the leave follows.
  void drop();

 private:
  struct Participant {
    std::string identity;
    std::uint32_t version = 0;
    std::map<std::string, bool> tracks;  // sid -> muted
  };
  static Participant participant_from(const livekit::ParticipantInfo& info);
  struct Microphone {
    std::shared_ptr<LocalAudioTrack> track;
    TrackSource source;
    std::string cid;
    std::string sid;
  };

  // One attempt: a new session joined within the join timeout, or released.
  boost::asio::awaitable<Result<void, RoomError>> join_session();
  boost::asio::awaitable<Result<void, RoomError>> join_steps(std::shared_ptr<RtcSession> session);
  // One attempt to resume the kept session on a new signalling connection, within the join timeout.
  boost::asio::awaitable<Result<void, RoomError>> resume_session(std::shared_ptr<RtcSession> session);
  boost::asio::awaitable<Result<void, RoomError>> resume_steps(std::shared_ptr<RtcSession> session);
  void start_signal(const std::shared_ptr<RtcSession>& session);
  // Samples the session's media paths on the clock while the session lasts.
  static boost::asio::awaitable<void> watch_paths(std::weak_ptr<RtcTransport> transport,
                                                  std::weak_ptr<RtcSession> session, std::shared_ptr<Clock> clock);
  // One sample: a live path gone quiet is a lost connection; a resume waits for the paths.
  void check_paths(const std::shared_ptr<RtcSession>& session);
  // Whether a caller we are subscribed to on this session is publishing (unmuted).
  bool hearing_someone(const RtcSession& session) const;
  // Our publisher's path has gone quiet: the server fails it with the rest, and a resume
  // restarts its ICE.
  static bool publisher_dead(const RtcSession& session);
  // Sends a subscriber that brings no audio a packet whose acknowledgement tells its path is live.
  static bool probe_subscriber(RtcSession& session);
  // The packets both of the session's paths have brought from the server so far.
  static std::uint64_t arrivals(RtcSession& session);
  static bool media_connected(const RtcSession& session);
  Result<void, RoomError> build_media(const std::shared_ptr<RtcSession>& session, const livekit::JoinResponse& join);
  // Makes the session's publisher unless it has one, with its data channels.
  Result<void, RoomError> ensure_publisher(const std::shared_ptr<RtcSession>& session);
  // What a peer connection of the session tells, for `target` (the publisher or the subscriber).
  // They hold the session weakly: a session gone or torn down hears nothing more.
  PeerConnection::Callbacks connection_callbacks(const std::shared_ptr<RtcSession>& session,
                                                 livekit::SignalTarget target);
  static void on_local_candidate(RtcSession& session, livekit::SignalTarget target, const IceCandidate& candidate);
  void on_connection_state(const std::shared_ptr<RtcSession>& session, livekit::SignalTarget target,
                           GstWebRTCPeerConnectionState state);
  boost::asio::awaitable<Result<void, RoomError>> publish_on(std::shared_ptr<RtcSession> session, Microphone& mic);
  void negotiate_publisher(const std::shared_ptr<RtcSession>& session);
  void on_publisher_answer(const std::shared_ptr<RtcSession>& session, const Result<void, RoomError>& applied);
  void on_signal(const std::shared_ptr<RtcSession>& session, livekit::SignalResponse message);
  void answer_subscriber(const std::shared_ptr<RtcSession>& session, const livekit::SessionDescription& offer);
  // The answer to the server's offer `id` is made (or failed): it goes out with the m-lines we
  // do not take marked inactive.
  void send_subscriber_answer(const std::shared_ptr<RtcSession>& session, std::uint32_t id,
                              const std::set<std::string>& inactive, Result<std::string, RoomError> sdp);
  void on_participants(const livekit::ParticipantUpdate& update);
  // Asks for the audio tracks of these participants not asked for yet (only audio is subscribed).
  void subscribe_audio(RtcSession& session,
                       const google::protobuf::RepeatedPtrField<livekit::ParticipantInfo>& participants);
  void on_data(const std::string& bytes);
  void on_audio_track(const std::shared_ptr<RtcSession>& session, const std::string& mid);
  void apply_mute(bool muted);
  // The server muted or unmuted our microphone.
  void server_mute(bool muted);
  // `signal_only`: the signalling connection went and the media may still be up, so a resume is
  // tried first; otherwise the session is dropped and joined again in full.
  void connection_lost(const std::shared_ptr<RtcSession>& session, const std::string& why, bool signal_only);
  boost::asio::awaitable<void> reconnect();
  // After a full rejoin: who left and who came, by identity against `known` (what the owner was
  // told before). Someone missing from a room the server made anew may still be on the way back.
  // `room_before`: the room's sid and the server's node id then.
  void report_rejoin(const std::map<std::string, Participant>& known,
                     const std::pair<std::string, std::string>& room_before);
  // Reports gone whoever is still awaited once their time is up.
  static boost::asio::awaitable<void> expire_awaited(std::weak_ptr<RtcTransport> transport,
                                                     std::shared_ptr<Clock> clock, Clock::steady_time until);
  void finish(std::string reason);
  // Closing by us: the leave to the server, then the room ends (with a Disconnected when a reason
  // is given).
  boost::asio::awaitable<void> leave_room(std::optional<std::string> reason);
  // The one way a room ends: no more rejoins, the session released, the mailbox ended (after a
  // Disconnected when there is a reason to give).
  void end_room(std::optional<std::string> reason);
  std::string identity_of(const std::string& sid) const;
  // Closing, and the server has us on this session's signalling connection: it stays for the leave.
  bool kept_for_leave(const RtcSession& session) const;

  Strand strand_;
  // What GStreamer's threads and the microphone track post through. They hold it weakly: a
  // pipeline let go on GStreamer's own thread, or a track its owner keeps, can outlive the room
  // and its executor, and a strand must not be destroyed after its executor.
  std::shared_ptr<Strand> post_target_;
  Post poster() const;
  Mailbox<RoomEvent> events_;
  SignalUrl url_;
  std::string token_;
  RoomOptions options_;
  enum class Phase { Joining, Connected, Reconnecting, Closed } phase_ = Phase::Joining;
  std::shared_ptr<RtcSession> session_;
  std::string local_sid_;
  std::string local_identity_;
  std::string room_name_;
  std::map<std::string, Participant> participants_;  // by sid
  std::string room_sid_;
  std::string server_node_;
  // In the room before a rejoin into a room made anew and not back yet, by identity: reported
  // gone at their time unless they come back first.
  struct Awaited {
    Clock::steady_time until;
  };
  std::map<std::string, Awaited> awaited_;
  std::optional<Microphone> mic_;
  std::uint32_t sequence_ = 0;
  // The reconnect task; one that just finished may still be on its way out when a new loss
  // spawns the next. Closing cancels them and waits for them.
  TaskGroup reconnects_;
  // The sessions' path watches and the waits for the awaited; the room's end cancels them.
  TaskGroup watches_;
};

}  // namespace talvenne::room
