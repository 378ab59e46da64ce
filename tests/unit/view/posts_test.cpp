// The posts on the real window object: made on a worker thread, run on the UI thread, each
// setting its properties, its texts before it turns the screen.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <new>
#include <set>
#include <thread>

#include "desk_fixture.h"
#include "property_recorder.h"
#include "view/posts.h"
#include "view/window_showing.h"
#include "window_harness.h"

namespace talvenne::view {
namespace {

using talvenne::test::PropertyRecorder;

// Which properties changed, whatever the order.
std::set<QString> changed(const QStringList& seen) { return {seen.begin(), seen.end()}; }

// Each of `first` changed, and before the last change of `then`.
::testing::AssertionResult before(const QStringList& seen, const QStringList& first, const QString& then) {
  // Takes the last change of `then` but the first of each name. With seen as a, screen, b, asking
  // for a and b before screen fails, because b stands at 2 and screen at 1.
  const qsizetype last = seen.lastIndexOf(then);
  if (last < 0) return ::testing::AssertionFailure() << then.toStdString() << " never changed";
  for (const QString& name : first) {
    const qsizetype at = seen.indexOf(name);
    // indexOf gives -1 for a name that was not seen, so a property that did not change fails as
    // well as one that changed too late.
    if (at < 0 || at > last) {
      return ::testing::AssertionFailure()
             << name.toStdString() << " is not before " << then.toStdString() << " in " << seen.join(' ').toStdString();
    }
  }
  return ::testing::AssertionSuccess();
}

// Makes the posts on another thread, as the desk does, then lets the UI thread run them.
template <typename Posts>
void post_from_worker(Posts posts) {
  // The join comes first so that every post is queued before the events run. It also keeps the
  // locals that the lambdas hold by reference alive for as long as the worker uses them.
  std::thread(posts).join();
  // The test's own thread is the UI thread, so the queued posts run inside this call and the
  // results can be read right after it.
  QCoreApplication::processEvents();
}

// Members are destroyed in reverse order, so the recorder and the handle go before the harness
// that owns the window. The handle is the only thing the posts get of the window.
struct Posts : testing::Test {
  talvenne::test::UiHarness harness;
  ui::MainWindow& window = harness.window();
  WindowHandle handle{&window};
  PropertyRecorder recorder{&window};
  void SetUp() override {
    // A watched model reports its row changes in the same list as the properties, under its name
    // and a kind, such as "departments:inserted".
    recorder.watch_model(window.desk().departments(), "departments");
    recorder.watch_model(window.desk().recent_calls(), "recent_calls");
    recorder.watch_model(window.dial_pad().search_results(), "search_results");
  }
};

TEST_F(Posts, DeskHeaderSetsEveryProperty) {
  const auto header = make_desk_header(test::fixture_desk_view(), true, test::clock_at(test::fixture_now));
  post_from_worker([&] { post_desk_header(handle, header); });
  // allow_call_back stays at its default true, and a write that changes nothing notifies nothing.
  EXPECT_EQ(changed(recorder.seen),
            (std::set<QString>{"connected", "allow_decline", "can_dial", "agent_name", "business_name", "agent_status",
                               "greeting", "day_period", "date_text", "today_summary", "status_label", "queue_summary",
                               "departments:inserted", "recent_calls:inserted"}));
  EXPECT_TRUE(window.desk().connected());
  // The header carries this permission, but it lands on the call group and not on the desk.
  EXPECT_FALSE(window.call().allow_decline());
  EXPECT_TRUE(window.desk().allow_call_back());
  // Dialling is on because the fixture both allows the dial pad and has a line.
  EXPECT_TRUE(window.desk().can_dial());
  EXPECT_EQ(window.desk().agent_name(), "Ada Lovelace");
  EXPECT_EQ(window.desk().business_name(), "Northwind Care");
  EXPECT_EQ(window.desk().agent_status(), "AVAILABLE");
  EXPECT_EQ(window.desk().greeting(), "Good afternoon, Ada.");
  EXPECT_EQ(window.desk().day_period(), "afternoon");
  EXPECT_EQ(window.desk().date_text(), "Wednesday 16 December");
  EXPECT_EQ(window.desk().today_summary(), "3 calls answered so far, 12 min 34 s on the phone. 1 missed.");
  EXPECT_EQ(window.desk().status_label(), "Available");
  EXPECT_EQ(window.desk().queue_summary(), "2 waiting in Sales · longest 2:05   ·   1 waiting in Billing");

  const auto& departments = window.desk().departments()->rows();
  ASSERT_EQ(departments.size(), 3u);
  EXPECT_EQ(departments[0].name, "Sales");
  EXPECT_EQ(departments[0].waiting, 2);
  EXPECT_EQ(departments[0].waited, "2:05");
  // Mates are named by first name. BUSY reads as "on a call", while Joan's AVAILABLE gives way to
  // her being offline.
  EXPECT_EQ(departments[0].team_line, "Alan is on a call · Joan is offline");
  EXPECT_TRUE(departments[0].has_team);
  // Billing came with no team at all, which differs from Care's empty one.
  EXPECT_FALSE(departments[2].has_team);
  ASSERT_EQ(window.desk().departments()->callers(0)->rows().size(), 2u);
  // Each department row has its own model of callers. The last number is the caller's position in
  // the queue, not a count.
  EXPECT_EQ(window.desk().departments()->callers(0)->rows()[1],
            (ui::WaitingCallerEntry{"c-2", "Grace Hopper", "0:30", 2}));
  EXPECT_EQ(window.desk().departments()->team(0)->rows()[0], (ui::TeamMateEntry{"Alan Turing", "BUSY", true}));
  ASSERT_EQ(window.desk().recent_calls()->rows().size(), 2u);
  EXPECT_EQ(window.desk().recent_calls()->rows()[0],
            (ui::RecentCallEntry{"r-1", "+441 632 960 961", "2:05", "09:05", true}));
}

TEST_F(Posts, DeskHeaderStatusTextsComeAfterTheLabel) {
  auto view = test::fixture_desk_view();
  // The fixture agent is available and has neither hint nor action, so their changes would not
  // show up; AWAY fills both.
  view.agent.status = "AWAY";
  const auto header = make_desk_header(view, true, test::clock_at(test::fixture_now));
  post_from_worker([&] { post_desk_header(handle, header); });
  // Gives the place of a property's first change in the recorded list.
  const auto at = [&](const char* name) { return recorder.seen.indexOf(QString::fromLatin1(name)); };
  // The three comparisons chain into one order: label, hint, action, then the queue summary.
  EXPECT_LT(at("status_label"), at("status_hint"));
  EXPECT_LT(at("status_hint"), at("status_action"));
  EXPECT_LT(at("status_action"), at("queue_summary"));
  EXPECT_EQ(window.desk().status_hint(), "You're away, calls won't ring here.");
  EXPECT_EQ(window.desk().status_action(), "I'm back");
}

// Rows that are reset or inserted anew would lose whatever a view keeps for them, so a second
// header must change the existing rows instead.
TEST_F(Posts, ANewHeaderUpdatesTheRowsInPlace) {
  auto view = test::fixture_desk_view();
  post_from_worker([&] { post_desk_header(handle, make_desk_header(view, true, test::clock_at(test::fixture_now))); });
  // Kept to compare its address after the second header: the Sales row must still have the very
  // same caller model.
  ui::WaitingCallerModel* sales_callers = window.desk().departments()->callers(0);
  // Drops the insertions of the first header, so that what follows belongs to the second one
  // alone.
  recorder.seen.clear();

  // A second later: only the waiting times moved.
  post_from_worker(
      [&] { post_desk_header(handle, make_desk_header(view, true, test::clock_at("2026-12-16T13:30:01Z"))); });
  ASSERT_FALSE(recorder.seen.isEmpty());
  // The greeting, date and day's totals are written again with equal values and notify nothing, so
  // the first change seen is the summary, whose longest wait moved on.
  EXPECT_EQ(recorder.seen.first(), "queue_summary");
  EXPECT_TRUE(recorder.seen.contains("departments:changed")) << recorder.seen.join(' ').toStdString();
  for (const char* kind : {":reset", ":inserted", ":removed"}) {
    EXPECT_TRUE(recorder.seen.filter(QString::fromLatin1(kind)).isEmpty()) << recorder.seen.join(' ').toStdString();
  }
  EXPECT_EQ(window.desk().departments()->callers(0), sales_callers);
  // 13:30:01 less 13:27:55 is 126 s.
  EXPECT_EQ(sales_callers->rows()[0].waited, "2:06");
  EXPECT_EQ(window.desk().departments()->rows()[0].waited, "2:06");
}

TEST_F(Posts, DeskHeaderWithoutLinesOrBusiness) {
  auto view = test::fixture_desk_view();
  // The dial pad is still allowed; without a line there is nothing to dial from.
  view.lines.clear();
  view.business.reset();
  // Both values are set beforehand because they differ from what the header should write; on a
  // fresh window the checks below would hold without any post.
  window.desk().set_business_name("Old name");
  window.desk().set_can_dial(true);
  post_from_worker([&] { post_desk_header(handle, make_desk_header(view, true, test::clock_at(test::fixture_now))); });
  EXPECT_FALSE(window.desk().can_dial());
  EXPECT_EQ(window.desk().business_name(), "");
}

TEST_F(Posts, AnEmptyHeaderLeavesNothingOfTheAgentBefore) {
  // Both posts come from one worker run, so the window is filled first and cleared after.
  post_from_worker([&] {
    post_desk_header(handle, make_desk_header(test::fixture_desk_view(), true, test::clock_at(test::fixture_now)));
    post_empty_desk_header(handle);
  });
  EXPECT_FALSE(window.desk().connected());
  EXPECT_FALSE(window.desk().can_dial());
  for (const QString& text : {window.desk().agent_name(), window.desk().business_name(), window.desk().agent_status(),
                              window.desk().greeting(), window.desk().date_text(), window.desk().today_summary(),
                              window.desk().status_label(), window.desk().queue_summary()})
    EXPECT_EQ(text, "");
  EXPECT_TRUE(window.desk().departments()->rows().empty());
  EXPECT_TRUE(window.desk().recent_calls()->rows().empty());
}

TEST_F(Posts, BuildDeskHeaderWithoutAViewChangesOnlyConnected) {
  // Starts with a made-up day, so that an empty result must have come from the call.
  std::optional<words::HeaderDay> day = words::HeaderDay{"x", "y"};
  post_from_worker([&] { day = build_desk_header(std::nullopt, true, handle); });
  EXPECT_EQ(day, std::nullopt);
  // The whole list is compared, not a set: one change and nothing else.
  EXPECT_EQ(recorder.seen, QStringList{"connected"});
}

TEST_F(Posts, BuildDeskHeaderGivesTheDayItWasMadeFor) {
  // One second before local noon, the edge between two day periods.
  const auto clock = test::clock_at("2026-12-16T10:59:59Z");  // 11:59:59 in Berlin
  std::optional<words::HeaderDay> day;
  post_from_worker([&] { day = build_desk_header(test::fixture_desk_view(), true, handle, clock); });
  // The returned day is the period and date the texts were made for; the caller keeps it to ask
  // later whether the header is out of date.
  EXPECT_EQ(day, (words::HeaderDay{"morning", "Wednesday 16 December"}));
  EXPECT_EQ(window.desk().greeting(), "Good morning, Ada.");
  // The same clock gives the same day, so no new header is needed.
  EXPECT_FALSE(header_day_changed(day, clock));
  // 11:00:00Z is noon in Berlin: the date is the same, but the period turns to afternoon.
  EXPECT_TRUE(header_day_changed(day, test::clock_at("2026-12-16T11:00:00Z")));
  // With no header made yet there is no day to be out of date.
  EXPECT_FALSE(header_day_changed(std::nullopt, clock));
}

// One window passes through incoming, answered, outgoing and connecting calls, so each post also
// has to deal with what the one before left.
TEST_F(Posts, CallPostsSetTheirPropertiesInOrder) {
  post_from_worker([&] { post_incoming_call(handle, {"Ada", "+441 632 960 961", "VIP", "again"}, "Sales"); });
  // A screen turned first would show the previous caller's texts for a moment.
  EXPECT_TRUE(
      before(recorder.seen, {"call_title", "call_number", "call_label", "call_note", "call_department"}, "screen"));
  EXPECT_EQ(window.screen(), "ringing");
  EXPECT_EQ(window.call().call_department(), "Sales");

  // Sets leftovers of an earlier call, each different from its reset value, so that every reset
  // shows as a change.
  window.call().set_declining(true);
  window.call().set_muted(true);
  window.call().set_recording(true);
  window.call().set_keypad_shown(true);
  window.call().set_dtmf_digits("12");
  window.set_screen("dialing");
  recorder.seen.clear();
  // The flag says whether the call is answered. Without it the title and the call's state are
  // written, but the screen stays.
  post_from_worker([&] { post_in_call(handle, "Grace", false); });
  EXPECT_EQ(changed(recorder.seen),
            (std::set<QString>{"call_title", "muted", "recording", "keypad_shown", "dtmf_digits", "call_timer"}));
  EXPECT_EQ(window.screen(), "dialing") << "an unanswered call keeps its screen";
  EXPECT_EQ(window.call().call_timer(), "0:00");

  recorder.seen.clear();
  // Title and state already hold these values, so writing them again notifies nothing and the
  // screen is the only change.
  post_from_worker([&] { post_in_call(handle, "Grace", true); });
  EXPECT_EQ(recorder.seen, QStringList{"screen"});
  EXPECT_EQ(window.screen(), "in-call");

  recorder.seen.clear();
  // An outgoing call has no department of its own and must clear the "Sales" left over. Each of
  // the five texts differs from the value before, otherwise the order check would not find it.
  post_from_worker([&] { post_outgoing_call(handle, {"+441 632 960 961", "", "", ""}); });
  EXPECT_TRUE(
      before(recorder.seen, {"call_title", "call_number", "call_label", "call_note", "call_department"}, "screen"));
  EXPECT_EQ(window.call().call_department(), "");
  EXPECT_EQ(window.screen(), "dialing");

  // A taken caller replaces every text an earlier call left.
  post_from_worker([&] { post_incoming_call(handle, {"Ada", "+441 632 960 961", "VIP", "again"}, "Sales"); });
  recorder.seen.clear();
  post_from_worker([&] { post_connecting_call(handle, {"Grace", "+441 632 960 962", "", ""}, "Billing"); });
  EXPECT_TRUE(
      before(recorder.seen, {"call_title", "call_number", "call_label", "call_note", "call_department"}, "screen"));
  // The label and note are empty for this caller, and empty texts must be written too, or "VIP"
  // and "again" would stay beside the wrong name.
  EXPECT_EQ(window.call().call_label(), "");
  EXPECT_EQ(window.call().call_note(), "");
  EXPECT_EQ(window.call().call_department(), "Billing");
  EXPECT_EQ(window.screen(), "connecting");
}

TEST_F(Posts, PairingPosts) {
  // An error is already showing when the pairing screen is posted, and busy is on so that turning
  // it off is recorded.
  window.pairing().set_pairing_error("This link is for another Velmora (x); it was not used.");
  window.pairing().set_pairing_busy(true);
  recorder.seen.clear();
  // The second argument is the notice. Left empty, it must not wipe the error that explains why
  // the user is here.
  post_from_worker([&] { post_pairing_screen(handle, "", "engine.example"); });
  EXPECT_EQ(window.pairing().pairing_error(), "This link is for another Velmora (x); it was not used.");
  EXPECT_TRUE(before(recorder.seen, {"pairing_busy", "engine_host"}, "screen"));
  EXPECT_FALSE(recorder.seen.contains("pairing_error")) << "an empty notice leaves the shown one";

  recorder.seen.clear();
  // Busy goes on and then off again within one run; the error post ends the waiting state itself.
  post_from_worker([&] {
    post_pairing_busy(handle);
    post_pairing_error(handle, "The code was not accepted.");
  });
  EXPECT_EQ(changed(recorder.seen), (std::set<QString>{"pairing_busy", "pairing_error"}));
  EXPECT_FALSE(window.pairing().pairing_busy());
  EXPECT_EQ(window.pairing().pairing_error(), "The code was not accepted.");

  post_from_worker([&] { post_code_length_error(handle); });
  EXPECT_EQ(window.pairing().pairing_error(), "The code has 6 digits.");
  // A notice with text does replace the error shown before.
  post_from_worker([&] { post_pairing_screen(handle, "Signed out.", "h"); });
  EXPECT_EQ(window.pairing().pairing_error(), "Signed out.");
}

TEST_F(Posts, DeskStationAndSearchPosts) {
  // Nine posts from one worker run, so their order can be checked across the whole list.
  post_from_worker([&] {
    post_station_screen(handle, "Front desk", "Northwind Care");
    post_shift_line(handle, "Ada on shift since 09:00");
    post_desk_screen(handle, true);
    post_notes(handle, "error: x\n");
    post_muted(handle, true);
    post_call_recording(handle);
    post_call_timer(handle, "1:05");
    post_dtmf_digits(handle, "12#");
    post_connected(handle, true);
  });
  EXPECT_EQ(changed(recorder.seen),
            (std::set<QString>{"station_name", "business_name", "screen", "shift_line", "station_mode", "notes_text",
                               "muted", "recording", "call_timer", "dtmf_digits", "connected"}));
  // Posts run in the order made, and each sets its texts before it turns the screen.
  const QStringList station_first = recorder.seen.mid(0, recorder.seen.indexOf("screen") + 1);
  // The order check measures against the last screen change, so the list is cut after the first
  // one to test the station post by itself.
  EXPECT_TRUE(before(station_first, {"station_name", "business_name"}, "screen"));
  // Against the whole list the last screen change is the one made by the desk post, which must set
  // the station mode first.
  EXPECT_TRUE(before(recorder.seen, {"station_mode"}, "screen"));
  EXPECT_EQ(window.screen(), "idle");
  EXPECT_TRUE(window.desk().station_mode());
  EXPECT_EQ(window.desk().station_name(), "Front desk");

  // The search post is tested by itself, so the earlier changes are dropped.
  recorder.seen.clear();
  const std::vector<SearchResultRowData> rows = {{"dial:+1", "Ada", "+1 · Mobile"}, {"c-2", "Grace", ""}};
  post_from_worker([&] { post_search_results(handle, "ad", "ad", "", std::nullopt, rows); });
  // An empty notice and an absent line label equal what the window already holds, so neither shows
  // up as a change.
  EXPECT_EQ(changed(recorder.seen), (std::set<QString>{"dial_text", "dial_display", "search_results:inserted"}));
  EXPECT_EQ(window.dial_pad().caller_line_label(), "");
  EXPECT_EQ(window.dial_pad().search_results()->rows()[1], (ui::SearchResultEntry{"c-2", "Grace", ""}));

  // Puts a label there first, so that clearing it can be seen.
  window.dial_pad().set_caller_line_label("Main");
  // Without a line label the old one is cleared, the notice is shown, and an empty list removes
  // the two rows from before.
  post_from_worker([&] { post_search_results(handle, "ad", "ad", "Pick a name", std::nullopt, {}); });
  EXPECT_EQ(window.dial_pad().caller_line_label(), "");
  EXPECT_EQ(window.dial_pad().dial_notice(), "Pick a name");
  EXPECT_TRUE(window.dial_pad().search_results()->rows().empty());
}

// The raising posts bring the real window back from each of its states.
struct RaisingPosts : Posts {
  QQuickWindow& shown = harness.quick_window();
  // Collects each change of visibility in order, true for shown and false for hidden.
  QList<bool> visibility;
  QMetaObject::Connection watch;
  void SetUp() override {
    // Must be called here, as this override replaces the one that watches the models.
    Posts::SetUp();
    // The window has to be on screen before the connection is made, or its first showing would
    // count as a raise.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    watch = QObject::connect(&shown, &QWindow::visibleChanged, [this](bool v) { visibility << v; });
  }
  // The harness hides the window as it goes, after this fixture's own members are gone.
  void TearDown() override { QObject::disconnect(watch); }
};

TEST_F(RaisingPosts, AHiddenWindowComesBackForARingingCall) {
  // Hiding notifies too, so the list is cleared right after and holds only what the post does.
  shown.hide();
  visibility.clear();
  post_from_worker([&] { post_incoming_call(handle, {"Ada", "", "", ""}, "Sales"); });
  // Exactly one entry: the window is shown once, with no flicker of hiding and showing.
  EXPECT_EQ(visibility, QList<bool>{true});
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
  EXPECT_EQ(window.screen(), "ringing");
}

TEST_F(RaisingPosts, AMinimisedWindowIsRestoredForThePairingScreen) {
  shown.showMinimized();
  // Stands for a window that was closed to a minimised state; the next show must use the flag up,
  // or it would act on a later one.
  window.set_restore_on_show(true);  // closed while there was no tray icon
  visibility.clear();
  post_from_worker([&] { post_pairing_screen(handle, "", "engine.example"); });
  // A minimised window still counts as visible, so it is hidden and then shown again to bring it
  // back.
  EXPECT_EQ(visibility, (QList<bool>{false, true}));
  EXPECT_FALSE(shown.windowStates() & Qt::WindowMinimized);
  EXPECT_FALSE(window.restore_on_show()) << "taken by the show";
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
}

TEST_F(RaisingPosts, AShownWindowStaysShownForAnOutgoingCall) {
  // Two calls in a row raise a window that is already visible; neither may hide it on the way, and
  // the later title wins.
  post_from_worker([&] {
    post_outgoing_call(handle, {"+441 632 960 961", "", "", ""});
    post_outgoing_call(handle, {"+441 632 960 962", "", "", ""});
  });
  EXPECT_TRUE(visibility.isEmpty());
  EXPECT_TRUE(shown.isVisible());
  EXPECT_TRUE(shown.isExposed());
  EXPECT_EQ(window.call().call_title(), "+441 632 960 962");
}

TEST_F(RaisingPosts, TheBareRaiseShowsTheWindowAndLeavesItsScreen) {
  // Set to a screen other than the initial one, so that a raise which turned the screen would be
  // noticed.
  window.set_screen(QStringLiteral("in-call"));
  shown.hide();
  visibility.clear();
  post_from_worker([&] { post_show_main_window(handle); });
  EXPECT_EQ(visibility, QList<bool>{true});
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
  EXPECT_EQ(window.screen(), "in-call");
}

TEST_F(RaisingPosts, OtherPostsDoNotShowTheWindow) {
  shown.hide();
  visibility.clear();
  // These posts turn screens or write texts but must leave a hidden window hidden. A connecting
  // call is among them, while a ringing one raises the window.
  post_from_worker([&] {
    post_screen(handle, ui::Screen::dialpad);
    post_connecting_call(handle, {"Ada", "", "", ""}, "Sales");
    post_in_call(handle, "Ada", true);
    post_desk_header(handle, make_desk_header(test::fixture_desk_view(), true, test::clock_at(test::fixture_now)));
  });
  EXPECT_TRUE(visibility.isEmpty());
  EXPECT_FALSE(shown.isVisible());
}

TEST(PostOrder, PostsFromOneThreadRunInTheOrderMade) {
  ui::MainWindow window;
  QStringList timers;
  // Records the value at each change. The window is the context object, so the connection ends
  // with it.
  QObject::connect(&window.call(), &ui::CallGroup::call_timer_changed, &window,
                   [&] { timers << window.call().call_timer(); });
  QStringList expected;
  // The handle is made on the UI thread and copied into the worker. The expected list is written
  // there and read only after the join, so the two threads do not touch it at once.
  std::thread([handle = WindowHandle(&window), &expected] {
    // Each value differs from the one before, so every post notifies; equal neighbours would be
    // missing from the record.
    for (int i = 0; i < 200; ++i) {
      expected << QString::number(i);
      post_call_timer(handle, std::to_string(i));
    }
  }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(timers, expected);
}

TEST(PostOrder, APostForAWindowThatIsGoneSetsNothingOnTheOneMadeInItsPlace) {
  // The window goes before the UI thread runs its posts, and a new one is made at the very same
  // address: a post that kept a plain pointer would land on it.
  alignas(ui::MainWindow) unsigned char place[sizeof(ui::MainWindow)];
  // Placement new in one buffer puts both windows at the same address, which the heap could not
  // promise.
  auto* gone = new (place) ui::MainWindow;
  const WindowHandle handle(gone);
  // Posted from the UI thread itself, the next ones from a worker; all must be without effect once
  // the window is gone.
  post_screen(handle, ui::Screen::pairing);
  std::thread([handle] {
    post_desk_header(handle, make_desk_header(test::fixture_desk_view(), true, test::clock_at(test::fixture_now)));
    post_incoming_call(handle, {"Ada", "", "", ""}, "Sales");
  }).join();
  // The storage is the local buffer, so the destructor is called by hand and nothing is deleted.
  gone->~MainWindow();
  auto* live = new (place) ui::MainWindow;
  {
    // The inner block ends the recorder before the window it watches is destroyed.
    PropertyRecorder recorder(live);
    recorder.watch_model(live->desk().departments(), "departments");
    recorder.watch_model(live->desk().recent_calls(), "recent_calls");
    // The posts for the old window run only now, with the new one in its place.
    QCoreApplication::processEvents();
    // The handle follows the object and not its address, so it stays null even though a window
    // lives there again.
    EXPECT_TRUE(handle.isNull());
    EXPECT_TRUE(recorder.seen.isEmpty()) << recorder.seen.join(' ').toStdString();
    EXPECT_EQ(live->screen(), "idle");
    EXPECT_EQ(live->call().call_title(), "");
  }
  live->~MainWindow();
}

TEST(PostOrder, APostSetsNothingOnAWindowOfAnotherThread) {
  QThread other;
  other.start();
  // Made on the heap because it has to be deleted on the thread it moves to, not at the end of
  // this scope.
  auto* window = new ui::MainWindow;
  // From here on the window belongs to the other thread, and the UI thread may not set its
  // properties.
  window->moveToThread(&other);
  post_screen(WindowHandle(window), ui::Screen::pairing);
  QCoreApplication::processEvents();  // the post runs here, on the UI thread
  QString screen;
  // Reads the screen and deletes the window on its own thread. The blocking call keeps `screen`
  // and `window` valid for the lambda, and it needs two different threads: on one thread it would
  // wait for itself.
  QMetaObject::invokeMethod(
      window,
      [&] {
        screen = window->screen();
        delete window;
      },
      Qt::BlockingQueuedConnection);
  // Still the initial screen, so the post for the pairing screen was left without effect.
  EXPECT_EQ(screen, "idle");
  // The thread must have finished before its QThread object is destroyed, so the loop is told to
  // stop and then waited for.
  other.quit();
  other.wait();
}

}  // namespace
}  // namespace talvenne::view
