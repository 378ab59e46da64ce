/*
 * Turns a registration into Desktop Entry text and takes such text apart again. Writing works in
 * two layers: arguments are quoted first, then the whole command line gets the value escapes.
 * Reading undoes them in reverse order, which is why read_entry_keys hands out the Exec value raw
 * and parse_exec_value removes the value escapes before it looks at quotes. A change to one
 * direction needs the matching change in the other.
 */
#include "autostart/desktop_entry.h"

#include <cctype>

namespace talvenne::autostart {

namespace {

// Characters that make an Exec argument need quotes.
bool reserved(char c) { return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos; }

std::string quote_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    // parse_exec_value accepts a backslash inside quotes before these same four characters and no
    // others, so the two sets must stay equal.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

bool needs_quotes(std::string_view argument) {
  // Without quotes an empty argument would leave nothing but a blank, which the parser takes for a
  // separator, and the argument would be lost.
  if (argument.empty()) return true;
  for (char c : argument)
    if (reserved(c)) return true;
  return false;
}

// The string-value escapes of the Desktop Entry format, and the doubling of '%'.
std::string escape_value(std::string_view command) {
  // Backslashes added by quoting are doubled here: the argument a$b is quoted as "a\$b" and stands
  // in the file as "a\\$b".
  std::string out;
  for (char c : command) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '%': out += "%%"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> unescape_value(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    // Steps onto the escaped character; a backslash at the very end has none, so the value is
    // malformed.
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string exec_value(const Registration& registration) {
  std::string command = quote_argument(registration.program);
  for (const auto& argument : registration.arguments)
    command += ' ' + (needs_quotes(argument) ? quote_argument(argument) : argument);
  return escape_value(command);
}

std::string desktop_entry_text(const Registration& registration) {
  std::string name;
  // A line break would end the Name value early, and the rest would be read as a line of its own.
  for (char c : registration.name) name += (c == '\n' || c == '\r') ? ' ' : c;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         name +
         "\n"
         "Exec=" +
         exec_value(registration) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string desktop_file_name(std::string_view name) {
  std::string file;
  for (char c : name) {
    // isalnum and tolower are undefined for negative values, which a plain char can hold for bytes
    // above 127.
    const auto u = static_cast<unsigned char>(c);
    file += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '-';
  }
  return file + ".desktop";
}

EntryKeys read_entry_keys(std::string_view text) {
  EntryKeys keys;
  bool in_main_group = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // The last line may have no newline: then end is npos, and end + 1 would wrap to 0 and read
    // the same text for ever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Another group's header switches reading off, so an Exec key in that group cannot replace
      // the main one.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Exec")
      keys.exec = std::string(value);
    else if (key == "Hidden")
      keys.hidden = value == "true";
    else if (key == "X-GNOME-Autostart-enabled")
      keys.desktop_disabled = value == "false";
  }
  return keys;
}

std::optional<std::vector<std::string>> parse_exec_value(std::string_view raw) {
  const auto command = unescape_value(raw);
  if (!command) return std::nullopt;
  std::vector<std::string> arguments;
  // Empty optional means no argument has begun, which differs from an empty argument: "" yields
  // one, a run of blanks yields none.
  std::optional<std::string> current;
  bool in_quotes = false;
  const std::string& s = *command;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Tested before the quote state because escape_value doubles percents inside quotes too: 50%%
    // gives 50%, while %u or a single % at the end rejects the value.
    if (c == '%') {
      if (i + 1 == s.size() || s[i + 1] != '%') return std::nullopt;
      current = current.value_or("") + '%';
      ++i;
    } else if (in_quotes) {
      if (c == '"') {
        in_quotes = false;
      } else if (c == '\\') {
        if (i + 1 == s.size() || std::string_view("\"`$\\").find(s[i + 1]) == std::string_view::npos)
          return std::nullopt;
        *current += s[++i];
      } else {
        *current += c;
      }
    } else if (c == ' ') {
      if (current) arguments.push_back(std::move(*current));
      current.reset();
    } else if (c == '"') {
      in_quotes = true;
      if (!current) current.emplace();
    } else if (reserved(c)) {
      return std::nullopt;  // unquoted reserved characters are not allowed
    } else {
      current = current.value_or("") + c;
    }
  }
  if (in_quotes) return std::nullopt;
  if (current) arguments.push_back(std::move(*current));
  return arguments;
}

}  // namespace talvenne::autostart
