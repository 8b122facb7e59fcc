// Drives the GTK backend module the way the platform core does: loads it with dlopen, makes
// one window on a local test page, answers its page commands and checks what the page saw.
// The page runs its own checks and reports them with the command "test|done".
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tarp/backend/backend.hpp"
#include "tarp/scripts.hpp"

namespace {

using tarp::backend::Backend;
using tarp::backend::WindowSpec;

// The page probes the injected bridge, command round trips, the drag, opener and dialog scripts,
// the local scheme and frame isolation, then sends every result at once with test|done. Its
// mousedown and click dispatches record no result on the page. DriverHost::finish judges them from
// the command names the host collected.
const char* const kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>backend</title></head><body>
<div id="drag" data-tarp-drag-region><span id="inner">x</span></div>
<div id="valued" data-tarp-drag-region="no"></div>
<a id="blank" target="_blank" href="https://example.invalid/b">b</a>
<a id="plain" href="https://example.invalid/p">p</a>
<script>
const results = [];
function check(name, ok, detail) { results.push({name: name, ok: !!ok, detail: String(detail || '')}); }
async function run() {
  const bridge = window.__TARP__;
  check('bridge exists', bridge && typeof bridge.invoke === 'function');
  window.__TARP__ = null;
  check('bridge cannot be replaced', window.__TARP__ === bridge);
  const echoed = await bridge.invoke('test|echo', {a: 1, s: 'ư'});
  check('allowed command resolves with its answer', echoed && echoed.a === 1 && echoed.s === 'ư',
        JSON.stringify(echoed));
  // The answer's objects have their members in the order of the handler's JSON (sorted).
  const nested = {list: [1, 'hai', null, true, {deep: ['ư', '😀', ''], any: 0}], n: -1.5,
                  e: {}, text: 'Tiếng Việt 😀 "quoted" \\ back\nline \u0000 <b>'};
  const sorted = {e: {}, list: [1, 'hai', null, true, {any: 0, deep: ['ư', '😀', '']}], n: -1.5,
                  text: nested.text};
  const back = await bridge.invoke('test|echo', nested);
  check('nested values and unicode arrive and come back intact, members in order',
        JSON.stringify(back) === JSON.stringify(sorted), JSON.stringify(back));
  // Arguments reach the handler as the page gave them; none, or none with a JSON form, are {}.
  const shapes = [[[1, [2]], [1, [2]]], ['văn bản', 'văn bản'], [7, 7], [false, false],
                  [null, null], [undefined, {}], [() => 1, {}]];
  for (const [given, expected] of shapes) {
    const got = await bridge.invoke('test|echo', given);
    check('arguments ' + String(given) + ' arrive as ' + JSON.stringify(expected),
          JSON.stringify(got) === JSON.stringify(expected), JSON.stringify(got));
  }
  // The call rejects with an Error that names the command.
  const rejects = async (name, command) => {
    try {
      await bridge.invoke(command, {});
      check(name, false, 'resolved');
    } catch (e) {
      check(name, e instanceof Error && e.message.indexOf(command) >= 0, e && e.message);
    }
  };
  await rejects('an answer without a JSON form rejects naming the command', 'test|bad-text');
  await rejects('refused command rejects with an Error naming it', 'nope|cmd');
  check('alert returns at once', alert('hello') === undefined);
  try {
    await confirm('sure?');
    check('confirm rejects', false);
  } catch (e) {
    check('confirm rejects', e instanceof Error, e && e.message);
  }
  const down = (el, detail) => el.dispatchEvent(new MouseEvent('mousedown',
      {bubbles: true, button: 0, detail: detail}));
  down(document.getElementById('drag'), 1);
  down(document.getElementById('drag'), 2);
  down(document.getElementById('inner'), 1);
  down(document.getElementById('valued'), 1);
  document.getElementById('blank').click();
  const ctrl = new MouseEvent('click', {bubbles: true, cancelable: true, button: 0, ctrlKey: true});
  document.getElementById('plain').dispatchEvent(ctrl);
  check('ctrl-click is cancelled', ctrl.defaultPrevented);
  const missing = await fetch('/missing.txt');
  check('unknown local path is 404 with no body',
        missing.status === 404 && (await missing.text()) === '', missing.status);
  const data = await fetch('/data.json');
  check('local asset served with its type',
        data.status === 200 && data.headers.get('content-type').indexOf('application/json') === 0,
        data.headers.get('content-type'));
  check('the start page has its own address', location.href === 'tarp://tarp.localhost/index.html',
        location.href);
  check('the start page is a secure context', window.isSecureContext);
  const relative = await fetch('data.json');
  check('a relative reference of the start page comes from the local scheme',
        relative.status === 200 && relative.url === 'tarp://tarp.localhost/data.json', relative.url);
  const local = document.createElement('iframe');
  await new Promise((resolve) => {
    local.onload = resolve;
    local.src = '/frame.html';
    document.body.appendChild(local);
  });
  let frameOrigin = 'blocked';
  try { frameOrigin = local.contentWindow.origin; } catch (e) {}
  check('the start page has the origin of the pages the local scheme serves',
        window.origin !== 'null' && frameOrigin === window.origin,
        window.origin + ' / ' + frameOrigin);
  local.remove();
  const frameReport = await new Promise((resolve) => {
    window.addEventListener('message', (e) => resolve(e.data), {once: true});
    const frame = document.createElement('iframe');
    frame.src = 'data:text/html,' + encodeURIComponent(
        '<script>let r={};r.bridge=typeof window.__TARP__;' +
        'r.handler=!!(window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.tarp);' +
        'try{r.parentBridge=typeof parent.__TARP__;}catch(e){r.parentBridge="blocked";}' +
        'try{parent.document.dispatchEvent(new CustomEvent("tarp-ready"));r.parentDoc="reached";}catch(e){r.parentDoc="blocked";}' +
        'parent.postMessage(JSON.stringify(r),"*");<\/script>');
    document.body.appendChild(frame);
  });
  const frame = JSON.parse(frameReport);
  check('cross-origin frame has no bridge', frame.bridge === 'undefined' && !frame.handler &&
        frame.parentBridge === 'blocked' && frame.parentDoc === 'blocked', frameReport);
  await bridge.invoke('test|done', {results: results});
}
run().catch((e) => bridge.invoke('test|done', {results: [{name: 'page script', ok: false, detail: String(e)}]}));
const bridge = window.__TARP__;
</script></body></html>)html";

