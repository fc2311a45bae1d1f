#include "bridge/scripts/bridge_scripts.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bridge/channels/channel.hpp"
#include "bridge_jsc.hpp"

namespace talvo::bridge {
namespace {

using testing::Jsc;

// Several tests paste the key into a single-quoted JavaScript literal, so it must hold no single
// quote and no backslash.
constexpr std::string_view kKey = "rU]?5=xb4&Kq%J.9}0(Z";  // 20 characters of the Z85 alphabet

// The event script starts window.__order and the window script appends to it, so the text
// event,window proves that both ran, and in the order of registration. The commands are left empty
// because these tests only need the page scripts.
access::CommandRegistry registry_with_groups() {
  access::CommandRegistry registry;
  registry.register_group(make_path_group());
  registry.register_group(access::CommandGroup{"event", "window.__order = (window.__order || '') + 'event';", {}});
  registry.register_group(access::CommandGroup{"webview", "", {}});
  registry.register_group(access::CommandGroup{"window", "window.__order += ',window';", {}});
  return registry;
}

// Runs the bridge as a page would get it, with stand-ins for the engine's fetch, Headers,
// Response and "ipc" message handler that record what the transport sends. As in the
// engine, Headers and Response keep their state where page scripts cannot reach it, and
// window.ipc looks the handler's postMessage up when it is called.
void load_bridge(Jsc& js, const std::string& invoke_script,
                 std::string_view fetch = "(url, init) => { __record(__sent, { url, init }); return new Promise(() => {}); }") {
  // __record(list, value) is the engine's own bookkeeping: no page replacement reaches it.
  js.run("var __record = ((apply, push) => (list, value) => apply(push, list, [value]))(Reflect.apply, Array.prototype.push);");
  // The fetch argument is pasted in as a JavaScript expression. The default one records the
  // request and returns a promise that never settles, so a command stays pending until a test runs
  // one of its callbacks.
  js.run("var __sent = []; window.fetch = " + std::string(fetch) + ";");
  js.run(R"js(
    var __posted = [];
    (() => {
      const state = new WeakMap();
      window.Headers = class Headers {
        constructor(init) { state.set(this, new Map(Object.entries(init || {}).map(([k, v]) => [k.toLowerCase(), String(v)]))); }
        entries() { return state.get(this).entries(); }
        forEach(f) { state.get(this).forEach((v, k) => f(v, k, this)); }
        get(name) { const v = state.get(this).get(name.toLowerCase()); return v === undefined ? null : v; }
      };
      // answer: { headers, body (text), unreadable }
      window.Response = class Response {
        constructor(answer) { state.set(this, answer); }
        get headers() { return new Headers(state.get(this).headers); }
        read(as) {
          const { body, unreadable } = state.get(this);
          if (unreadable) return Promise.reject(new TypeError('body unreadable'));
          if (as === 'json') return Promise.resolve(JSON.parse(body));
          if (as === 'text') return Promise.resolve(body);
          return Promise.resolve(Uint8Array.from(body, (ch) => ch.charCodeAt(0)).buffer);
        }
        json() { return this.read('json'); }
        text() { return this.read('text'); }
        arrayBuffer() { return this.read('bytes'); }
      };
      window.UserMessageHandler = class UserMessageHandler { postMessage(x) { __record(__posted, x); } };
      window.webkit = { messageHandlers: { ipc: new UserMessageHandler() } };
    })();
  )js");
  // The extra script comes last in the source, after the group scripts.
  const UserScript script = bridge_user_script({invoke_script, "main", "main", {}, "window.__extra = true;"},
                                               registry_with_groups());
  // A failed assertion here leaves only this helper, not the test that called it, so the checks
  // after load_bridge still run and may fail as a consequence.
  ASSERT_FALSE(script.all_frames);
  // Jsc::run reports a thrown error as text that starts with "exception", so the absence of that
  // prefix means the whole source ran to its end.
  ASSERT_EQ(js.run(script.source).rfind("exception", 0), std::string::npos) << script.source.substr(0, 200);
}

TEST(BridgeScripts, InjectionOrderAndGroupWrapping) {
  std::string invoke = render_invoke_script(kKey);
  const std::string source =
      bridge_user_script({invoke, "main", "main", {}, "window.__extra = true;"}, registry_with_groups()).source;
  // window.ipc, base, invoke, metadata, bundle, path, event, window, the extra script.
  const std::string pieces[] = {std::string(scripts::window_ipc),
                                std::string(scripts::base),
                                invoke,
                                "currentWebview",
                                "brownfield",
                                "(function () { " + make_path_group().page_script + " })();",
                                "(function () { window.__order = (window.__order || '') + 'event'; })();",
                                "(function () { window.__order += ',window'; })();",
                                "window.__extra = true;"};
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    // Each search starts where the previous piece ended, so a piece that is present but too early
    // counts as not found. This is what turns a search for nine texts into a check of their order.
    const std::size_t found = source.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece.substr(0, 80);
    at = found + piece.size();
  }
  // A placeholder left in any of the joined scripts would mean that a template was used without
  // its values.
  EXPECT_EQ(source.find("__TEMPLATE_"), std::string::npos);
  EXPECT_TRUE(make_path_group().commands.empty());
}

TEST(BridgeScripts, GlobalsAreReadOnlyHiddenAndFixed) {
  Jsc js;
  load_bridge(js, render_invoke_script(kKey));
  EXPECT_EQ(js.run("window.isShell"), "true");
  EXPECT_EQ(js.run("__order"), "event,window");
  // Every global and member: not writable, not enumerable, not configurable.
  EXPECT_EQ(js.run(R"js(
    const bad = [];
    const check = (obj, name, label) => {
      const d = Object.getOwnPropertyDescriptor(obj, name);
      if (!d || d.writable || d.enumerable || d.configurable || d.get) bad.push(label);
    };
    check(window, 'isShell', 'isShell');
    check(window, '__SHELL_INTERNALS__', 'internals');
    check(window, '__internal_unstable_listeners_function_id__', 'emit');
    for (const m of ['plugins', 'postMessage', 'metadata', '__SHELL_PATTERN__', 'ipc', 'convertFileSrc',
                     'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'invoke'])
      check(__SHELL_INTERNALS__, m, m);
    check(__SHELL_INTERNALS__.plugins, 'path', 'path');
    bad.join() || 'none'
  )js"),
            "none");
  // The test code runs in sloppy mode, where an assignment to a read-only property is ignored
  // without an error. The script therefore goes on to its last expression, which shows that invoke
  // is still a function.
  EXPECT_EQ(js.run("window.isShell = false; __SHELL_INTERNALS__.invoke = null; typeof __SHELL_INTERNALS__.invoke"),
            "function");
  EXPECT_EQ(js.run("window.isShell"), "true");
  // Object.keys lists enumerable members only, so 0 means hidden, not empty.
  EXPECT_EQ(js.run("Object.keys(__SHELL_INTERNALS__).length"), "0");
  EXPECT_EQ(js.run("JSON.stringify(__SHELL_INTERNALS__.metadata)"),
            R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})");
  EXPECT_EQ(js.run("JSON.stringify(__SHELL_INTERNALS__.plugins.path)"), R"({"sep":"/","delimiter":":"})");
  // Freezing matters in addition to the read-only member: without it a page could not swap the
  // pattern object but could still change the fields inside it.
  EXPECT_EQ(js.run("const p = __SHELL_INTERNALS__.__SHELL_PATTERN__; p.pattern = 'x'; "
                   "Object.isFrozen(p) + ' ' + p.pattern"),
            "true brownfield");
  EXPECT_EQ(js.run("Object.isFrozen(__SHELL_INTERNALS__.ipc)"), "true");
  // The path is encoded as a single segment, slashes included, so /home becomes %2Fhome. The
  // scheme is asset unless the second argument names another.
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.convertFileSrc('/home/u/a b.png')"),
            "asset://localhost/%2Fhome%2Fu%2Fa%20b.png");
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.convertFileSrc('x?', 'shell')"), "shell://localhost/x%3F");
}

TEST(BridgeScripts, TheBaseScriptKeepsAnExistingBridgeObject) {
  Jsc js;
  js.run("window.__SHELL_INTERNALS__ = { mine: 1 };");
  // Only the base script runs here, because the point is its first step: an object already present
  // under the bridge's name is kept with its members, not replaced by a new one.
  js.run(std::string(scripts::base));
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.mine"), "1");
}

TEST(BridgeScripts, AnIdentifierStillInUseIsNeverHandedOutAgain) {
  Jsc js;
  // A generator that gives 7 throughout its first fill, then 7, 8, 9, ...
  js.run("var __fills = 0; window.crypto = { getRandomValues(a) { for (let i = 0; i < a.length; i++) a[i] = __fills ? 7 + i : 7; __fills++; return a; } };");
  // The generator is replaced before this call so that each fill comes from it, whenever the
  // bridge asks for the first one.
  load_bridge(js, render_invoke_script(kKey));
  // The first callback takes 7. The second finds only more 7s in the first fill, passes over them
  // as taken, refills to 7, 8, 9 and so on, passes over 7 again and takes 8. The third takes 9
  // from the same fill, so two fills serve three callbacks.
  EXPECT_EQ(js.run("const t = __SHELL_INTERNALS__.transformCallback; [t(() => 0), t(() => 0), t(() => 0)].join()"), "7,8,9");
  EXPECT_EQ(js.run("__fills"), "2");
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.callbacks.size"), "3");
}

// Follows one command from request to answer: the address and body, the headers with the two
// callback identifiers, then the error callback that settles the promise. A second command stays
// open throughout, to show that settling the first removes only its own callbacks.
TEST(BridgeScripts, InvokeSendsACommandRequestAndSettlesOnItsCallback) {
  Jsc js;
  load_bridge(js, render_invoke_script(kKey));
  // The outcome is kept in a global because run returns text at once and cannot wait for a
  // promise. The page's own Shell-Invoke-Key is there to be overruled.
  js.run(R"js(
    var __outcome = 'pending';
    __SHELL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: 2 }, { headers: { 'X-A': 'b', 'Shell-Invoke-Key': 'forged' } })
      .then((v) => { __outcome = 'resolved ' + v; }, (e) => { __outcome = 'rejected ' + e; });
  )js");
  EXPECT_EQ(js.run("__sent.length"), "1");
  // The command name becomes one encoded path segment, with the colon as %3A and the bar as %7C.
  EXPECT_EQ(js.run("__sent[0].url"), "ipc://localhost/plugin%3Awebview%7Cset_webview_zoom");
  EXPECT_EQ(js.run("__sent[0].init.method"), "POST");
  EXPECT_EQ(js.run("__sent[0].init.body"), R"({"value":2})");
  EXPECT_EQ(js.run("const h = __sent[0].init.headers; [h['Content-Type'], h['x-a'], h['Shell-Invoke-Key']].join('|')"),
            "application/json|b|" + std::string(kKey));
  // The page's own key header is replaced, not sent beside ours; the engine's user agent
  // and accept headers go empty unless the page names them.
  EXPECT_EQ(js.run("Object.keys(__sent[0].init.headers).join()"),
            "x-a,User-Agent,Accept,Content-Type,Shell-Callback,Shell-Error,Shell-Invoke-Key");
  // A top-level const stays declared for later runs in the same context, so each run within a test
  // needs a fresh name. Declaring h a second time would fail with a syntax error.
  EXPECT_EQ(js.run("const e = __sent[0].init.headers; e['User-Agent'] + '|' + e['Accept']"), "|");
  // The page's names arrive in lower case, so the empty defaults have to be matched without regard
  // to case. Otherwise User-Agent would be sent twice, once empty and once as mine.
  js.run("__SHELL_INTERNALS__.invoke('x', {}, { headers: { 'User-Agent': 'mine', Accept: 'text/plain' } }).catch(() => {})");
  EXPECT_EQ(js.run("Object.keys(__sent[1].init.headers).slice(0, 2).join() + '|' + __sent[1].init.headers['user-agent']"),
            "user-agent,accept|mine");
  // Both callbacks of each are registered; the error callback settles the promise and both go.
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.callbacks.size"), "4");
  // The identifier is read back from the request header, just as the native side gets it, and
  // turned into a number because callbacks are registered under numbers.
  js.run("__SHELL_INTERNALS__.runCallback(Number(__sent[0].init.headers['Shell-Error']), 'Command x not allowed by ACL')");
  EXPECT_EQ(js.run("__outcome"), "rejected Command x not allowed by ACL");
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.callbacks.size"), "2");  // the second command's
  // A late answer only warns.
  js.run("__SHELL_INTERNALS__.runCallback(Number(__sent[0].init.headers['Shell-Callback']), 1)");
  EXPECT_NE(js.run("__logged.map(l => l.join(':')).join()").find("warn:"), std::string::npos);
  // The success callback went away together with the error callback, so the late answer finds
  // nothing to run and the first outcome stands.
  EXPECT_EQ(js.run("__outcome"), "rejected Command x not allowed by ACL");
}

