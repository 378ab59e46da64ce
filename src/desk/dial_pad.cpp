// The dial pad: what is typed, the caller line, the checks before a dial, and the directory search
// after every change.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8.h"
#include "desk/dial_text.h"
#include "desk/internal.h"
#include "view/formats.h"
#include "view/notes.h"

namespace talvenne::desk {
namespace {

// An empty label counts as a missing one, so the formatted number stands in for both.
std::string line_text(const records::Line& line) {
  if (line.label && !line.label->empty()) return *line.label;
  return view::format_phone_number(line.e164);
}

std::optional<std::string> caller_line_label(const DeskState& state) {
  const records::Line* line = selected_line(state);
  if (!line) return std::nullopt;
  // A non-null line means the view is loaded, so reading it here needs no check of its own. The
  // trailing mark appears only with two or more lines, when next_line has another one to move to.
  if (state.view->lines.size() == 1) return fmt::format("From {}", line_text(*line));
  return fmt::format("From {}  \u203a", line_text(*line));
}

}  // namespace

// Covers letters of every script, not just ASCII, so "é" counts as one.
bool is_alphabetic(char32_t code) { return u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_ALPHABETIC); }

// Empty text passes, as it does in is_name_text.
bool is_digit_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A malformed byte decodes to U+FFFD, which is not alphabetic, so broken UTF-8 is refused here.
bool is_name_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utf8::next(text, pos);
    if (!(c.code == U' ' || c.code == U'\'' || c.code == U'-' || is_alphabetic(c.code))) return false;
  }
  return true;
}

bool has_alphabetic(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (is_alphabetic(utf8::next(text, pos).code)) return true;
  return false;
}

// Limits count bytes held before the key is added: below 16 a digit or name key is taken, and "+"
// only as the first; from 16 to 29 only name keys; from 30 nothing. With "+" and 15 digits typed,
// another digit is dropped but a letter still goes in.
void append_key(std::string& dial_text, std::string_view key) {
  const std::size_t n = dial_text.size();
  bool take = false;
  if (n < 16) {
    if (key == "+")
      take = dial_text.empty();
    else
      take = is_digit_text(key) || is_name_text(key);
  } else if (n < 30) {
    take = is_name_text(key);
  }
  if (take) dial_text += key;
}

void remove_last_character(std::string& dial_text) {
  if (dial_text.empty()) return;
  // Back over continuation bytes to the start of the last whole character.
  std::size_t end = dial_text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(dial_text[end]) & 0xC0) == 0x80) --end;
  dial_text.erase(end);
}

// The index can outlast the view it was chosen in: after a reload with fewer lines it may point
// past the end, which gives null. The pointer reaches into state.view, so it must not be used once
// load_desk_view has replaced that view.
const records::Line* selected_line(const DeskState& state) {
  if (!state.view || state.line_index >= state.view->lines.size()) return nullptr;
  return &state.view->lines[state.line_index];
}

awaitable<void> search_directory(DeskState& state, std::string notice) {
  std::string typed = state.dial_text;
  auto label = caller_line_label(state);
  // Letters, digits and spaces; the engine client sends each space as "%20".
  auto found = co_await state.services.engine->search(view::keep_search_characters(typed));
  std::vector<records::Found> hits;
  // A failed search is not reported; it just leaves the list empty.
  if (found && *found) hits = std::move(**found);
  auto rows = view::build_found_rows(hits, state.services.local_clock);
  // Must come before the post below, which moves `typed` away.
  std::string display = view::format_phone_number(typed);
  state.services.window->search_results(std::move(typed), std::move(display), std::move(notice), std::move(label),
                                        std::move(rows));
}

awaitable<void> new_call(DeskState& state) {
  state.dial_text.clear();
  state.line_index = 0;
  // The search posts the cleared text and fresh rows first, so the pad does not open on an earlier
  // call's contents.
  co_await search_directory(state, "");
  state.services.window->screen(view::Screen::dialpad);
}

awaitable<void> next_line(DeskState& state) {
  std::size_t count = state.view ? state.view->lines.size() : 0;
  // Avoids a remainder by zero when there are no lines. With three lines, index 2 wraps to 0.
  if (count == 0) count = 1;
  state.line_index = (state.line_index + 1) % count;
  co_await search_directory(state, "");
}

awaitable<void> dial_pad_key(DeskState& state, const std::string& key) {
  if (key == "back") {
    remove_last_character(state.dial_text);
    co_await search_directory(state, "");
    co_return;
  }
  if (key != "call") {
    append_key(state.dial_text, key);
    co_await search_directory(state, "");
    co_return;
  }
  // A second press while the first call is being placed would ring the callee twice.
  if (call_being_placed(state)) co_return;
  const records::Line* line = selected_line(state);
  if (!line) {
    co_await search_directory(state, std::string(view::notes::no_line_to_call_from));
    co_return;
  }
  if (has_alphabetic(state.dial_text)) {
    co_await search_directory(state, std::string(view::notes::pick_a_name));
    co_return;
  }
  // Letters are ruled out above, so bytes equal characters here, and a leading "+" counts:
  // "+1234567" is 8 and refused, "+12345678" is 9 and dialled.
  if (state.dial_text.size() < 9) {
    co_await search_directory(state, std::string(view::notes::type_the_whole_number));
    co_return;
  }
  auto dialled = co_await state.services.engine->dial(line->id, state.dial_text);
  // A failed dial is shown on the dial pad, never noted, SignedOut included.
  if (!dialled) {
    note_failed_dial(state, dialled.error());
    co_await search_directory(state, dialled.error().joined());
    co_return;
  }
  note_call_placed(state);
}

}  // namespace talvenne::desk