// On a click (windows open only from a user gesture), opens a sized window, which reports its
// size; the opener then starts a download by navigating to a type the view cannot show.
const char* const kOpenerPage = R"html(<!doctype html><html><body style="height:100vh"><script>
document.addEventListener('click', () => window.open('/second.html', '', 'width=1000,height=700'));
window.addEventListener('load', () => window.__TARP__.invoke('test|ready', {}));
</script></body></html>)html";

// Clicks the middle of the first shown window's web view, as the pointer would.
void send_button(GtkWidget* view, GdkEventType type) {
  // The view's GDK window is the event target; it exists only once the view is realized, which
  // click_shown_window checks before calling this.
  GdkWindow* surface = gtk_widget_get_window(view);
  GdkEvent* event = gdk_event_new(type);
  // gdk_event_free releases the event's window, so one reference is added here to balance it.
  event->button.window = GDK_WINDOW(g_object_ref(surface));
  // Marked as not synthesised, so it passes as a real press, which the opener page's window.open
  // needs as a user gesture.
  event->button.send_event = FALSE;
  event->button.time = GDK_CURRENT_TIME;
  // The centre of the view's allocation, in the view window's coordinates: an 800x600 view is
  // clicked at (400, 300).
  event->button.x = gtk_widget_get_allocated_width(view) / 2.0;
  event->button.y = gtk_widget_get_allocated_height(view) / 2.0;
  event->button.button = 1;
  // GTK routes button events by device, so the default seat's pointer is attached.
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface))));
  // Dispatched synchronously through GTK's main handler rather than queued, so press and release
  // arrive in order.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Timeout callback: presses and releases on the first mapped toplevel whose child has a GDK