TEST(BridgeScripts, EachCommandGoesToItsOwnAddress) {
  Jsc js;
  load_bridge(js, render_invoke_script(kKey));
  // A name that is not a text is turned into one for every command, as it may change.
  js.run(R"js(
    var __n = 0;
    const named = { toString() { return 'c' + __n++; } };
    for (const cmd of ['plugin:a|b', 'plugin:a|b', named, named, 'plugin:a|b', 'x y'])
      __SHELL_INTERNALS__.invoke(cmd).catch(() => {});
  )js");
  EXPECT_EQ(js.run("__sent.map((s) => s.url.slice(16)).join()"), "plugin%3Aa%7Cb,plugin%3Aa%7Cb,c0,c1,plugin%3Aa%7Cb,x%20y");
}

TEST(BridgeScripts, PayloadEncoding) {
  Jsc js;
  load_bridge(js, render_invoke_script(kKey));
  // The helper reads the newest request right after invoke returns, which works because invoke
  // calls fetch before it returns. Content type and body are checked as a pair, since the first
  // tells the native side how to read the second.
  js.run(R"js(
    const inv = (p) => { __SHELL_INTERNALS__.invoke('c', p); const s = __sent[__sent.length - 1];
      return [s.init.headers['Content-Type'], s.init.body]; };
    var __map = inv(new Map([['a', 1], ['b', new Map([['c', new Uint8Array([5, 6])]])]]));
    var __buf = inv(new Uint8Array([1, 2, 3]).buffer);
    var __arr = inv([1, 2, 255]);
    var __nested = inv({ data: new Uint8Array([9]).buffer, own: { __SHELL_TO_IPC_KEY__() { return 'mine'; } } });
    var __none = inv();
    // Subclasses, prototype-less objects and values inside arrays: each kind is still told apart.
    class Sub extends Map {}
    var __kinds = inv({ s: new Sub([['k', 1]]), n: Object.assign(Object.create(null), { x: [new Uint8Array([4])] }),
                        l: [{ __SHELL_TO_IPC_KEY__() { return 'own'; } }, new Uint8Array([7]).buffer] });
    var __subBuffer = inv(new (class extends ArrayBuffer {})(2));
  )js");
  // The Map subclass becomes an object, the object without a prototype is walked like any other,
  // and byte arrays inside a payload become lists of numbers, so [new Uint8Array([4])] is written
  // as [[4]]. The object with its own serialiser is replaced by what that returns.
  EXPECT_EQ(js.run("__kinds[1]"), R"({"s":{"k":1},"n":{"x":[[4]]},"l":["own",[7]]})");
  // An ArrayBuffer as the whole payload travels as raw bytes, and a subclass counts the same. Only
  // buffers nested inside other values turn into number lists.
  EXPECT_EQ(js.run("__subBuffer[0]"), "application/octet-stream");
  EXPECT_EQ(js.run("__map.join('|')"), R"(application/json|{"a":1,"b":{"c":[5,6]}})");
  EXPECT_EQ(js.run("__buf[0] + '|' + (__buf[1] instanceof ArrayBuffer)"), "application/octet-stream|true");
  // A plain array is bytes: it must not travel as its comma-separated text.
  EXPECT_EQ(js.run("__arr[0] + '|' + (__arr[1] instanceof Uint8Array) + '|' + Array.from(__arr[1])"),
            "application/octet-stream|true|1,2,255");
  EXPECT_EQ(js.run("__nested[1]"), R"({"data":[9],"own":"mine"})");
  // A command without a payload still sends an empty JSON object, so the body is never missing.
  EXPECT_EQ(js.run("__none[1]"), "{}");
}

