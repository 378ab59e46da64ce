// Start at login through the XDG autostart folder, always in a private config folder of the test.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "autostart/autostart.h"
#include "autostart/desktop_entry.h"
#include "autostart/xdg_autostart.h"
#include "base/log.h"

namespace {

namespace fs = std::filesystem;
using namespace talvenne::autostart;

// Collects the autostart log lines written during its lifetime. The logger is shared by the whole
// process, so the sink is added on construction and taken out on destruction; left in place, sinks
// would pile up from case to case. The buffer holds the last 16 lines.
class AutostartLog {
 public:
  AutostartLog() : lines_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    talvenne::log::logger(talvenne::log::autostart_target)->sinks().push_back(lines_);
  }
  ~AutostartLog() {
    auto& sinks = talvenne::log::logger(talvenne::log::autostart_target)->sinks();
    // Compares by pointer, so the logger's other sinks stay.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), lines_), sinks.end());
  }
  std::vector<std::string> lines() const { return lines_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> lines_;
};

// A file that cannot be opened reads as an empty text, so a comparison with the expected entry
// then fails without an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text is in the file when the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder for one test, standing in for the user's config folder and home.
class PrivateFolder {
 public:
  PrivateFolder() {
    // A writable array, because mkdtemp replaces the six X characters in place before the path is
    // copied into root_.
    char name[] = "/tmp/talvenne-autostart-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  // Removes the whole tree, which also covers cases that put folders where a file belongs.
  ~PrivateFolder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

Registration ours(const std::string& program = "/opt/Velmora Talvenne/talvenne") {
  // The result is unwrapped without a check, so program has to be a path that make_registration
  // accepts.
  return *make_registration(program, {"--background"});
}

// Two layers of escaping are checked in both directions. A backslash in the path becomes two by
// the quoting and four by the file's own escaping. A percent sign is doubled because a single one
// starts a field code. A newline is written as a backslash and an n, so it cannot begin a second
// key.
TEST(DesktopEntry, ExecLineQuotesAndEscapes) {
  struct Case {
    std::string program;
    std::string exec;  // as written in the file
  };
  const Case cases[] = {
      {"/usr/bin/talvenne", R"("/usr/bin/talvenne" --background)"},
      {"/opt/Velmora Talvenne/talvenne", R"("/opt/Velmora Talvenne/talvenne" --background)"},
      // The quoting's backslashes, then the file's own escaping of every backslash.
      {R"(/o/a"b$c`d)", R"("/o/a\\"b\\$c\\`d" --background)"},
      {R"(/o/back\slash)", R"("/o/back\\\\slash" --background)"},
      {"/o/100%/talvenne", R"("/o/100%%/talvenne" --background)"},
      {"/o/line\nExec=/bin/evil", R"("/o/line\nExec=/bin/evil" --background)"},
      {"/o/tab\there", R"("/o/tab\there" --background)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Registration registration = ours(c.program);
    EXPECT_EQ(exec_value(registration), c.exec);
    const auto parsed = parse_exec_value(c.exec);
    ASSERT_TRUE(parsed);
    // Reading the value back must give the exact path and argument, or the next start would not
    // recognise its own entry.
    EXPECT_EQ(*parsed, (std::vector<std::string>{c.program, "--background"}));
    // One Exec line, whatever the path holds.
    const std::string text = desktop_entry_text(registration);
    // A newline let through from the path would make this 7.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    EXPECT_EQ(read_entry_keys(text).exec, c.exec);
  }
}

// The rows are a quote that is not closed, a field code, an unknown escape, a bare dollar sign
// outside quotes and a backslash at the end. The parser gives nothing for them and does not guess
// at a command.
TEST(DesktopEntry, MalformedExecIsNotOurs) {
  for (const char* raw :
       {R"("/usr/bin/talvenne --background)", R"("/usr/bin/talvenne" %f)", R"("/usr/bin/tal\q" --background)",
        R"(/usr/bin/$talvenne --background)", R"("/usr/bin/talvenne" --background\)"}) {
    SCOPED_TRACE(raw);
    EXPECT_FALSE(parse_exec_value(raw));
  }
  // Quotes are optional for a plain path, and a run of blanks separates words like a single one.
  EXPECT_EQ(*parse_exec_value(R"(/usr/bin/talvenne  --background)"),
            (std::vector<std::string>{"/usr/bin/talvenne", "--background"}));
}

// An entry counts as on by its meaning, not its bytes: the user's own layout has a comment, blanks
// around an equals sign and a Hidden=true in a later group, and is still left alone. An entry that
// is switched off, or whose command differs, is replaced as a whole. The unquoted path fails
// because it splits into /opt/Velmora and Talvenne/talvenne.
TEST(XdgStartAtLogin, WrittenWhenMissingOrOffLeftAloneWhenOn) {
  const std::string on_entry = desktop_entry_text(ours());
  struct Case {
    const char* name;
    std::optional<std::string> entry;  // what the folder holds first; nothing: no entry
    bool rewritten;
  };
  const Case cases[] = {
      {"missing", std::nullopt, true},
      {"ours and on", on_entry, false},
      {"on, the user's own layout",
       "# kept\n[Desktop Entry]\nName=Talvenne\nExec = \"/opt/Velmora Talvenne/talvenne\" --background\nHidden=false\n"
       "X-GNOME-Autostart-enabled=true\n[Desktop Action x]\nHidden=true\n",
       false},
      {"hidden", on_entry + "Hidden=true\n", true},
      {"switched off by the desktop",
       "[Desktop Entry]\nType=Application\nExec=\"/opt/Velmora Talvenne/talvenne\" --background\n"
       "X-GNOME-Autostart-enabled=false\n",
       true},
      {"another program path", "[Desktop Entry]\nType=Application\nExec=\"/old/place/talvenne\" --background\n", true},
      {"without --background", "[Desktop Entry]\nType=Application\nExec=\"/opt/Velmora Talvenne/talvenne\"\n", true},
      {"unquoted path split at the blank",
       "[Desktop Entry]\nType=Application\nExec=/opt/Velmora Talvenne/talvenne --background\n", true},
      {"no Exec", "[Desktop Entry]\nType=Application\n", true},
      {"Exec only in another group", "[Other]\nExec=\"/opt/Velmora Talvenne/talvenne\" --background\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateFolder folder;
    XdgStartAtLogin facility(folder.root() / "autostart");
    const fs::path path = folder.root() / "autostart" / "velmora-talvenne.desktop";
    // In the missing case even the autostart folder does not exist yet, so the facility has to
    // create it.
    if (c.entry) write_file(path, *c.entry);
    AutostartLog log;
    ensure_start_at_login(facility, "/opt/Velmora Talvenne/talvenne");
    const auto lines = log.lines();
    if (c.rewritten) {
      EXPECT_EQ(read_file(path), on_entry);
      // The count is asserted before the first line is read.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("[talvenne::autostart] [info] Talvenne will start at login"), std::string::npos)
          << lines[0];
    } else {
      EXPECT_EQ(read_file(path), *c.entry);
      // The message is built only when the check fails, and then there is a first line to show.
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
    // Nothing but the entry is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    // And once written, the next start finds it on.
    auto on = facility.is_on(ours());
    // Separates a failed query from the answer itself, which is read next.
    ASSERT_TRUE(on);
    EXPECT_TRUE(*on);
  }
}

// A failed write must not stop the program from starting, so it shows up as one warning. Both
// obstacles come from the kind of file in the way, not from permissions, so they also hold for a
// user who may write anywhere.
TEST(XdgStartAtLogin, RefusedWriteIsOnlyAWarnLine) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> arrange;  // gives the autostart folder
    const char* text;
  };
  const Case cases[] = {
      {"the config folder is a file",
       [](const fs::path& root) {
         // A plain file stands where a parent folder is needed, so creating the folder below it
         // fails.
         write_file(root / "config", "not a folder");
         return root / "config" / "autostart";
       },
       "could not set start at login: could not create "},
      {"the entry is a folder",
       [](const fs::path& root) {
         // The folder itself exists here, so creation succeeds and the failure comes from writing
         // the entry over a folder.
         fs::create_directories(root / "autostart" / "velmora-talvenne.desktop" / "inside");
         return root / "autostart";
       },
       "could not set start at login: could not write "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateFolder folder;
    XdgStartAtLogin facility(c.arrange(folder.root()));
    AutostartLog log;
    ensure_start_at_login(facility, "/usr/bin/talvenne");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the beginning of the message is compared, since the private folder has a new name on
    // each run.
    EXPECT_NE(lines[0].find(std::string("[talvenne::autostart] [warning] ") + c.text), std::string::npos) << lines[0];
  }
}

// The running program, its folder found from the environment as a desktop finds it.
TEST(XdgStartAtLogin, TheRunningProgramInTheUsersAutostartFolder) {
  struct Case {
    const char* name;
    bool config_home_set;
    std::string config_home;  // relative to the private folder unless absolute is asked
    bool absolute;
    fs::path expected_folder;  // relative to the private folder
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", true, "cfg", true, "cfg/autostart"},
      {"unset: ~/.config", false, "", false, "home/.config/autostart"},
      {"empty: ~/.config", true, "", false, "home/.config/autostart"},
      {"relative is ignored", true, "cfg", false, "home/.config/autostart"},
  };
  const auto program = running_program_path();
  ASSERT_TRUE(program);
  // Compares the files and not the spelling of their paths, as /proc/self/exe is a link.
  EXPECT_TRUE(fs::equivalent(*program, "/proc/self/exe"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateFolder folder;
    const std::string home = (folder.root() / "home").string();
    // Set before the facility is used, because the folder is worked out from the environment at
    // the call: four rows in one process give different folders.
    setenv("HOME", home.c_str(), 1);
    // The relative row passes plain cfg. It must be ignored, or the entry would land under the
    // current folder.
    const std::string config = c.absolute ? (folder.root() / c.config_home).string() : c.config_home;
    if (c.config_home_set)
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    AutostartLog log;
    ensure_start_at_login();
    ensure_start_at_login();
    const fs::path path = folder.root() / c.expected_folder / "velmora-talvenne.desktop";
    EXPECT_EQ(read_file(path), desktop_entry_text(ours(*program)));
    EXPECT_EQ(log.lines().size(), 1u) << "the second start writes nothing and logs nothing";
  }
}

}  // namespace