// window, then removes itself so it fires only once.
gboolean click_shown_window(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    // Only bin windows are considered; their single child is taken as the web view.
    GtkWidget* view = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!gtk_widget_get_mapped(window) || !view || !gtk_widget_get_window(view)) continue;
    send_button(view, GDK_BUTTON_PRESS);
    send_button(view, GDK_BUTTON_RELEASE);
    break;
  }
  // Frees only the list; the windows themselves are not released.
  g_list_free(windows);
  return G_SOURCE_REMOVE;
}

// Reports its inner size and whether it has an opener, so finish_popup can check the 1000x700
// features and the related window.
const char* const kSecondPage = R"html(<!doctype html><html><body><script>
window.addEventListener('load', () => {
  window.__TARP__.invoke('test|popup', {width: innerWidth, height: innerHeight,
                                        opener: !!window.opener});
});
</script></body></html>)html";

// A square image of one colour (RGBA).
tarp::IconImage solid_icon(std::uint32_t size, std::uint8_t red) {
  tarp::IconImage icon;
  icon.width = size;
  icon.height = size;
  // Four bytes per pixel, so a 32-pixel icon holds 32*32*4 = 4096 bytes.
  for (std::uint32_t i = 0; i < size * size; ++i)
    icon.rgba.insert(icon.rgba.end(), {red, 0, 0, 255});
  return icon;
}

// Set during static initialisation, which runs on the thread that starts main.
const std::thread::id kMainThread = std::this_thread::get_id();
// Written by driver_icon_sizes on whichever thread the backend calls it from. A default id means
// it was never called, which the icon check counts as a failure.
std::thread::id icon_sizes_thread;

// Every size of the window icon, as the program's context decodes them; one of them has pixels
// that do not match its size and must be left out.
std::vector<tarp::IconImage> driver_icon_sizes() {
  icon_sizes_thread = std::this_thread::get_id();
  std::vector<tarp::IconImage> icons;
  for (std::uint32_t size : {16u, 32u, 48u, 256u}) icons.push_back(solid_icon(size, 200));
  tarp::IconImage broken = solid_icon(64, 200);
  // Drops one byte, so 64*64*4 - 1 bytes no longer match 64x64. The expected list is therefore 16,
  // 32, 48 and 256 only.
  broken.rgba.pop_back();
  icons.push_back(std::move(broken));
  return icons;
}

// The sizes of GTK's default icon list, in its order.
std::vector<int> default_icon_sizes() {
  std::vector<int> sizes;
  // The list is freed below, but its pixbufs are not.
  GList* icons = gtk_window_get_default_icon_list();
  for (GList* item = icons; item; item = item->next) {
    // The icons are square, so the width stands for the size.
    sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(item->data)));
  }
  g_list_free(icons);
  return sizes;
}

// Plays the platform core. On ready it creates the one main window. It routes that window's
// navigations, popups and downloads, answers page commands and serves the local scheme's pages.
// Everything is recorded so that finish or finish_popup can judge the run and set exit_code before
// quitting the loop.
class DriverHost : public tarp::backend::Host {
 public:
  // Not owned; main sets it before init so the callbacks can reach it.
  Backend* backend = nullptr;
  // Stays 1 unless a finishing path completes with no failures, so any early quit reads as
  // failure.
  int exit_code = 1;
  // Every page command name in arrival order, including ones answered with an error; finish counts
  // the plugin commands among them.
  std::vector<std::string> commands;
  std::vector<std::string> navigations;
  // Counts on_new_window calls; outside the popup scenario each one is denied, and zero is
  // expected.
  int new_window_requests = 0;
  // Set from the second command-line argument before init. It switches the start page, the
  // navigation rule for loopback http and popup handling.
  bool popup_scenario = false;
  std::vector<std::string> download_stages;
  // Reads per local path, used to check that the start page is fetched exactly once.
  std::map<std::string, int> asset_reads;

  // Closing any window ends the run with whatever exit_code is set at that moment.
  void window_closed(tarp::WindowId) override { backend->quit(); }

