/*
 * Reads and rewrites session descriptions as plain text, and converts the ICE server URLs and
 * candidate JSON that go with them. Except for answer_as_dtls_server, the functions that take SDP
 * split it into lines first, and those that return SDP write each line back with CRLF. Lines
 * before the first m= line form the session part; sections keep their order, because candidates
 * and mids are matched to them by position. The only state kept between calls is a random
 * generator per thread.
 */
#include "room/sdp_tools.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <sstream>

#include "base/url_text.h"

namespace talvenne::room {

namespace {

std::vector<std::string> split_lines(std::string_view sdp) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < sdp.size()) {
    auto end = sdp.find('\n', start);
    // A last line without a newline still counts: end becomes the size, start goes one past it,
    // and the loop stops.
    if (end == std::string_view::npos) end = sdp.size();
    std::string line(sdp.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are dropped, so callers may look at a line's start without meeting a blank one.
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// substr shortens the count to what is there, so a text shorter than the prefix compares unequal
// instead of failing.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The payload type named by "a=rtpmap:PT …", "a=fmtp:PT …" or "a=rtcp-fb:PT …".
std::optional<std::string> attribute_pt(const std::string& line) {
  for (std::string_view prefix : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"}) {
    if (starts_with(line, prefix)) {
      auto rest = line.substr(prefix.size());
      // Without a space the whole rest is the payload type. "a=rtcp-fb:* nack" gives "*", which
      // matches no numbered type, so such a line is kept.
      return rest.substr(0, rest.find(' '));
    }
  }
  return std::nullopt;
}

// Splits "PA_x|TR_y TR_y" into participant and track.
std::optional<MidTrack> parse_msid(std::string_view value) {
  auto space = value.find(' ');
  std::string_view stream = value.substr(0, space);
  std::string_view track = space == std::string_view::npos ? std::string_view{} : value.substr(space + 1);
  if (auto end = track.find(' '); end != std::string_view::npos) track = track.substr(0, end);
  MidTrack out;
  auto bar = stream.find('|');
  // With a bar, the part after it is the track only if it starts with TR; otherwise the second
  // word is. "PA_x|TR_y TR_z" gives TR_y, while "PA_x|cam TR_z" and "PA_x TR_z" both give TR_z.
  if (bar != std::string_view::npos) {
    out.participant_sid = std::string(stream.substr(0, bar));
    auto stream_track = stream.substr(bar + 1);
    out.track_sid = std::string(starts_with(stream_track, "TR") ? stream_track : track);
  } else {
    out.participant_sid = std::string(stream);
    out.track_sid = std::string(track);
  }
  if (out.track_sid.empty()) out.track_sid = std::string(track);
  if (out.participant_sid.empty() && out.track_sid.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::string strip_codec(std::string_view sdp, std::string_view encoding_name) {
  auto lines = split_lines(sdp);
  // The slash makes the whole name match: "red/" fits "red/48000/2" but not "redx/48000".
  const std::string wanted = lower(encoding_name) + "/";
  std::string out;
  // Work one media section at a time: find the section's payload types to drop first.
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t end = i + 1;
    while (end < lines.size() && !starts_with(lines[end], "m=")) ++end;
    // Starts empty for each section, since the same payload number may stand for another codec in
    // another section.
    std::set<std::string> drop;
    if (starts_with(lines[i], "m=")) {
      for (std::size_t k = i + 1; k < end; ++k) {
        if (!starts_with(lines[k], "a=rtpmap:")) continue;
        auto rest = lines[k].substr(9);
        auto space = rest.find(' ');
        if (space != std::string::npos && starts_with(lower(rest.substr(space + 1)), wanted))
          drop.insert(rest.substr(0, space));
      }
    }
    for (std::size_t k = i; k < end; ++k) {
      const auto& line = lines[k];
      if (k == i && !drop.empty()) {
        // m=<media> <port> <proto> <fmt list>
        std::istringstream words(line);
        std::string word, kept;
        int n = 0;
        while (words >> word) {
          // The first three words stay even if the port equals a dropped number. Dropping 63 turns
          // "m=audio 9 UDP/TLS/RTP/SAVPF 63 111" into "m=audio 9 UDP/TLS/RTP/SAVPF 111".
          if (n++ >= 3 && drop.count(word)) continue;
          kept += (kept.empty() ? "" : " ") + word;
        }
        out += kept + "\r\n";
        continue;
      }
      if (auto pt = attribute_pt(line); pt && drop.count(*pt)) continue;
      out += line + "\r\n";
    }
    i = end;
  }
  return out;
}

std::map<std::string, MidTrack> mid_tracks(std::string_view sdp) {
  std::map<std::string, MidTrack> out;
  std::string mid;
  std::optional<MidTrack> track;
  // A section is stored only when it ends, because its mid and msid may come in either order. One
  // that lacks either is left out, and the reset keeps its values from reaching the next section.
  auto flush = [&] {
    if (!mid.empty() && track) out[mid] = *track;
    mid.clear();
    track.reset();
  };
  for (const auto& line : split_lines(sdp)) {
    if (starts_with(line, "m=")) {
      flush();
    } else if (starts_with(line, "a=mid:")) {
      mid = line.substr(6);
    } else if (starts_with(line, "a=msid:")) {
      // a=msid replaces what an earlier a=ssrc line gave, while an a=ssrc line is read only if no
      // track is known yet, so a=msid wins in either order.
      if (auto t = parse_msid(line.substr(7))) track = t;
    } else if (starts_with(line, "a=ssrc:") && !track) {
      if (auto at = line.find(" msid:"); at != std::string::npos) track = parse_msid(line.substr(at + 6));
    }
  }
  flush();
  return out;
}

namespace {

// Each m-line's section (its m= line first) with its mid; the session part has no m= line.
struct Section {
  std::vector<std::string> lines;
  std::string mid;
  // Data channel sections (m=application) do not count, so the direction changes below pass them
  // by.
  bool media() const {
    return !lines.empty() && (starts_with(lines[0], "m=audio ") || starts_with(lines[0], "m=video "));
  }
  // The port is 0 when the first " 0 " begins at the line's first space: "m=audio 0 RTP/AVP 8" is
  // rejected, but "m=audio 9 RTP/AVP 0 8" is not, its 0 being a format. Ask only of a section that
  // starts with an m= line.
  bool rejected() const { return !lines.empty() && lines[0].find(" 0 ") == lines[0].find(' '); }
};

std::vector<Section> sections(std::string_view sdp) {
  // The first element is the session part and is there even if it has no lines; the m-line with
  // index n is element n + 1.
  std::vector<Section> out(1);
  for (auto& line : split_lines(sdp)) {
    if (starts_with(line, "m=")) out.emplace_back();
    // Read before the next statement moves the line away.
    if (starts_with(line, "a=mid:")) out.back().mid = line.substr(6);
    out.back().lines.push_back(std::move(line));
  }
  return out;
}

std::string joined(const std::vector<Section>& all) {
  std::string out;
  for (const auto& section : all)
    for (const auto& line : section.lines) out += line + "\r\n";
  return out;
}

// Replaces the direction attribute `from` with `to` in a section.
bool redirect(Section& section, std::string_view from, std::string_view to) {
  for (auto& line : section.lines) {
    // Compares the whole line and stops at the first match; false tells the caller that the
    // section had another direction, or none written.
    if (line == from) {
      line = std::string(to);
      return true;
    }
  }
  return false;
}

}  // namespace

// Makes the offer read as if the server sent on every live audio and video section, and notes the
// mids where it did not. answer_inactive undoes this on the way back: mid 1 offered as a=recvonly
// becomes a=sendonly here, and the a=recvonly answered for it becomes a=inactive there.
KeptReceiving receiving_only(std::string_view offer) {
  KeptReceiving out;
  auto all = sections(offer);
  for (auto& section : all) {
    if (!section.media() || section.rejected()) continue;
    // A sendrecv section is changed too but not noted, as the server was already sending on it.
    if (redirect(section, "a=inactive", "a=sendonly") || redirect(section, "a=recvonly", "a=sendonly"))
      out.inactive_mids.insert(section.mid);
    else
      redirect(section, "a=sendrecv", "a=sendonly");
  }
  out.sdp = joined(all);
  return out;
}

std::string answer_inactive(std::string_view answer, const std::set<std::string>& mids) {
  auto all = sections(answer);
  for (auto& section : all)
    if (section.media() && mids.count(section.mid)) redirect(section, "a=recvonly", "a=inactive");
  return joined(all);
}

std::string bundled_on_port_9(std::string_view sdp) {
  auto all = sections(sdp);
  for (auto& section : all) {
    auto& lines = section.lines;
    auto bundle_only = std::find(lines.begin(), lines.end(), "a=bundle-only");
    // The m= test comes before rejected() and also passes over the session part.
    if (section.lines.empty() || !starts_with(lines[0], "m=") || bundle_only == lines.end()) continue;
    // Erasing ends the iterator's validity but leaves the m= line at index 0. A rejected() section
    // has a port one character long, so replacing that one character is enough.
    lines.erase(bundle_only);
    // m=<media> 0 <proto> …: only a bundle-only section moves; a rejected one stays on port 0.
    if (section.rejected()) lines[0].replace(lines[0].find(' ') + 1, 1, "9");
  }
  return joined(all);
}

std::vector<std::string> sdp_mids(std::string_view sdp) {
  std::vector<std::string> mids;
  for (const auto& line : split_lines(sdp)) {
    // Each m= line takes its slot at once, so a section without a mid does not shift the ones
    // after it, and an a=mid in the session part is ignored.
    if (starts_with(line, "m="))
      mids.emplace_back();
    else if (starts_with(line, "a=mid:") && !mids.empty())
      mids.back() = line.substr(6);
  }
  return mids;
}

std::optional<IceCredentials> ice_credentials(std::string_view sdp) {
  std::optional<std::string> ufrag, pwd;
  for (const auto& line : split_lines(sdp)) {
    // The first of each wins, so values in the session part come before those of a section.
    if (!ufrag && starts_with(line, "a=ice-ufrag:")) ufrag = line.substr(12);
    if (!pwd && starts_with(line, "a=ice-pwd:")) pwd = line.substr(10);
  }
  if (!ufrag || !pwd) return std::nullopt;
  return IceCredentials{*ufrag, *pwd};
}

// Replaces the credentials wherever they stand, so all sections that carry them agree afterwards;
// a description without such lines gains none.
std::string with_ice_credentials(std::string_view sdp, const IceCredentials& credentials) {
  std::string out;
  for (const auto& line : split_lines(sdp)) {
    if (starts_with(line, "a=ice-ufrag:"))
      out += "a=ice-ufrag:" + credentials.ufrag + "\r\n";
    else if (starts_with(line, "a=ice-pwd:"))
      out += "a=ice-pwd:" + credentials.pwd + "\r\n";
    else
      out += line + "\r\n";
  }
  return out;
}

IceCredentials fresh_ice_credentials() {
  static constexpr std::string_view ice_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static thread_local std::mt19937 random{std::random_device{}()};
  // Both bounds are included, so the upper one is the last index, 63 for these 64 characters.
  std::uniform_int_distribution<std::size_t> pick(0, ice_chars.size() - 1);
  auto make = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += ice_chars[pick(random)];
    return text;
  };
  IceCredentials credentials;
  credentials.ufrag = make(8);
  credentials.pwd = make(24);
  return credentials;
}

std::string with_candidates(std::string_view sdp, const std::vector<IceCandidate>& candidates) {
  std::string out;
  // -1 stands for the session part, so the close before the first m= line writes nothing.
  int section = -1;
  auto close_section = [&] {
    for (const auto& c : candidates)
      if (section >= 0 && c.mline_index == static_cast<unsigned>(section)) out += "a=" + c.candidate + "\r\n";
  };
  for (const auto& line : split_lines(sdp)) {
    if (starts_with(line, "m=")) {
      close_section();
      ++section;
    }
    out += line + "\r\n";
  }
  // The last section has no m= line after it to close it. Candidates whose index is past the last
  // section are left out.
  close_section();
  return out;
}

IceServers webrtcbin_ice_servers(const std::vector<IceServerEntry>& servers) {
  IceServers out;
  for (const auto& server : servers) {
    for (const auto& url : server.urls) {
      auto colon = url.find(':');
      if (colon == std::string::npos) continue;
      std::string scheme = lower(url.substr(0, colon));
      std::string rest = url.substr(colon + 1);
      if (starts_with(rest, "//")) rest = rest.substr(2);
      if (rest.empty()) continue;
      if (scheme == "stun" || scheme == "stuns") {
        // There is room for one STUN server, so the first one found is kept, without its query.
        if (!out.stun) out.stun = "stun://" + rest.substr(0, rest.find('?'));
      } else if (scheme == "turn" || scheme == "turns") {
        out.turn.push_back(scheme + "://" + percent_encode(server.username) + ":" + percent_encode(server.credential) +
                           "@" + rest);
      }
    }
  }
  return out;
}

std::string candidate_json(const IceCandidate& candidate) {
  nlohmann::json json = {
      {"candidate", candidate.candidate}, {"sdpMid", candidate.mid}, {"sdpMLineIndex", candidate.mline_index}};
  return json.dump();
}

std::optional<IceCandidate> parse_candidate_json(std::string_view text) {
  // The false turns off exceptions: malformed text gives a discarded value, which is not an object
  // and so fails the next test.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto candidate = json.find("candidate");
  if (candidate == json.end() || !candidate->is_string()) return std::nullopt;
  IceCandidate out;
  out.candidate = candidate->get<std::string>();
  // A missing or null sdpMid leaves the mid empty, and a missing or negative index leaves 0;
  // neither refuses the candidate.
  if (auto mid = json.find("sdpMid"); mid != json.end() && mid->is_string()) out.mid = mid->get<std::string>();
  if (auto index = json.find("sdpMLineIndex"); index != json.end() && index->is_number_unsigned())
    out.mline_index = index->get<unsigned>();
  return out;
}

std::string answer_as_dtls_server(std::string_view answer) {
  static constexpr std::string_view active = "a=setup:active";
  static constexpr std::string_view passive = "a=setup:passive";
  std::string out(answer);
  // The search goes on behind the text just written. The active side opens the DTLS handshake, so
  // answering passive makes this side wait for it as the server.
  for (auto at = out.find(active); at != std::string::npos; at = out.find(active, at + passive.size()))
    out.replace(at, active.size(), passive);
  return out;
}

}  // namespace talvenne::room