TEST(BridgeScripts, AFailedSchemeRequestFallsBackToTheMessageHandlerForGood) {
  Jsc js;
  // This fetch rejects each request, as the engine does when a page's policy blocks the scheme. It
  // records nothing, so the evidence is in __posted and in the logged warning.
  load_bridge(js, render_invoke_script(kKey), "() => Promise.reject(new TypeError('blocked by Content Security Policy'))");
  js.run(R"js(
    __SHELL_INTERNALS__.invoke('plugin:path|resolve', new Map([['p', 1]]), { headers: { A: 'b' } });
  )js");
  // The rejection is handled in a later job; JavaScriptCore drains jobs after each run.
  js.run("0");
  // Asserted, because the lines below parse the first posted message and mean nothing without it.
  ASSERT_EQ(js.run("__posted.length"), "1");
  EXPECT_EQ(js.run("__logged[0][0]"), "warn");
  EXPECT_NE(js.run("__logged[0][1]").find("blocked by Content Security Policy"), std::string::npos);
  js.run("var __m = JSON.parse(__posted[0]);");
  // The message carries the payload as JSON and the page's options as given, so the header name
  // stays A here and is not lowercased as it is on the scheme path. The added member tells the
  // native side that the scheme was blocked.
  EXPECT_EQ(js.run("__m.cmd + '|' + JSON.stringify(__m.payload) + '|' + JSON.stringify(__m.options)"),
            R"(plugin:path|resolve|{"p":1}|{"headers":{"A":"b"},"customProtocolIpcBlocked":true})");
  // A posted message has no headers, so the key travels as a member of the message itself.
  EXPECT_EQ(js.run("__m.__SHELL_INVOKE_KEY__"), kKey);
  // Both callback identifiers are JSON numbers in the message, while on the scheme path they
  // travel in headers.
  EXPECT_EQ(js.run("typeof __m.callback + typeof __m.error"), "numbernumber");
  // Later commands of the document skip the scheme. A serialiser a page puts on
  // Object.prototype is used for the page's own values, but never meets the message itself.
  js.run(R"js(
    var __hooked = [];
    Object.prototype.__SHELL_TO_IPC_KEY__ = function () { __hooked.push(Object.keys(this).join()); return this; };
    __SHELL_INTERNALS__.invoke('next', { mine: 1 });
    delete Object.prototype.__SHELL_TO_IPC_KEY__;
  )js");
  EXPECT_EQ(js.run("__posted.length + ' ' + JSON.parse(__posted[1]).cmd"), "2 next");
  EXPECT_EQ(js.run("JSON.parse(__posted[1]).__SHELL_INVOKE_KEY__"), kKey);
  // The hook notes the member names of each object it is called on. Only the payload's mine
  // appears; had the message gone through the same serialiser, a list with cmd and the key's
  // member would be here too.
  EXPECT_EQ(js.run("__hooked.join('|')"), "mine");
}