  const tarp::IconImage* default_window_icon() override { return &icon_; }
  // Hands over the loader function rather than its result, so the backend chooses when and on
  // which thread to decode the sizes.
  tarp::WindowIconSizesLoader default_window_icon_sizes() override { return &driver_icon_sizes; }

  void ready() override {
    WindowSpec spec;
    spec.settings.label = "main";
    spec.start_url =
        popup_scenario ? "tarp://tarp.localhost/opener.html" : "tarp://tarp.localhost/index.html";
    spec.settings.title = "Backend test";
    spec.settings.inner_size = {800, 600};
    spec.settings.min_size = {400, 300};
    spec.settings.background = {12, 12, 12, 255};
    spec.settings.user_agent = "TarpBackendTest/1";
    // What the core hands a backend: its own scripts first, then the plugins'.
    spec.settings.page_scripts = {
        std::string(tarp::scripts::kBridge), std::string(tarp::scripts::kDragRegion),
        std::string(tarp::scripts::kOpenerClick), std::string(tarp::scripts::kDialog)};
    spec.on_navigation = [this](const tarp::backend::NavigationRequest& request) {
      using Kind = tarp::backend::NavigationAnswer::Kind;
      auto parsed = tarp::parse_url(request.url);
      if (!parsed) return tarp::backend::NavigationAnswer{Kind::kCancel, 0};
      const tarp::Url& url = parsed.value();
      navigations.push_back(url.href());
      const bool allowed =
          url.scheme == "tarp" || url.scheme == "data" || url.scheme == "about" ||
          (popup_scenario && url.scheme == "http" && url.hostname() == "127.0.0.1");
      return tarp::backend::NavigationAnswer{allowed ? Kind::kLoad : Kind::kCancel, 0};
    };
    spec.on_user_input = [] {};
    spec.on_frame_known = [](std::uint64_t, bool) {};
    // The copy is taken while this handler is being built, so it holds the settings and the
    // callbacks set above but neither this handler nor on_download.
    spec.on_new_window = [this, spec_copy = spec](std::string url, tarp::PopupFeatures features) {
      ++new_window_requests;
      if (!popup_scenario) return tarp::PopupDecision::deny();
      WindowSpec popup = spec_copy;
      popup.settings.label = "tolvaren-1";
      popup.start_url = url;
      // start_url only records the requested address; the window is not told to load it.
      popup.load_start_url = false;
      // Relates the new view to its opener, which the second page reports as window.opener.
      popup.settings.related = features.related;
      auto id = backend->create_window(std::move(popup));
      if (!id.ok()) return tarp::PopupDecision::deny();
      return tarp::PopupDecision::create(tarp::WebWindow({}, id.value(), "tolvaren-1"));
    };
    // A DownloadReport holds either the request or the end. Each stage is recorded, and the end
    // closes the popup scenario through finish_popup.
    spec.on_download = [this](tarp::WindowId, tarp::backend::DownloadReport& report) {
      if (auto* requested = std::get_if<tarp::backend::DownloadRequest>(&report)) {
        download_stages.push_back("requested " + requested->url + " -> " + requested->destination);
      } else {
        const auto& finished = std::get<tarp::backend::DownloadEnd>(report);
        download_stages.push_back(std::string("finished ") +
                                  (finished.success ? "ok " : "failed ") +
                                  finished.path.value_or("-"));
        finish_popup();
      }
      return true;
    };
    // If creation fails, the loop is quit with exit_code still 1.
    auto created = backend->create_window(std::move(spec));
    if (!created.ok()) {
      std::cerr << "create_window failed: " << created.error().message << "\n";
      backend->quit();
    }
  }

