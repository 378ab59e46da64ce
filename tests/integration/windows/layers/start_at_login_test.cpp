// Start at login in the registry, under Wine: each case gets two fresh keys standing in for the
// machine's and the user's roots. Wine's registry never refuses a write, so a root that refuses
// access (a user without administrator rights) is one the facility's write gate turns away.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "autostart/autostart.h"
#include "autostart/registry_autostart.h"
#include "base/log.h"
#include "platform/windows_text.h"

namespace {

using namespace talvenne;
using namespace talvenne::autostart;
using Bytes = std::vector<BYTE>;

const std::string program = "C:\\Program Files\\Velmora Talvenne\\talvenne.exe";
// What every write must produce: the path in quotes, since it holds spaces, then the argument. The
// cases compare the stored bytes with this, so the same text without quotes counts as a different
// entry and is rewritten.
const std::wstring command = L"\"C:\\Program Files\\Velmora Talvenne\\talvenne.exe\" --background";
// The same value name is used under run_key and approved_key; that is what ties an approval to its
// entry.
const wchar_t* const name = L"Velmora Talvenne";
// What a case expects under approved_key after an entry that was switched off has been switched on
// again.
const Bytes switched_on = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes switched_off = {3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};

// Collects what the autostart logger writes while this object lives, by hooking a ring buffer of
// 16 lines into the shared logger's sinks. It must be created before the call under test, as
// earlier lines are not seen.
class AutostartLog {
 public:
  AutostartLog() : lines_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    log::logger(log::autostart_target)->sinks().push_back(lines_);
  }
  ~AutostartLog() {
    auto& sinks = log::logger(log::autostart_target)->sinks();
    // Takes out only this object's sink, found by pointer. Left in place, it would stay on the
    // shared logger and go on collecting in later tests.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), lines_), sinks.end());
  }
  std::vector<std::string> lines() const { return lines_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> lines_;
};

// A value as the registry API gives it back.
struct Value {
  DWORD type = 0;
  Bytes data;
  // Type and bytes must both match, so the right text stored under another registry type still
  // fails a case.
  bool operator==(const Value&) const = default;
};

// The bytes of a REG_SZ value: two per character plus a closing zero character, which the
// zero-filled vector already supplies. "ab" becomes 6 bytes, the last two of them zero.
Bytes sz(const std::wstring& text) {
  Bytes bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.c_str(), text.size() * 2);
  return bytes;
}

// Both roots, the machine's too, lie under the current user's key, so the cases need no
// administrator rights.
std::wstring root_path(const wchar_t* which) { return std::wstring(L"Software\\TalvenneTest\\") + which; }