TEST(BridgeScripts, AnswersAreReadByResultHeaderAndContentType) {
  // The answer is looked up when fetch is called, so each case only has to define __answer in its
  // own context.
  constexpr std::string_view kFetch = "(url, init) => Promise.resolve(new Response(__answer))";
  const struct {
    const char* what;
    const char* answer;  // {headers, body, unreadable?}
    const char* outcome;
  } cases[] = {
      {"ok JSON", R"({ headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json' }, body: '{"a":[1]}' })",
       R"(resolved {"a":[1]})"},
      {"error JSON", R"({ headers: { 'shell-response': 'error', 'content-type': 'application/json' }, body: '"no"' })",
       R"(rejected "no")"},
      {"malformed request: plain text, no result header",
       R"({ headers: { 'Content-Type': 'text/plain' }, body: 'missing Shell-Callback header' })",
       R"(rejected "missing Shell-Callback header")"},
      {"type given twice", R"({ headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json,application/json' }, body: '2' })",
       "resolved 2"},
      {"no type: bytes", R"({ headers: { 'Shell-Response': 'ok' }, body: 'AB' })", "resolved buffer 65,66"},
      {"other type: bytes", R"({ headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/octet-stream' }, body: 'C' })",
       "resolved buffer 67"},
      {"result header compared exactly", R"({ headers: { 'Shell-Response': 'OK', 'Content-Type': 'application/json' }, body: '1' })",
       "rejected 1"},
  };
  // Each case gets a new context. A failed request would otherwise switch the following cases to
  // the message handler, and the top-level const in the script below cannot be declared twice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Jsc js;
    js.run(std::string("var __answer = ") + c.answer + ";");
    load_bridge(js, render_invoke_script(kKey), kFetch);
    // Byte results are spelled out so that they can be told from JSON: the body AB with no content
    // type gives "buffer 65,66", while a JSON 2 gives plain 2.
    js.run(R"js(
      var __outcome = 'pending';
      const shown = (v) => v instanceof ArrayBuffer ? 'buffer ' + Array.from(new Uint8Array(v)) : JSON.stringify(v);
      __SHELL_INTERNALS__.invoke('c').then((v) => { __outcome = 'resolved ' + shown(v); },
                                           (e) => { __outcome = 'rejected ' + shown(e); });
    )js");
    // The answer passes through several promise steps. An empty run lets the pending jobs finish
    // before the outcome is read.
    js.run("0");
    EXPECT_EQ(js.run("__outcome"), c.outcome);
    // An answer with an error result is still an answer. It must reject the promise without
    // sending the command a second time through the message handler.
    EXPECT_EQ(js.run("__posted.length"), "0");
  }

  // A body that cannot be read counts as a failed scheme request: warn, resend by message.
  Jsc js;
  // The headers look like a good result, so the failure shows up only when the body is read. The
  // command must then take the same fallback path as a rejected fetch.
  js.run(R"js(var __answer = { headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json' }, body: '',
                               unreadable: true };)js");
  load_bridge(js, render_invoke_script(kKey), kFetch);
  js.run("__SHELL_INTERNALS__.invoke('c');");
  js.run("0");
  EXPECT_EQ(js.run("__posted.length + ' ' + JSON.parse(__posted[0]).cmd"), "1 c");
  EXPECT_EQ(js.run("__logged[0][0]"), "warn");
}