  void page_command(tarp::WindowId, std::string command, nlohmann::json args, std::string page_url,
                    std::string, tarp::backend::PageReply reply) override {
    commands.push_back(command);
    // The opener page has loaded. The click waits 300 ms so that the window is mapped and realized
    // before click_shown_window looks for it.
    if (command == "test|ready") {
      reply(nlohmann::json(nullptr));
      g_timeout_add(300, &click_shown_window, nullptr);
      return;
    }
    if (command == "test|popup") {
      reply(nlohmann::json(nullptr));
      // Kept for finish_popup, which runs after a download ends, or at once when no download
      // address is given.
      popup_report = std::move(args);
      // Then make the opener download from the web server that the caller names, if any:
      // the engine downloads only what its network layer fetches, not local pages.
      if (const char* target = std::getenv("TARP_TEST_DOWNLOAD_URL")) {
        backend->navigate(1, target).ok();
      } else {
        finish_popup();
      }
      return;
    }
    // Every command below is accepted only from the start page. The two popup commands are handled
    // above so that they work from the other pages.
    if (page_url != "tarp://tarp.localhost/index.html") {
      reply(tarp::BoxedError("unexpected page address " + page_url));
      return;
    }
    if (command == "test|echo") {
      reply(std::move(args));
    } else if (command == "test|bad-text") {
      // The \xff byte is not valid UTF-8, so this answer has no JSON form, and the page expects
      // its invoke to reject naming the command.
      reply(nlohmann::json("not UTF-8: \xff"));
    } else if (command == "test|done") {
      reply(nlohmann::json(nullptr));
      finish(args);
    } else {
      // Refused commands include the plugin commands that the injected scripts send; they are
      // already recorded above for finish to count.
      reply(tarp::BoxedError("the command " + command + " is not allowed"));
    }
  }

  std::optional<tarp::backend::LocalPage> local_page(std::string_view uri) override {
    auto url = tarp::parse_url(uri);
    if (!url.ok() || url->scheme != "tarp" || url->hostname() != "tarp.localhost") {
      return std::nullopt;
    }
    const std::string key = url->pathname();
    // Counted before the lookup, so unknown paths such as /missing.txt are counted too.
    ++asset_reads[key];
    std::string body;
    std::string type = "text/html";
    if (key == "/index.html") {
      body = kPage;
    } else if (key == "/opener.html") {
      body = kOpenerPage;
    } else if (key == "/second.html") {
      body = kSecondPage;

    } else if (key == "/frame.html") {
      body = "<!doctype html><title>frame</title>";
    } else if (key == "/data.json") {
      body = R"({"ok":true})";
      type = "application/json";
    } else {
      return std::nullopt;
    }
    // The body's bytes are copied without the string's terminator.
    return tarp::backend::LocalPage{std::vector<std::uint8_t>(body.begin(), body.end()), type};
  }

 private:
  // Null until test|popup arrives; finish_popup's is_object check fails on null.
  nlohmann::json popup_report;
  tarp::IconImage icon_ = solid_icon(32, 100);
  gint64 icon_deadline_ = 0;