// Fresh machine and user roots for one case, gone afterwards.
class Roots {
 public:
  Roots() {
    // Clears what an interrupted run may have left. The result is ignored because the key is
    // normally absent.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TalvenneTest");
    for (const wchar_t* which : {L"machine", L"user"}) {
      HKEY key = nullptr;
      EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, root_path(which).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }
  ~Roots() {
    // Handles are closed before the tree is deleted, since a deleted key lingers while a handle to
    // it is open.
    for (HKEY key : opened_) RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TalvenneTest");
  }
  // The handle belongs to this object and is closed by its destructor, so a facility built on it
  // must not be used after its Roots is gone.
  HKEY open(const wchar_t* which) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, root_path(which).c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    opened_.push_back(key);
    return key;
  }
  // The facility over the two roots; a root not writable refuses access.
  RegistryStartAtLogin facility(bool machine_writable, bool user_writable) {
    HKEY machine = open(L"machine"), user = open(L"user");
    // The gate captures the handles and flags by value, so it stays valid after this method
    // returns. It recognises a root by comparing handles and refuses one that is neither of the
    // two.
    return RegistryStartAtLogin(machine, user, [=](HKEY root) -> LONG {
      const bool writable = root == machine ? machine_writable : root == user ? user_writable : false;
      return writable ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    });
  }
  // Creates the key, with its parents, and then the value unless the type is REG_NONE. A failed
  // ASSERT leaves only this method; the calling test carries on.
  void set(const wchar_t* which, const wchar_t* key_path, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (root_path(which) + L"\\" + key_path).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (type != REG_NONE) {
      ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  // Asks for the size first, then for the data. A missing key and a missing value both come back
  // as nullopt. RRF_NOEXPAND returns an expandable string as stored instead of expanding it.
  std::optional<Value> get(const wchar_t* which, const wchar_t* key_path) {
    Value value;
    DWORD size = 0;
    const std::wstring path = root_path(which) + L"\\" + key_path;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    value.data.resize(size);
    RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, value.data.data(),
                 &size);
    return value;
  }

 private:
  std::vector<HKEY> opened_;
};

// One thing put in the registry before the start: a value, or with REG_NONE just an empty key, for
// which the data is ignored.
struct Prepared {
  const wchar_t* root;
  const wchar_t* key;
  DWORD type;  // REG_NONE: the key alone
  Bytes data;
};

TEST(RegistryStartAtLogin, WrittenWhenMissingOrOffLeftAloneWhenOn) {
  const Value our_run{REG_SZ, sz(command)};
  const Value approved_on{REG_BINARY, switched_on};
  const Value approved_off{REG_BINARY, switched_off};
  struct Case {
    const char* name;
    bool machine_writable;
    std::vector<Prepared> setup;
    bool written;  // the info line; otherwise nothing is logged
    // The state afterwards in all four places. An empty one means the value must be absent, even
    // where its key exists.
    std::optional<Value> machine_run, machine_approved, user_run, user_approved;
  };
  // The entry goes under the machine when that root is writable, otherwise under the user, and an
  // approval is written only where the approval key already exists. In the last case the machine's
  // entry stays as it was, while the user gets its own entry and its approval turns from
  // switched_off to switched_on.
  const Case cases[] = {
      {"first start, no administrator rights", false, {}, true, {}, {}, our_run, {}},
      {"first start as administrator, the machine's approval key present",
       true,
       {{L"machine", approved_key, REG_NONE, {}}},
       true,
       our_run,
       approved_on,
       {},
       {}},
      {"present and on under the user", false, {{L"user", run_key, REG_SZ, sz(command)}}, false, {}, {}, our_run, {}},
      {"present, the approval key missing counts as on",
       false,
       {{L"user", run_key, REG_SZ, sz(command)}, {L"user", approved_key, REG_NONE, {}}},
       false,
       {},
       {},
       our_run,
       {}},
      {"present, approved value shorter than 8 bytes counts as on",
       false,
       {{L"user", run_key, REG_SZ, sz(command)}, {L"user", approved_key, REG_BINARY, {3, 1, 1}}},
       false,
       {},
       {},
       our_run,
       Value{REG_BINARY, {3, 1, 1}}},
      {"present, approved with a non-zero head only",
       false,
       {{L"user", run_key, REG_SZ, sz(command)},
        {L"user", approved_key, REG_BINARY, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
       false,
       {},
       {},
       our_run,
       Value{REG_BINARY, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
      {"switched off in the startup-apps settings",
       false,
       {{L"user", run_key, REG_SZ, sz(command)}, {L"user", approved_key, REG_BINARY, switched_off}},
       true,
       {},
       {},
       our_run,
       approved_on},
      {"another program path",
       false,
       {{L"user", run_key, REG_SZ, sz(L"\"C:\\Old\\talvenne.exe\" --background")}},
       true,
       {},
       {},
       our_run,
       {}},
      {"the path without quotes",
       false,
       {{L"user", run_key, REG_SZ, sz(L"C:\\Program Files\\Velmora Talvenne\\talvenne.exe --background")}},
       true,
       {},
       {},
       our_run,
       {}},
      {"on for the machine, switched off there",
       true,
       {{L"machine", run_key, REG_SZ, sz(command)}, {L"machine", approved_key, REG_BINARY, switched_off}},
       true,
       our_run,
       approved_on,
       {},
       {}},
      {"on for the machine, switched off for the user",
       false,
       {{L"machine", run_key, REG_SZ, sz(command)}, {L"user", approved_key, REG_BINARY, switched_off}},
       true,
       our_run,
       {},
       our_run,
       approved_on},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop so that no case sees the keys of the one before, and declared ahead of
    // the facility so that it outlives it.
    Roots roots;
    for (const auto& s : c.setup) roots.set(s.root, s.key, s.type, s.data);
    // A case that must write nothing gets roots that refuse: any write would show as a warn line.
    auto facility = roots.facility(c.machine_writable && c.written, c.written);
    AutostartLog log;
    ensure_start_at_login(facility, program);
    const auto lines = log.lines();
    if (c.written) {
      // An ASSERT because lines[0] is read next. It ends the whole test, so the remaining cases do
      // not run.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("[talvenne::autostart] [info] Talvenne will start at login"), std::string::npos)
          << lines[0];
    } else {
      // The message is evaluated only when the check fails, and then there is a line to show.
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
    // All four places are compared, so a write to the wrong root is caught as well as a missing
    // one.
    EXPECT_EQ(roots.get(L"machine", run_key), c.machine_run);
    EXPECT_EQ(roots.get(L"machine", approved_key), c.machine_approved);
    EXPECT_EQ(roots.get(L"user", run_key), c.user_run);
    EXPECT_EQ(roots.get(L"user", approved_key), c.user_approved);
    // Whether or not anything was written, every case must end with the facility itself reporting
    // the entry as on.
    auto on = facility.is_on(*make_registration(program, {"--background"}));
    ASSERT_TRUE(on);
    EXPECT_TRUE(*on);
  }
}

TEST(RegistryStartAtLogin, RefusedWriteIsOnlyAWarnLine) {
  Roots roots;
  auto facility = roots.facility(false, false);
  AutostartLog log;
  ensure_start_at_login(facility, program);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The system's text for the error is looked up at run time, from the same code the gate returns,
  // because its wording depends on the system.
  const std::string expected =
      "[talvenne::autostart] [warning] could not set start at login: " + platform::system_message(ERROR_ACCESS_DENIED);
  EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
  EXPECT_FALSE(roots.get(L"user", run_key));
}

// The real roots of this (private) Wine prefix and the running program's own path.
TEST(RegistryStartAtLogin, TheRunningProgramUnderTheSystemsRoots) {
  const auto path = running_program_path();
  ASSERT_TRUE(path);
  EXPECT_NE(path->find("start_at_login_test.exe"), std::string::npos) << *path;
  // Removes an entry left by an earlier run; with it in place the first start would find itself on
  // and log nothing. A key that cannot be opened is passed over.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY run = nullptr;
    if (RegOpenKeyExW(root, run_key, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
      RegDeleteValueW(run, name);
      RegCloseKey(run);
    }
  }
  AutostartLog log;
  // One line in total proves both halves: none would mean the first start wrote nothing, two that
  // the second wrote again.
  ensure_start_at_login();
  ensure_start_at_login();
  EXPECT_EQ(log.lines().size(), 1u) << "the second start writes nothing";
  const std::wstring expected = L"\"" + *platform::to_wide(*path) + L"\" --background";
  bool found = false;
  // The entry may have landed under either root, so the first one that holds it is checked.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    Value value;
    DWORD size = 0;
    if (RegGetValueW(root, run_key, name, RRF_RT_ANY, &value.type, nullptr, &size) != ERROR_SUCCESS) continue;
    value.data.resize(size);
    RegGetValueW(root, run_key, name, RRF_RT_ANY, &value.type, value.data.data(), &size);
    EXPECT_EQ(value, (Value{REG_SZ, sz(expected)}));
    found = true;
    break;
  }
  // Without this the test would pass when neither root held the entry, as the loop would have
  // compared nothing.
  EXPECT_TRUE(found);
}

}  // namespace