TEST(BridgeScripts, TheKeyIsNotReachableFromThePage) {
  Jsc js;
  load_bridge(js, render_invoke_script(kKey));
  // A page replacing fetch, or the Function.prototype.call that method calls would go
  // through, after start does not see the key go by.
  js.run(R"js(
    var __spied = [];
    window.fetch = (u, i) => { __spied.push(i); return new Promise(() => {}); };
    const call = Function.prototype.call, apply = Reflect.apply;
    Function.prototype.call = function (...args) { __spied.push(args); return apply(call, this, args); };
  )js");
  // The bridge took its fetch at load, before the page's replacement, so the command has to end up
  // in __sent and not in __spied.
  js.run("__SHELL_INTERNALS__.invoke('x');");
  EXPECT_EQ(js.run("__spied.length"), "0");
  // Without this check the empty __spied could also mean that the command was never sent.
  EXPECT_EQ(js.run("__sent.length"), "1");
  // Turning a function into text gives its source, so a key written as a literal inside one of the
  // exposed functions would be found here. The names come from getOwnPropertyNames because the
  // members are not enumerable and Object.keys would return none.
  EXPECT_EQ(js.run(std::string("JSON.stringify(Object.getOwnPropertyNames(__SHELL_INTERNALS__).map(n => String(__SHELL_INTERNALS__[n]))).includes('") +
                   std::string(kKey) + "')"),
            "false");
}