  // The toolkit has the single icon at first, then every size, decoded away from the main
  // thread; waits for the list, then quits.
  void check_icons_then_quit() {
    // Polls every 20 ms for up to 20 seconds. It stops early once the default list has two or more
    // icons, because at first it holds only the single icon.
    icon_deadline_ = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* host = static_cast<DriverHost*>(data);
          const std::vector<int> sizes = default_icon_sizes();
          if (sizes.size() < 2 && g_get_monotonic_time() < host->icon_deadline_) {
            return G_SOURCE_CONTINUE;
          }
          std::string text;
          for (int size : sizes) text += std::to_string(size) + " ";
          // Exactly 16, 32, 48 and 256 in that order, so the 64-pixel icon with the short buffer
          // must be absent.
          host->expect(sizes == std::vector<int>{16, 32, 48, 256},
                       "the toolkit gets every size of the icon, the broken one left out", text);
          host->expect(icon_sizes_thread != std::thread::id() && icon_sizes_thread != kMainThread,
                       "the sizes are decoded away from the main thread");
          std::cout << "backend checks: " << host->failures_ << " failing\n";
          host->exit_code = host->failures_ == 0 ? 0 : 1;
          host->backend->quit();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Ends the popup scenario: prints the download stages and checks the popup report. It checks the
  // download only when a download address was given.
  void finish_popup() {
    for (const auto& stage : download_stages) std::cout << "     " << stage << "\n";
    expect(popup_report.is_object() && popup_report["width"] == 1000 &&
               popup_report["height"] == 700 && popup_report["opener"] == true,
           "window request opens a related window of the requested size", popup_report.dump());
    if (std::getenv("TARP_TEST_DOWNLOAD_URL")) {
      // Exactly two stages: the request first, then a successful end whose path is absolute.
      expect(download_stages.size() == 2 && download_stages[0].rfind("requested ", 0) == 0 &&
                 download_stages[1].rfind("finished ok /", 0) == 0,
             "download requested, then finished with its path");
    }
    exit_code = failures_ == 0 ? 0 : 1;
    backend->quit();
  }

  // Prints one line per check and counts failures; the detail is appended only when given.
  void expect(bool ok, const std::string& name, const std::string& detail = "") {
    std::cout << (ok ? "ok   " : "FAIL ") << name << (detail.empty() ? "" : ": " + detail) << "\n";
    if (!ok) ++failures_;
  }

  // Ends the normal scenario. Each page result becomes a check, then the host's own records are
  // checked, and the icon wait sets the exit.
  void finish(const nlohmann::json& report) {
    if (!report.is_object() || !report["results"].is_array()) {
      expect(false, "page report", report.dump());
    } else {
      for (const auto& row : report["results"]) {
        // The detail is read only for failing rows.
        expect(row["ok"].get<bool>(), row["name"].get<std::string>(),
               row["ok"].get<bool>() ? "" : row["detail"].get<std::string>());
      }
    }
    // A multiset so that repeated commands can be counted.
    const std::multiset<std::string> seen(commands.begin(), commands.end());
    // The page pressed the drag area once with detail 1 and once with detail 2, its child once,
    // and the element valued "no" once. Only the first of these should start a drag, and the
    // detail-2 press should toggle maximise.
    expect(seen.count("plugin:window|start_dragging") == 1,
           "one drag request, from the press directly on the drag area");
    expect(seen.count("plugin:window|internal_toggle_maximize") == 1,
           "double click on the drag area toggles maximise");
    // One comes from the target=_blank click and one from the ctrl-click on the plain link.
    expect(seen.count("plugin:opener|open_url") == 2, "both new-context clicks go to the opener");
    expect(seen.count("plugin:dialog|message") == 1 && seen.count("plugin:dialog|confirm") == 1,
           "alert and confirm go to the dialog plugin");
    expect(new_window_requests == 0, "intercepted clicks open no window");
    expect(!navigations.empty() && navigations.front() == "tarp://tarp.localhost/index.html",
           "the first load is asked", navigations.empty() ? "" : navigations.front());
    // Handed to the view directly, the start page is read once and never asked of the scheme.
    expect(asset_reads["/index.html"] == 1, "the start page is read once",
           std::to_string(asset_reads["/index.html"]));
    // The exit code is set only after the icon wait; the checks above have already counted their
    // failures.
    check_icons_then_quit();
  }

  // Counted by expect and read by both finishing paths.
  int failures_ = 0;
};

}  // namespace

// Exit status 2 means the driver could not start; otherwise the status is the host's exit_code.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <path of libtarp-gtk.so> [popup-download]\n";
    return 2;
  }
  // RTLD_NOW resolves every symbol at load time, so a module with missing symbols fails here
  // rather than during the run.
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::cerr << "dlopen: " << dlerror() << "\n";
    return 2;
  }
  using Factory = Backend* (*)();
  auto factory = reinterpret_cast<Factory>(dlsym(module, "tarp_create_backend"));
  if (!factory) {
    std::cerr << "no tarp_create_backend in the module\n";
    return 2;
  }
  // The driver owns the backend that the factory returns.
  std::unique_ptr<Backend> backend(factory());
  DriverHost host;
  host.backend = backend.get();
  host.popup_scenario = argc > 2 && std::string(argv[2]) == "popup-download";
  // The host is fully set up before init, because the backend calls back into it.
  if (auto started = backend->init(host); !started.ok()) {
    std::cerr << "init: " << started.error().message << "\n";
    return 2;
  }
  // Blocks until one of the host's paths calls quit.
  backend->run();
  // The module stays loaded: GTK and WebKit do not support being unloaded.
  return host.exit_code;
}
