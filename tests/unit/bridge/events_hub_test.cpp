// The native listener table and the event group's commands, with a recording script sink
// standing in for the web views.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bridge/events/event_hub.hpp"
#include "bridge/events/events_drag.hpp"
#include "bridge/events/events_group.hpp"

namespace talvo::bridge {
namespace {

namespace json = support::json;

// The sink captures this, so the recorder must stay in place and outlive the hub that holds the
// sink. Scripts are kept in the order they were run.
struct Recorder {
  std::vector<std::pair<std::string, std::string>> scripts;  // web-view label, script
  ScriptSink sink() {
    return [this](std::string_view label, std::string script) { scripts.emplace_back(std::string(label), std::move(script)); };
  }
};

// The payload and the identifier list are pasted in as ready JSON, and the event name goes between
// single quotes without escaping, so pass only names that need none. The comparison is exact,
// whitespace included.
std::string expected_emit(std::string_view event, std::string_view payload, std::string_view ids) {
  return "(function () {\n"
         "  var emit = window['__internal_unstable_listeners_function_id__'];\n"
         "  if (emit) {\n"
         "    emit({ event: '" + std::string(event) + "', payload: " + std::string(payload) + " }, " +
         std::string(ids) + ");\n"
         "  }\n"
         "})();\n";
}

// Listener identifiers come from one counter shared by all web views and event names, so the five
// registrations get 0 to 4 whatever their label. The emit checks below name listeners by these
// numbers.
TEST(EventHub, EmitReachesExactlyTheMatchingListeners) {
  Recorder rec;
  EventHub hub(rec.sink());
  ASSERT_EQ(*hub.listen("main", "wallet:update", EventTarget::any(), 11), 0u);
  ASSERT_EQ(*hub.listen("main", "wallet:update", EventTarget::window("other"), 12), 1u);
  ASSERT_EQ(*hub.listen("main", "wallet:update", EventTarget::webview("main"), 13), 2u);
  ASSERT_EQ(*hub.listen("side", "wallet:update", EventTarget::app(), 14), 3u);
  ASSERT_EQ(*hub.listen("side", "other", EventTarget::any(), 15), 4u);
  // Each listen runs one script in the web view that registered, so the fourth one goes to "side".
  ASSERT_EQ(rec.scripts.size(), 5u);
  EXPECT_EQ(rec.scripts[3].first, "side");
  EXPECT_NE(rec.scripts[3].second.find("handlerId: 14"), std::string::npos);
  rec.scripts.clear();

  const json::Value payload(json::Object{{"n", json::Value(1)}});
  // Listener 0 accepts any source and 2 names this web view, so both match. Listener 1 names
  // another window and 3 only the app, so "side" gets no script at all.
  ASSERT_TRUE(hub.emit_to(EventTarget::webview("main"), "wallet:update", payload));
  ASSERT_EQ(rec.scripts.size(), 1u) << "the app listener in \"side\" does not match";
  EXPECT_EQ(rec.scripts[0].first, "main");
  EXPECT_EQ(rec.scripts[0].second, expected_emit("wallet:update", "{\"n\":1}", "[0,2]"));
  rec.scripts.clear();

  // An emit without a target skips the matching and reaches all four listeners of the event. They
  // are grouped into one script per web view, and listener 4 is left out because it listens to
  // "other".
  ASSERT_TRUE(hub.emit("wallet:update", json::Value("x")));
  ASSERT_EQ(rec.scripts.size(), 2u);
  EXPECT_EQ(rec.scripts[0], std::make_pair(std::string("main"), expected_emit("wallet:update", "\"x\"", "[0,1,2]")));
  EXPECT_EQ(rec.scripts[1], std::make_pair(std::string("side"), expected_emit("wallet:update", "\"x\"", "[3]")));
  rec.scripts.clear();

  ASSERT_TRUE(hub.emit("nobody-listens", json::Value()));
  // Listener 4 accepts any source, so it is reached even though no window has this label; the emit
  // before it adds no script.
  ASSERT_TRUE(hub.emit_to(EventTarget::window("elsewhere"), "other", json::Value()));
  EXPECT_EQ(rec.scripts.size(), 1u) << "only the any-source listener of \"other\"";
  rec.scripts.clear();

  // Removing listener 0 leaves 1 and 2 in "main"; the one in "side" is not part of that count. The
  // recorder was cleared just before, so the single script after the emit also shows that unlisten
  // runs none itself.
  ASSERT_TRUE(hub.unlisten("main", "wallet:update", 0));
  ASSERT_TRUE(hub.unlisten("main", "wallet:update", 99));  // unknown: nothing happens
  EXPECT_EQ(hub.listener_count("main", "wallet:update"), 2u);
  ASSERT_TRUE(hub.emit_to(EventTarget::webview("main"), "wallet:update", json::Value()));
  ASSERT_EQ(rec.scripts.size(), 1u);
  EXPECT_EQ(rec.scripts[0].second, expected_emit("wallet:update", "null", "[2]"));
}

// A shell event nobody listens to must cost no script. The second half registers a listener and
// clears its listen script first, so the one script left is the emit.
TEST(EventHub, ShellEventsWithoutListenersRunNoScript) {
  Recorder rec;
  EventHub hub(rec.sink());
  for (auto name : {shell_events::kWindowCreated, shell_events::kResize, shell_events::kDragDrop,
                    shell_events::kScaleChange, shell_events::kThemeChanged})
    emit_shell_event(hub, name, json::Value(json::Object{{"label", json::Value("main")}}), EventTarget::window("main"));
  EXPECT_TRUE(rec.scripts.empty());

  ASSERT_TRUE(hub.listen("main", shell_events::kResize, EventTarget::window("main"), 3));
  rec.scripts.clear();
  emit_shell_event(hub, shell_events::kResize, json::Value(json::Object{{"width", json::Value(800)}}),
                   EventTarget::window("main"));
  ASSERT_EQ(rec.scripts.size(), 1u);
  EXPECT_EQ(rec.scripts[0].second, expected_emit("shell://resize", "{\"width\":800}", "[0]"));
}

// Listeners are registered in the order of this table, so Enter, Over, Drop and Leave get
// identifiers 0 to 3. That is where the [2] and [3] in the last checks come from.
TEST(EventHub, DragReportsBecomeShellDragEvents) {
  Recorder rec;
  EventHub hub(rec.sink());
  const std::pair<DragEventKind, std::string_view> kinds[] = {
      {DragEventKind::Enter, shell_events::kDragEnter},
      {DragEventKind::Over, shell_events::kDragOver},
      {DragEventKind::Drop, shell_events::kDragDrop},
      {DragEventKind::Leave, shell_events::kDragLeave}};
  for (auto [kind, name] : kinds) {
    DragEvent e{kind, kind == DragEventKind::Leave ? std::vector<std::string>{} : std::vector<std::string>{"/tmp/a b.txt"},
                10, 20};
    // This runs before the listen for the same name, so each kind is reported once with no
    // listener of its own, even though earlier kinds already have one.
    emit_drag_event(hub, "main", e);  // no listener: nothing
    ASSERT_TRUE(hub.listen("main", name, EventTarget::window("main"), 1));
  }
  EXPECT_EQ(rec.scripts.size(), 4u) << "only the four listen scripts";
  rec.scripts.clear();

  // A drop carries all its paths and the position as one object. A leave sends null, so its
  // position is not passed on.
  emit_drag_event(hub, "main", DragEvent{DragEventKind::Drop, {"/tmp/a b.txt", "/tmp/c"}, 10, 20});
  emit_drag_event(hub, "main", DragEvent{DragEventKind::Leave, {}, 0, 0});
  ASSERT_EQ(rec.scripts.size(), 2u);
  EXPECT_EQ(rec.scripts[0].second,
            expected_emit("shell://drag-drop", R"({"paths":["/tmp/a b.txt","/tmp/c"],"position":{"x":10,"y":20}})", "[2]"));
  EXPECT_EQ(rec.scripts[1].second, expected_emit("shell://drag-leave", "null", "[3]"));
}

TEST(EventTargets, MatchingTable) {
  using T = EventTarget;
  // Any on either side matches everything, and App otherwise matches only App. AnyLabel compares
  // the label alone. Window and Webview with the same label do not match each other, but
  // WebviewWindow matches both, and the label must still be equal: webview_window("a") against
  // webview("b") is false.
  const struct {
    T listener, addressed;
    bool matches;
  } cases[] = {
      {T::any(), T::app(), true},
      {T::any(), T::window("a"), true},
      {T::window("a"), T::any(), true},
      {T::app(), T::app(), true},
      {T::app(), T::window("a"), false},
      {T::window("a"), T::app(), false},
      {T::any_label("a"), T::window("a"), true},
      {T::any_label("a"), T::webview("a"), true},
      {T::any_label("a"), T::webview("b"), false},
      {T::any_label("a"), T::app(), false},
      {T::window("a"), T::any_label("a"), true},
      {T::window("a"), T::window("a"), true},
      {T::window("a"), T::window("b"), false},
      {T::window("a"), T::webview("a"), false},
      {T::webview("a"), T::webview_window("a"), true},
      {T::webview_window("a"), T::window("a"), true},
      {T::webview_window("a"), T::webview("b"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(event_target_matches(c.listener, c.addressed), c.matches)
        << json::serialize(event_target_to_json(c.listener)) << " vs "
        << json::serialize(event_target_to_json(c.addressed));
}

TEST(EventTargets, JsonForm) {
  // The round trip only shows that writing and reading agree with each other; the exact text
  // checked after the loop pins the form itself.
  for (const auto& t : {EventTarget::any(), EventTarget::any_label("x"), EventTarget::app(), EventTarget::window("w"),
                        EventTarget::webview("v"), EventTarget::webview_window("m")}) {
    auto back = event_target_from_json(event_target_to_json(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
  }
  EXPECT_EQ(json::serialize(event_target_to_json(EventTarget::window("main"))), "{\"kind\":\"Window\",\"label\":\"main\"}");
  // The kind is case-sensitive, and a Window needs a label that is a string. The parse result is
  // dereferenced unchecked, so each entry must be valid JSON even though it is no valid target.
  for (const char* bad : {"null", "\"Any\"", "{}", "{\"kind\":\"any\"}", "{\"kind\":\"Window\"}",
                          "{\"kind\":\"Window\",\"label\":3}"})
    EXPECT_FALSE(event_target_from_json(*json::parse(bad))) << bad;
}

// Runs one command of the event group as the web view "main" would send it.
struct EventGroup {
  // Members are initialized in the order they are declared: the hub needs the recorder's sink and
  // the group needs the hub, so this order has to stay.
  Recorder rec;
  EventHub hub{rec.sink()};
  access::CommandGroup group = make_event_group(hub);

  // The request carries the full plugin command, while the group's table is keyed by the bare
  // name. The payload must be valid JSON, since the parse result is dereferenced unchecked, and an
  // unknown command makes at() throw.
  access::CommandResult call(const std::string& command, std::string_view payload_json) {
    access::CommandRequest req;
    req.cmd = "plugin:event|" + command;
    req.body = *json::parse(payload_json);
    access::Invocation inv{req, command, "main", "main", nullptr};
    std::vector<access::CommandResult> answers;
    group.commands.at(command)(inv, [&](access::CommandResult r) { answers.push_back(std::move(r)); });
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? access::CommandResult{} : answers.front();
  }
};

std::string text_of(const access::CommandResult& r) { return std::get<access::JsonText>(r.body).text; }

TEST(EventGroupCommands, ListenRegistersInTheSendingWebView) {
  EventGroup g;
  EXPECT_EQ(g.group.name, "event");
  EXPECT_NE(g.group.page_script.find("__SHELL_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
  // The payload names no web view: the listener lands in "main" because the invocation comes from
  // there. The answer is the new listener's identifier as JSON text.
  auto r = g.call("listen", R"({"event":"ready","target":{"kind":"Any"},"handler":42})");
  ASSERT_TRUE(r.ok) << text_of(r);
  EXPECT_EQ(text_of(r), "0");
  ASSERT_EQ(g.rec.scripts.size(), 1u);
  EXPECT_EQ(g.rec.scripts[0].first, "main");
  EXPECT_EQ(g.rec.scripts[0].second, listen_script("ready", 0, EventTarget::any(), 42));
  g.rec.scripts.clear();

  auto emitted = g.call("emit_to", R"({"target":{"kind":"Webview","label":"main"},"event":"ready","payload":[1]})");
  ASSERT_TRUE(emitted.ok);
  EXPECT_EQ(text_of(emitted), "null");
  ASSERT_EQ(g.rec.scripts.size(), 1u);
  EXPECT_EQ(g.rec.scripts[0].second, expected_emit("ready", "[1]", "[0]"));
  g.rec.scripts.clear();

  ASSERT_TRUE(g.call("unlisten", R"({"event":"ready","eventId":0})").ok);
  // An emit without a payload is accepted. With listener 0 removed it finds nobody, so neither
  // command adds a script.
  ASSERT_TRUE(g.call("emit", R"({"event":"ready"})").ok);
  EXPECT_TRUE(g.rec.scripts.empty());
}

TEST(EventGroupCommands, InvalidEventNamesAreRefusedWithTheText) {
  // The answer is a JSON string, so the surrounding quotes belong to the text compared.
  const std::string refusal =
      "\"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.\"";
  // These names are pasted into JSON, so the doubled backslashes leave escapes for the JSON parser
  // to decode: the commands see an é and a real line break. A fresh group for each name keeps its
  // checks independent.
  for (const char* name : {"a b", "a.b", "caf\\u00e9", "it's", "line\\n", "a*"}) {
    SCOPED_TRACE(name);
    EventGroup g;
    const std::string n = std::string("\"") + name + "\"";
    for (const auto& [command, payload] : std::vector<std::pair<std::string, std::string>>{
             {"listen", "{\"event\":" + n + ",\"target\":{\"kind\":\"Any\"},\"handler\":1}"},
             {"unlisten", "{\"event\":" + n + ",\"eventId\":0}"},
             {"emit", "{\"event\":" + n + "}"},
             {"emit_to", "{\"target\":{\"kind\":\"App\"},\"event\":" + n + "}"}}) {
      auto r = g.call(command, payload);
      EXPECT_FALSE(r.ok) << command;
      EXPECT_EQ(text_of(r), refusal) << command;
    }
    // A refused name must leave no trace: no script has run and no listener was stored under the
    // decoded name.
    EXPECT_TRUE(g.rec.scripts.empty());
    EXPECT_EQ(g.hub.listener_count("main", json::parse(n)->as_string()), 0u);
  }
  // An empty name contains no forbidden character and counts as valid.
  for (const char* name : {"shell://drag-drop", "a_b-c/d:e", "ABC123", ""})
    EXPECT_TRUE(is_valid_event_name(name)) << name;
}

TEST(EventGroupCommands, MalformedArgumentsAreRefused) {
  EventGroup g;
  // With a null payload all arguments are missing, and the answer names `event`, so that one is
  // checked first. A target that is absent and a target with an unknown kind get different texts.
  // The handler must fit an unsigned 32-bit integer, so -1 is refused.
  const struct {
    const char* command;
    const char* payload;
    const char* text;
  } cases[] = {
      {"listen", "null", "\"invalid args `event` for command `listen`: expected a string\""},
      {"listen", R"({"event":"e","handler":1})", "\"invalid args `target` for command `listen`: expected an event target\""},
      {"listen", R"({"event":"e","target":{"kind":"Any"},"handler":-1})",
       "\"invalid args `handler` for command `listen`: expected an unsigned 32-bit integer\""},
      {"listen", R"({"event":"e","target":{"kind":"Nope"},"handler":1})",
       "\"invalid event target: `kind` must be one of Any, AnyLabel, App, Window, Webview, WebviewWindow\""},
      {"unlisten", R"({"event":"e"})", "\"invalid args `eventId` for command `unlisten`: expected an unsigned 32-bit integer\""},
      {"emit", R"({"event":7})", "\"invalid args `event` for command `emit`: expected a string\""},
  };
  for (const auto& c : cases) {
    auto r = g.call(c.command, c.payload);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(text_of(r), c.text) << c.command << " " << c.payload;
  }
  // The cases share one group, so this covers all of them: no refused command ran a script.
  EXPECT_TRUE(g.rec.scripts.empty());
}

}  // namespace
}  // namespace talvo::bridge