// A page that, after the bridge has started, replaces everything a command could pass
// through: every hook records whether its receiver or arguments carry the key (own data
// members only, so the check runs no getter), and the ones marked hostile answer wrongly
// instead of doing their job. __restore() puts the built-ins back.
constexpr std::string_view kHostilePage = R"js(
var __seen = [];
var __restore;
var __carries;
(() => {
  const key = __key;
  const apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys;
  const descriptor = Object.getOwnPropertyDescriptor, defineProperty = Object.defineProperty;
  const getPrototypeOf = Object.getPrototypeOf, setPrototypeOf = Object.setPrototypeOf;
  const hasOwn = Object.prototype.hasOwnProperty, includes = String.prototype.includes;
  const push = Array.prototype.push, global = globalThis;
  const saved = [];
  let busy = false;
  const carries = (v, depth) => {
    if (typeof v === 'string') return apply(includes, v, [key]);
    if (v === null || typeof v !== 'object' || v === global || depth > 3) return false;
    let names;
    try { names = ownKeys(v); } catch (e) { return false; }
    for (let i = 0; i < names.length; i++) {
      if (typeof names[i] === 'string' && apply(includes, names[i], [key])) return true;
      let d;
      try { d = descriptor(v, names[i]); } catch (e) { continue; }
      if (d && apply(hasOwn, d, ['value']) && carries(d.value, depth + 1)) return true;
    }
    return false;
  };
  __carries = (v) => carries(v, 0);
  const note = (label, self, args) => {
    if (busy) return;
    busy = true;
    try { if (carries(self, 0) || carries(args, 0)) apply(push, __seen, [label]); } finally { busy = false; }
  };
  // hostile: what the replacement answers instead of calling the original.
  const hook = (target, name, label, hostile) => {
    const d = descriptor(target, name);
    if (!d) throw new Error('nothing to replace: ' + String(name));
    apply(push, saved, [[target, name, { __proto__: null, ...d }]]);
    if (d.get) {
      const get = d.get;
      defineProperty(target, name, { __proto__: null, configurable: true, get() { note(label, this, []); return apply(get, this, []); } });
      return;
    }
    const original = d.value;
    const replacement = function (...args) {
      note(label, this, args);
      if (hostile) return hostile(args);
      return new.target ? construct(original, args, new.target) : apply(original, this, args);
    };
    // Constructors keep their statics and instances (Promise.resolve, new String(...)).
    setPrototypeOf(replacement, original);
    if (typeof original === 'function' && original.prototype) replacement.prototype = original.prototype;
    defineProperty(target, name, { __proto__: null, configurable: true, writable: true, value: replacement });
  };
  // Getters on Object.prototype for names an engine or a bridge could look up.
  for (const name of ['signal', 'credentials', 'cache', 'redirect', 'referrer', 'referrerPolicy', 'integrity',
                      'keepalive', 'mode', 'priority', 'duplex', 'toJSON', 'then', 'get', 'set', 'value',
                      'writable', 'enumerable', 'configurable', 'headers', 'body', 'method', 'cmd', 'payload',
                      'options', '__SHELL_INVOKE_KEY__', 'customProtocolIpcBlocked', 'contentType', 'data']) {
    apply(push, saved, [[Object.prototype, name, undefined]]);
    defineProperty(Object.prototype, name, { __proto__: null, configurable: true,
      get() { note('Object.prototype.' + name, this, []); return undefined; },
      set(v) { note('Object.prototype.' + name + ' setter', this, [v]); } });
  }
  for (const ctor of [Map, ArrayBuffer, Uint8Array, Array, Object, Function]) {
    apply(push, saved, [[ctor, Symbol.hasInstance, undefined]]);
    defineProperty(ctor, Symbol.hasInstance, { __proto__: null, configurable: true,
      value(v) { note(ctor.name + '[Symbol.hasInstance]', this, [v]); return true; } });
  }
  const typedArray = getPrototypeOf(Uint8Array.prototype);
  const arrayIterator = getPrototypeOf([][Symbol.iterator]());
  const mapIterator = getPrototypeOf(new Map().entries());
  const table = [
    [UserMessageHandler.prototype, 'postMessage', () => undefined],
    [Array, 'isArray', () => true], [JSON, 'stringify', () => '"replaced"'], [ArrayBuffer, 'isView', () => false],
    [Object, 'assign'], [Object, 'fromEntries'], [Object, 'keys'], [Object, 'entries'], [Object, 'create'],
    [Object, 'defineProperty'], [Object, 'getOwnPropertyDescriptor'], [Array, 'from'], [getPrototypeOf(Uint8Array), 'from'],
    [Function.prototype, 'call'], [Function.prototype, 'apply'], [Function.prototype, 'bind'],
    [Map.prototype, 'get'], [Map.prototype, 'set'], [Map.prototype, 'has'], [Map.prototype, 'delete'],
    [Map.prototype, 'entries'], [Map.prototype, 'forEach'], [Map.prototype, 'size'], [mapIterator, 'next'],
    [Promise.prototype, 'then'], [Headers.prototype, 'get'], [Headers.prototype, 'forEach'],
    [Headers.prototype, 'entries'], [Response.prototype, 'headers'], [Response.prototype, 'json'],
    [Response.prototype, 'text'], [Response.prototype, 'arrayBuffer'], [String.prototype, 'split'],
    [String.prototype, 'indexOf'], [String.prototype, 'slice'], [Array.prototype, 'includes'],
    [Array.prototype, 'push'], [Array.prototype, Symbol.iterator], [arrayIterator, 'next'],
    [typedArray, 'length'], [typedArray, Symbol.toStringTag], [ArrayBuffer.prototype, 'byteLength'],
    [window.crypto, 'getRandomValues'], [window.webkit.messageHandlers, 'ipc'],
    [global, 'String'], [global, 'encodeURIComponent'], [global, 'fetch'], [global, 'Promise'],
    [Reflect, 'apply'],
  ];
  for (let i = 0; i < table.length; i++) {
    const [target, name, hostile] = table[i];
    hook(target, name, String(name), hostile);
  }
  __restore = () => {
    for (let i = saved.length - 1; i >= 0; i--) {
      const [target, name, d] = saved[i];
      if (d) defineProperty(target, name, d); else delete target[name];
    }
  };
})();
// A page value whose serialiser walks the legacy caller chain, reading each caller's
// arguments: strict mode must end the walk before it reaches the bridge's frames.
var __walker = { toJSON: function () {
  var f = arguments.callee;
  for (var i = 0; i < 12 && f; i++) {
    try { if (f.arguments && __carries(f.arguments)) __seen[__seen.length] = 'caller walk'; } catch (e) {}
    try { f = f.caller; } catch (e) { break; }
  }
  return 'walked';
} };
)js";

// Runs the same command over both ways out, once with the scheme open and once with it blocked.
// Each round installs the page's hooks, sends a command, removes the hooks and looks at the
// record, then repeats this for the answer. It proves two things together: no hook met the key,
// and the payload and outcome are still right although some replacements give wrong results.
TEST(BridgeScripts, PageReplacementsNeverMeetTheKeyAndCommandsStillWork) {
  for (const bool scheme_fails : {false, true}) {
    SCOPED_TRACE(scheme_fails ? "script message handler" : "ipc: scheme");
    Jsc js;
    // Must come before the page script, which copies __key into its own scope when it starts.
    js.run(std::string("var __key = '") + std::string(kKey) + "';");
    // Both variants record through __record, which holds the original push, so the recording
    // itself does not set off the page's hooks and report the key.
    load_bridge(js, render_invoke_script(kKey),
                scheme_fails ? "(url, init) => { __record(__sent, { url, init }); return Promise.reject(new TypeError('blocked')); }"
                             : "(url, init) => { __record(__sent, { url, init }); return new Promise(() => {}); }");
    // Sending one command beforehand puts the bridge in its fallback state, so the command under
    // test goes straight to the message handler. It also accounts for one of the two posted
    // messages expected later.
    if (scheme_fails) {
      // The first command finds the scheme blocked; the page's hooks come after that.
      js.run("__SHELL_INTERNALS__.invoke('first');");
      js.run("0");
      ASSERT_EQ(js.run("__posted.length"), "1");
    }
    // The page script ends without a value, so "undefined" means that each hook was installed. A
    // name missing from the engine throws and would show up as exception text.
    ASSERT_EQ(js.run(kHostilePage), "undefined");
    // The walk does reach the arguments of a sloppy caller.
    ASSERT_EQ(js.run("(function (secret) { __walker.toJSON(); })(__key); __seen.splice(0).join()"), "caller walk");
    // The payload covers each kind of value the serialiser treats differently: a Map with bytes
    // inside, a buffer, an object with toJSON, the same object behind a getter, and a custom
    // serialiser. The last three run page code in the middle of serialising, which is when a walk
    // up the callers could reach the bridge's frames.
    js.run(R"js(
      var __outcome = 'pending';
      var __walkedAlso = { get inner() { return __walker; } };
      __SHELL_INTERNALS__.invoke('plugin:path|resolve',
        { m: new Map([['a', new Uint8Array([1, 2])]]), b: new Uint8Array([3]).buffer, w: __walker, g: __walkedAlso,
          t: { __SHELL_TO_IPC_KEY__: __walker.toJSON } },
        { headers: { 'X-A': 'b' } }).then((v) => { __outcome = 'resolved ' + v; }, (e) => { __outcome = 'rejected ' + e; });
    )js");
    js.run("0");
    // The hooks must go before the results are examined, because the checks themselves use
    // JSON.stringify and join, and the replaced stringify would answer "replaced" for everything.
    ASSERT_EQ(js.run("__restore();"), "undefined");
    EXPECT_EQ(js.run("__seen.join() || 'none'"), "none");
    // The command went out whole, the key beside it, and its answer still settles it.
    const std::string expected = R"({"m":{"a":[1,2]},"b":[3],"w":"walked","g":{"inner":"walked"},"t":"walked"})";
    std::string error_id;
    if (scheme_fails) {
      // One message is from the command that found the scheme blocked, the other is the command
      // under test at index 1.
      ASSERT_EQ(js.run("__posted.length"), "2");
      js.run("var __m = JSON.parse(__posted[1]);");
      EXPECT_EQ(js.run("__m.cmd + ' ' + JSON.stringify(__m.payload)"), "plugin:path|resolve " + expected);
      EXPECT_EQ(js.run("JSON.stringify(__m.options)"), R"({"headers":{"X-A":"b"},"customProtocolIpcBlocked":true})");
      EXPECT_EQ(js.run("__m.__SHELL_INVOKE_KEY__"), kKey);
      // The two ways out carry the error identifier in different places, as a member here and as a
      // header in the other branch. It is kept as text, since it is only pasted into the next
      // script.
      error_id = js.run("__m.error");
    } else {
      // The hooks replaced fetch too, so a single recorded request also shows that the one taken
      // at load was used.
      ASSERT_EQ(js.run("__sent.length"), "1");
      EXPECT_EQ(js.run("__sent[0].init.body"), expected);
      EXPECT_EQ(js.run("const h = __sent[0].init.headers; [h['x-a'], h['Content-Type'], h['Shell-Invoke-Key']].join('|')"),
                "b|application/json|" + std::string(kKey));
      error_id = js.run("__sent[0].init.headers['Shell-Error']");
    }
    // The answer arrives with the page's replacements back in place.
    ASSERT_EQ(js.run(kHostilePage), "undefined");
    // The identifier goes in without quotes, as runCallback takes a number.
    js.run("__SHELL_INTERNALS__.runCallback(" + error_id + ", 'Command plugin:path|resolve not allowed by ACL');");
    js.run("0");
    ASSERT_EQ(js.run("__restore();"), "undefined");
    EXPECT_EQ(js.run("__outcome"), "rejected Command plugin:path|resolve not allowed by ACL");
    // Settling passes through callbacks and promises that the page has replaced, so this side
    // needs its own check for the key.
    EXPECT_EQ(js.run("__seen.join() || 'none'"), "none");
  }
}

// document.open() keeps the window and the page's replacements, and the engine runs the
// document-start script again: that run must call and read nothing of the page's.
TEST(BridgeScripts, ASecondRunInTheSameWindowTouchesNothingOfThePage) {
  Jsc js;
  // Rendered once and used for both runs, so the second run carries the same key as the first.
  const std::string invoke = render_invoke_script(kKey);
  load_bridge(js, invoke);
  js.run(std::string("var __key = '") + std::string(kKey) + "';");
  // The replacements do more than count calls. fetch compares the request headers with the key,
  // and defineProperty, when given a member named postMessage, calls its value with a command, as
  // a page would to make the bridge send its key. Each helper uses originals saved beforehand, so
  // it does not set off the others.
  js.run(R"js(
    var __pageCalls = [], __leaked = [];
    const define = Object.defineProperty;
    window.fetch = (url, init) => { __pageCalls.push('fetch');
      if (JSON.stringify(init.headers).includes(__key)) __leaked.push(url); return new Promise(() => {}); };
    Object.defineProperty = function (target, name, d) {
      __pageCalls.push('defineProperty ' + String(name));
      if (name === 'postMessage') d.value({ cmd: 'x', callback: 1, error: 2, payload: null });
      return define(target, name, d);
    };
    for (const name of ['bind', 'call', 'apply']) {
      const original = Function.prototype[name];
      Function.prototype[name] = function (...a) { __pageCalls.push(name); return Reflect.apply(original, this, a); };
    }
    Object.prototype.__defineGetter__('isShell', function () { __pageCalls.push('isShell getter'); return false; });
  )js");
  const UserScript again = bridge_user_script({invoke, "main", "main", {}, {}}, registry_with_groups());
  // An error such as redefining a fixed member would appear here as exception text, so the second
  // run has to finish quietly with the first run's members in place.
  EXPECT_EQ(js.run(again.source), "undefined");
  js.run("0");
  EXPECT_EQ(js.run("__pageCalls.join() || 'none'"), "none");
  // Checked apart from the call list because it names the worse outcome: a request that reached
  // the page's fetch with the key in its headers.
  EXPECT_EQ(js.run("__leaked.length"), "0");
  // The first run's bridge keeps working, through the fetch it took at the start.
  js.run("__SHELL_INTERNALS__.invoke('plugin:path|resolve');");
  EXPECT_EQ(js.run("[__sent.length, __sent[0].init.headers['Shell-Invoke-Key'] === __key, __leaked.length].join()"),
            "1,true,0");
}

TEST(BridgeScripts, EmitReachesOnlyRegisteredListeners) {
  Jsc js;
  load_bridge(js, render_invoke_script(kKey));
  // Builds the listener registry by hand: event name, then listener id, then the handler's
  // callback identifier. The objects have no prototype, so a lookup finds registered entries only.
  // The first emit names ids 1 and 3 but only 3 is registered, and the second names an event
  // without listeners.
  js.run(R"js(
    var __got = [];
    const h = __SHELL_INTERNALS__.transformCallback((e) => __got.push(e.event + '#' + e.id + '=' + e.payload));
    const reg = Object.create(null);
    reg['shell://focus'] = Object.create(null);
    reg['shell://focus'][3] = { target: { kind: 'Any' }, handlerId: h };
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: reg });
    window['__internal_unstable_listeners_function_id__']({ event: 'shell://focus', payload: 7 }, [1, 3]);
    window['__internal_unstable_listeners_function_id__']({ event: 'shell://blur', payload: 8 }, [3]);
  )js");
  EXPECT_EQ(js.run("__got.join()"), "shell://focus#3=7");
}

TEST(BridgeScripts, ValuesAreWrittenInTheJsonParseForm) {
  std::string invoke = render_invoke_script(kKey);
  // The value is written as JSON text inside a single-quoted JavaScript literal, so it has two
  // layers of quoting, and the key's double quotes belong to the inner one.
  EXPECT_NE(invoke.find("JSON.parse('\"" + std::string(kKey) + "\"')"), std::string::npos);
  EXPECT_NE(render_bundle_script().find(R"(JSON.parse('{"pattern":"brownfield"}'))"), std::string::npos);

  // A key with the characters that could end the literal still arrives intact.
  const std::string hostile = R"(a'b\c"d</script>)";
  // A single quote would end the outer literal, a double quote the inner string, and a backslash
  // would change what follows it. Reading the key back from a sent header shows that both layers
  // are undone exactly, which a search in the source could not.
  Jsc js;
  load_bridge(js, render_invoke_script(hostile));
  js.run("__SHELL_INTERNALS__.invoke('x');");
  EXPECT_EQ(js.run("__sent[0].init.headers['Shell-Invoke-Key']"), hostile);
}

// The names the native side reads are its own: the invoke script gets them as values and
// spells none of them itself, in either case.
TEST(BridgeScripts, SharedNamesReachTheInvokeScriptAsValues) {
  // The rendered text is compared with the template it came from: a shared name must be absent
  // from scripts::invoke and present here, so it can only have come in as a value.
  const std::string rendered = render_invoke_script(kKey);
  for (std::string_view name :
       {kCallbackHeader, kErrorHeader, kInvokeKeyHeader, kResponseHeader, kInvokeKeyMember, kIpcBlockedOption}) {
    std::string lower(name);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(scripts::invoke.find(name), std::string_view::npos) << name;
    EXPECT_EQ(scripts::invoke.find(lower), std::string_view::npos) << lower;
    EXPECT_NE(rendered.find(name), std::string::npos) << name;
  }
}

TEST(BridgeScripts, MetadataLabelsArePlainJsonStrings) {
  std::string s = render_metadata_script("win'\"dow", "view\\1");
  // Unlike the key, a label is written directly as a double-quoted literal, so its double quote is
  // escaped while the single quote stays as it is.
  EXPECT_NE(s.find(R"(label: "win'\"dow")"), std::string::npos);
  Jsc js;
  // The base script must run first, because it creates the object to which the metadata is
  // attached.
  js.run(std::string(scripts::base));
  js.run(s);
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.metadata.currentWindow.label"), "win'\"dow");
  // The label is view, a backslash and 1. Left unescaped, the backslash and digit would be read as
  // an escape sequence and the label would come back changed.
  EXPECT_EQ(js.run("__SHELL_INTERNALS__.metadata.currentWebview.label"), "view\\1");
}

}  // namespace
}  // namespace talvo::bridge
