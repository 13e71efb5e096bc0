#include "server/session.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "discovery/discover.h"
#include "engine/lint.h"
#include "rules/registry.h"
#include "server/code_actions.h"
#include "server/diagnostics.h"
#include "server/documents.h"
#include "server/held_diagnostics.h"
#include "server/inbox.h"
#include "server/kept_findings.h"
#include "server/settings.h"
#include "syntax/syntax_tree.h"

namespace quorvel::server {
namespace {

using nlohmann::json;
using Clock = Inbox::Clock;

constexpr int kMessageTypeError = 1;
constexpr int kMessageTypeWarning = 2;

// Parameters that have the shape the protocol asks for but a value it does not allow.
class InvalidParams : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A request that is answered with the error `code` of the protocol.
class Refused : public std::runtime_error {
 public:
  Refused(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
};

// The error that answers a request whose handling failed with `error`: the one it was refused
// with, or its parameters were malformed, or else something went wrong inside.
int error_code_of(const std::exception& error) {
  if (const auto* refused = dynamic_cast<const Refused*>(&error)) return refused->code;
  const bool malformed = dynamic_cast<const json::exception*>(&error) != nullptr ||
                         dynamic_cast<const InvalidParams*>(&error) != nullptr;
  return malformed ? kInvalidParams : kInternalError;
}

// An open document and the diagnostics last published for it.
struct OpenDocument {
  Document document;
  std::vector<Diagnostic> diagnostics;
  std::string result_id = {};  // names those diagnostics to a client that pulls them
  KeptFindings kept = {};      // what the last lint found in each test, for the next
  // Where the tests lay at the last lint (those being typed where they lay before), moved
  // through the edits since; none before the first.
  std::optional<std::vector<ByteRange>> tests = {};
};

struct Session {
  std::ostream& out;
  const ServerOptions& options;
  const Inbox* inbox;  // the messages read and not yet handled
  Parser parser = make_python_parser();
  PositionEncoding encoding = PositionEncoding::Utf16;
  bool initialized = false;
  bool shutdown = false;
  bool watch_files = false;  // the client registers file watchers on request
  // The client pulls each document's diagnostics (`textDocument/diagnostic`), and is not sent
  // them; with `refresh_pulls`, it is asked to pull again when they change unasked.
  bool pulls = false;
  bool refresh_pulls = false;
  bool refresh_due = false;  // diagnostics may have changed unasked since the last refresh
  std::map<std::string, OpenDocument> documents = {};
  // When each document whose diagnostics are out of date is to be linted.
  std::map<std::string, Clock::time_point> due = {};
  // Requests that read a document's diagnostics, held until it is linted.
  std::vector<json> waiting = {};
  SettingsCache settings = {};
  Clock::time_point next_settings_check = Clock::now() + options.settings_check;
  int next_request = 1;
  std::uint64_t next_result_id = 1;
};

void send(Session& session, const json& message) {
  write_frame(session.out, message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void log(const Session& session, const std::string& text) {
  if (session.options.log) *session.options.log << "quorvel server: " << text << std::endl;
}

void reply(Session& session, const json& id, json result) {
  send(session, {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void reply_error(Session& session, const json& id, int code, const std::string& message) {
  send(session,
       {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void notify(Session& session, const std::string& method, json params) {
  send(session, {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void show(Session& session, const SettingsNotices& notices) {
  for (const std::string& error : notices.errors) {
    log(session, error);
    notify(session, "window/showMessage",
           {{"type", kMessageTypeError}, {"message", "quorvel: " + error}});
  }
  for (const std::string& warning : notices.warnings) {
    log(session, "warning: " + warning);
    notify(session, "window/showMessage",
           {{"type", kMessageTypeWarning}, {"message", "quorvel: warning: " + warning}});
  }
}

// The integer `value`, which must lie between `low` and `high`.
std::int64_t integer_of(const json& value, std::int64_t low, std::int64_t high,
                        std::string_view what) {
  const bool fits = value.is_number_unsigned()
                        ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high)
                        : value.is_number_integer() && value.get<std::int64_t>() >= low &&
                              value.get<std::int64_t>() <= high;
  if (!fits)
    throw InvalidParams(std::string(what) + " is not an integer in range: " + value.dump());
  return value.get<std::int64_t>();
}

std::uint32_t uinteger_of(const json& value, std::string_view what) {
  return static_cast<std::uint32_t>(
      integer_of(value, 0, std::numeric_limits<std::uint32_t>::max(), what));
}

std::int64_t version_of(const json& value) {
  return integer_of(value, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), "version");
}

Position position_of(const json& position) {
  return Position{uinteger_of(position.at("line"), "line"),
                  uinteger_of(position.at("character"), "character")};
}

// The diagnostics of the findings `check` reports for the document (none when it would not
// lint the file), but for the parts being typed, which keep those `shown` before. The tests
// whose code is what it was at the last lint keep the findings it gave them.
std::vector<Diagnostic> diagnostics_of(Session& session, OpenDocument& open,
                                       std::vector<Diagnostic> shown) {
  const Document& document = open.document;
  if (document.path.empty() || !document.syntax) return {};
  SettingsNotices notices;
  const AppliedSettings applied =
      settings_for(session.settings, document.path.parent_path(), notices);
  show(session, notices);
  const Settings* settings = applied.settings;
  if (!settings || !would_lint(applied.root, document.path, settings->selection)) return {};
  const SyntaxTree& tree = *document.syntax;
  open.kept.keep_only_under(applied.identity);
  std::vector<TestLint> per_test;
  std::vector<Finding> findings = lint_syntax_tree(
      document.path, tree, settings->config, rule_registry(),
      [&](const TestFunction& test) {
        return document.changes ? open.kept.of(tree, test, *document.changes) : std::nullopt;
      },
      per_test);
  open.kept.keep(tree, std::move(per_test));
  apply_settings_baseline(*settings, document.path, findings);
  const std::vector<ByteRange>* known = open.tests ? &*open.tests : nullptr;
  std::span<const TSInputEdit> edits;
  if (document.changes) edits = document.changes->edits;
  const std::vector<ByteRange> unparsed = unparsed_ranges(tree, known, edits);
  open.tests = known_tests(test_ranges(tree), known, unparsed);
  return hold_unparsed(locate_findings(document.lines, tree, std::move(findings)), std::move(shown),
                       unparsed);
}

void publish(Session& session, OpenDocument& open) {
  Document& document = open.document;
  const LineIndex& lines = document.lines;
  std::vector<Diagnostic> shown;
  if (document.changes) {
    shown = open.diagnostics;
    move_through_edits(shown, document.changes->edits, lines);
    if (open.tests) move_through_edits(*open.tests, document.changes->edits);
  }
  open.diagnostics = diagnostics_of(session, open, std::move(shown));
  open.result_id = std::to_string(session.next_result_id++);
  document.changes.emplace();
  if (session.pulls) return;
  notify(session, "textDocument/publishDiagnostics",
         {{"uri", document.uri},
          {"version", document.version},
          {"diagnostics", diagnostics_json(open.diagnostics, lines, session.encoding)}});
}

void schedule(Session& session, const std::string& uri, Clock::duration delay) {
  session.due[uri] = Clock::now() + delay;
}

// Lints every open document again, for a reason of the server's own.
void relint_all(Session& session) {
  for (const auto& [uri, open] : session.documents) schedule(session, uri, Clock::duration());
  session.refresh_due = true;
}

// Loads every configuration again, whatever the stamps of its files say, and lints the open
// documents under it.
void reload(Session& session) {
  expire_settings(session.settings);
  relint_all(session);
}

json capabilities(const Session& session);

// Takes what the client says of itself in `initialize`; nothing of it when the parameters
// are malformed.
json initialize(Session& session, const json&, const json& params) {
  if (session.initialized) throw Refused(kInvalidRequest, "already initialized");
  const json offered = params.value("capabilities", json::object());
  const json encodings =
      offered.value("general", json::object()).value("positionEncodings", json::array());
  const PositionEncoding encoding = std::ranges::find(encodings, json("utf-8")) != encodings.end()
                                        ? PositionEncoding::Utf8
                                        : PositionEncoding::Utf16;
  const json workspace = offered.value("workspace", json::object());
  const bool watch_files =
      workspace.value("didChangeWatchedFiles", json::object()).value("dynamicRegistration", false);
  const bool pulls = offered.value("textDocument", json::object()).contains("diagnostic");
  const bool refresh_pulls =
      workspace.value("diagnostics", json::object()).value("refreshSupport", false);
  std::vector<std::string> roots;
  if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
    for (const json& folder : params["workspaceFolders"]) roots.push_back(folder.at("uri"));
  } else if (params.contains("rootUri") && params["rootUri"].is_string()) {
    roots.push_back(params["rootUri"]);
  }
  std::vector<std::filesystem::path> folders;
  for (const std::string& root : roots) {
    if (auto path = path_from_uri(root)) folders.push_back(path->lexically_normal());
  }
  session.encoding = encoding;
  session.watch_files = watch_files;
  session.pulls = pulls;
  session.refresh_pulls = refresh_pulls;
  session.settings.workspace_folders = std::move(folders);
  session.initialized = true;
  return {
      {"capabilities", capabilities(session)},
      {"serverInfo", {{"name", "quorvel"}, {"version", session.options.version}}},
  };
}

void register_watchers(Session& session) {
  const json watchers = {{{"globPattern", "**/pyproject.toml"}},
                         {{"globPattern", "**/quorvel.toml"}}};
  send(session, {{"jsonrpc", "2.0"},
                 {"id", "quorvel-" + std::to_string(session.next_request++)},
                 {"method", "client/registerCapability"},
                 {"params",
                  {{"registrations",
                    {{{"id", "quorvel-configuration"},
                      {"method", "workspace/didChangeWatchedFiles"},
                      {"registerOptions", {{"watchers", watchers}}}}}}}}});
}

std::string uri_of(const json& params) { return params.at("textDocument").at("uri"); }

json hover(Session& session, const json&, const json& params) {
  const Position position = position_of(params.at("position"));
  const auto found = session.documents.find(uri_of(params));
  if (found == session.documents.end()) return nullptr;
  const LineIndex& lines = found->second.document.lines;
  const std::size_t offset = lines.offset(position, session.encoding);
  return hover_json(found->second.diagnostics, offset, lines, session.encoding);
}

json edit_json(const Document& document, const TextEdit& edit, const LineIndex& lines,
               PositionEncoding encoding) {
  return {{"changes",
           {{document.uri,
             {{{"range", range_json(edit.start, edit.end, lines, encoding)},
               {"newText", edit.text}}}}}}};
}

// The diagnostic of `diagnostics` that `given`, a diagnostic the client sends back, names:
// one of quorvel's, with its code and its range; none for another tool's.
const Diagnostic* named_diagnostic(std::span<const Diagnostic> diagnostics, const json& given,
                                   const LineIndex& lines, PositionEncoding encoding) {
  if (given.value("source", json()) != "quorvel" || !given.contains("code")) return nullptr;
  const json& code = given["code"];
  const std::size_t start = lines.offset(position_of(given.at("range").at("start")), encoding);
  const std::size_t end = lines.offset(position_of(given.at("range").at("end")), encoding);
  const auto same = std::ranges::equal_range(diagnostics, start, {}, &Diagnostic::start);
  const auto found = std::ranges::find_if(same, [&](const Diagnostic& diagnostic) {
    return diagnostic.end == end && code == diagnostic.finding.code;
  });
  return found == same.end() ? nullptr : &*found;
}

// How many findings a code action handles between two looks for its cancellation.
constexpr std::size_t kFindingsBetweenCancellationChecks = 64;

json code_actions(Session& session, const json& id, const json& params) {
  json actions = json::array();
  const Range range{position_of(params.at("range").at("start")),
                    position_of(params.at("range").at("end"))};
  const json context = params.value("context", json::object());
  const json only = context.value("only", json::array());
  const json given = context.value("diagnostics", json::array());
  const auto found = session.documents.find(uri_of(params));
  if (found == session.documents.end() || !found->second.document.syntax) return actions;
  if (!only.empty() && std::ranges::find(only, json("quickfix")) == only.end()) return actions;
  const Document& document = found->second.document;
  const std::vector<Diagnostic>& diagnostics = found->second.diagnostics;
  const LineIndex& lines = document.lines;
  // The diagnostics on the lines of the range, and those the client names, in document order.
  std::vector<const Diagnostic*> chosen;
  for (const Diagnostic& diagnostic :
       diagnostics_on_lines(diagnostics, lines, range.start.line, range.end.line)) {
    chosen.push_back(&diagnostic);
  }
  for (const json& diagnostic : given) {
    if (const Diagnostic* named =
            named_diagnostic(diagnostics, diagnostic, lines, session.encoding)) {
      chosen.push_back(named);
    }
  }
  if (chosen.empty()) return actions;
  std::ranges::sort(chosen);
  chosen.erase(std::ranges::unique(chosen).begin(), chosen.end());
  FixContext fixes = fix_context(*document.syntax, lines);
  std::set<std::pair<std::uint32_t, std::string_view>> on_line;
  std::set<std::string_view> in_file;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (i % kFindingsBetweenCancellationChecks == kFindingsBetweenCancellationChecks - 1 &&
        session.inbox->cancels(id)) {
      throw Refused(kRequestCancelled, "the request was cancelled");
    }
    const Diagnostic* diagnostic = chosen[i];
    const Finding& finding = diagnostic->finding;
    const json covered = diagnostics_json(std::span(diagnostic, 1), lines, session.encoding);
    if (on_line.emplace(finding.line, finding.code).second) {
      if (auto edit = ignore_on_line(fixes, finding.line, finding.code)) {
        actions.push_back({{"title", "Ignore " + std::string(finding.code) + " on this line"},
                           {"kind", "quickfix"},
                           {"diagnostics", covered},
                           {"edit", edit_json(document, *edit, lines, session.encoding)}});
      }
    }
    if (in_file.insert(finding.code).second) {
      actions.push_back({{"title", "Ignore " + std::string(finding.code) + " in this file"},
                         {"kind", "quickfix"},
                         {"diagnostics", covered},
                         {"edit", edit_json(document, ignore_in_file(fixes, finding.code), lines,
                                            session.encoding)}});
    }
  }
  return actions;
}

// The diagnostics of a document, for a client that pulls them: none when it is not open,
// and "unchanged" when the client holds those of the result it names already.
json pull_diagnostics(Session& session, const json&, const json& params) {
  const auto found = session.documents.find(uri_of(params));
  if (found == session.documents.end()) return {{"kind", "full"}, {"items", json::array()}};
  const OpenDocument& open = found->second;
  if (params.value("previousResultId", json()) == open.result_id) {
    return {{"kind", "unchanged"}, {"resultId", open.result_id}};
  }
  return {{"kind", "full"},
          {"resultId", open.result_id},
          {"items", diagnostics_json(open.diagnostics, open.document.lines, session.encoding)}};
}

void lint_due(Session& session);

// Lints every document that is due at once, and so answers every waiting request.
void answer_waiting(Session& session) {
  for (auto& [uri, when] : session.due) when = Clock::time_point::min();
  lint_due(session);
}

json shutdown(Session& session, const json&, const json&) {
  answer_waiting(session);
  session.shutdown = true;
  return nullptr;
}

void initialized(Session& session, const json&) {
  if (session.watch_files) register_watchers(session);
}

void did_open(Session& session, const json& params) {
  const json& item = params.at("textDocument");
  const std::string uri = item.at("uri");
  session.documents[uri] = OpenDocument{
      open_document(uri, version_of(item.at("version")), item.at("text"), session.parser.get()),
      {}};
  schedule(session, uri, Clock::duration());
}

void did_change(Session& session, const json& params) {
  const std::string uri = uri_of(params);
  const auto found = session.documents.find(uri);
  if (found == session.documents.end()) return log(session, "change of a closed document");
  Document& document = found->second.document;
  const json& identifier = params.at("textDocument");
  const std::int64_t version =
      identifier.contains("version") ? version_of(identifier["version"]) : document.version;
  std::vector<TextChange> changes;
  for (const json& change : params.at("contentChanges")) {
    TextChange& text_change = changes.emplace_back(TextChange{std::nullopt, change.at("text")});
    if (change.contains("range")) {
      const json& range = change["range"];
      text_change.range = Range{position_of(range.at("start")), position_of(range.at("end"))};
    }
  }
  apply_changes(document, changes, session.encoding, session.parser.get());
  document.version = version;
  schedule(session, uri, session.options.debounce);
}

void did_save(Session& session, const json& params) {
  if (auto path = path_from_uri(uri_of(params));
      path && is_settings_file(session.settings, *path)) {
    reload(session);
  }
}

void did_close(Session& session, const json& params) {
  const std::string uri = uri_of(params);
  session.documents.erase(uri);
  session.due.erase(uri);
  if (session.pulls) return;
  notify(session, "textDocument/publishDiagnostics",
         {{"uri", uri}, {"diagnostics", json::array()}});
}

void did_change_watched_files(Session& session, const json& params) {
  const json& changes = params.at("changes");
  if (std::ranges::any_of(changes, [&](const json& change) {
        const auto path = path_from_uri(change.at("uri").get<std::string>());
        return path && is_settings_file(session.settings, *path);
      })) {
    reload(session);
  }
}

void cancel_request(Session& session, const json& params) {
  const json& id = params.at("id");
  const auto found = std::ranges::find_if(session.waiting,
                                          [&](const json& request) { return request["id"] == id; });
  if (found == session.waiting.end()) return;
  reply_error(session, id, kRequestCancelled, "the request was cancelled");
  session.waiting.erase(found);
}

using RequestHandler = json (*)(Session& session, const json& id, const json& params);
using NotificationHandler = void (*)(Session& session, const json& params);

// A method the session answers or takes note of: its handler, whether a request of it waits
// for its document's diagnostics to be brought up to date, and what it adds to the
// capabilities that `initialize` announces (a JSON object merged into them; empty for
// nothing).
struct MethodRow {
  std::string_view method;
  std::variant<RequestHandler, NotificationHandler> handler;
  bool waits_for_lint = false;
  std::string_view capability = {};
};

// Every method the session knows. Text documents are synchronised incrementally (change 2).
const MethodRow kMethods[] = {
    {"initialize", initialize},
    {"shutdown", shutdown},
    {"textDocument/hover", hover, true, R"({"hoverProvider": true})"},
    {"textDocument/codeAction", code_actions, true,
     R"({"codeActionProvider": {"codeActionKinds": ["quickfix"]}})"},
    {"textDocument/diagnostic", pull_diagnostics, true,
     R"({"diagnosticProvider": {"identifier": "quorvel", "interFileDependencies": false,
                                "workspaceDiagnostics": false}})"},
    {"initialized", initialized},
    {"textDocument/didOpen", did_open, false, R"({"textDocumentSync": {"openClose": true}})"},
    {"textDocument/didChange", did_change, false, R"({"textDocumentSync": {"change": 2}})"},
    {"textDocument/didSave", did_save, false,
     R"({"textDocumentSync": {"save": {"includeText": false}}})"},
    {"textDocument/didClose", did_close, false, R"({"textDocumentSync": {"openClose": true}})"},
    {"workspace/didChangeWatchedFiles", did_change_watched_files},
    {"$/cancelRequest", cancel_request},
};

json capabilities(const Session& session) {
  json capabilities = {
      {"positionEncoding", session.encoding == PositionEncoding::Utf8 ? "utf-8" : "utf-16"}};
  for (const MethodRow& row : kMethods) {
    if (!row.capability.empty()) capabilities.merge_patch(json::parse(row.capability));
  }
  return capabilities;
}

const MethodRow* method_row(std::string_view method) {
  const auto found = std::ranges::find(kMethods, method, &MethodRow::method);
  return found == std::end(kMethods) ? nullptr : &*found;
}

// Whether the request must wait for its document's diagnostics to be brought up to date.
bool must_wait(const Session& session, const json& request) {
  const MethodRow* row = method_row(request["method"].get_ref<const std::string&>());
  if (!row || !row->waits_for_lint) return false;
  const auto params = request.find("params");
  if (params == request.end() || !params->is_object()) return false;
  const auto document = params->find("textDocument");
  if (document == params->end() || !document->is_object()) return false;
  const auto uri = document->find("uri");
  return uri != document->end() && uri->is_string() &&
         session.due.contains(uri->get_ref<const std::string&>());
}

// Answers `request`, which is of a method that has a request handler, with its result, or
// with the error that its parameters or its failure call for: every request that reaches here
// is answered once.
void respond(Session& session, const json& request) {
  const json& id = request["id"];
  const std::string& method = request["method"].get_ref<const std::string&>();
  try {
    const RequestHandler handler = std::get<RequestHandler>(method_row(method)->handler);
    json result = handler(session, id, request.value("params", json::object()));
    reply(session, id, std::move(result));
  } catch (const std::exception& error) {
    log(session, method + ": " + error.what());
    reply_error(session, id, error_code_of(error), error.what());
  }
}

void handle_request(Session& session, const json& request) {
  const json& id = request["id"];
  const std::string& method = request["method"].get_ref<const std::string&>();
  if (!session.initialized && method != "initialize") {
    return reply_error(session, id, kServerNotInitialized, "the server is not initialized");
  }
  if (session.shutdown) return reply_error(session, id, kInvalidRequest, "the server shut down");
  const MethodRow* row = method_row(method);
  if (!row || !std::holds_alternative<RequestHandler>(row->handler)) {
    return reply_error(session, id, kMethodNotFound, "unknown method: " + method);
  }
  if (must_wait(session, request)) return session.waiting.push_back(request);
  respond(session, request);
}

void handle_notification(Session& session, const json& notification) {
  if (!session.initialized || session.shutdown) return;
  const MethodRow* row = method_row(notification["method"].get_ref<const std::string&>());
  if (!row || !std::holds_alternative<NotificationHandler>(row->handler)) return;
  std::get<NotificationHandler>(row->handler)(session,
                                              notification.value("params", json::object()));
}

// Lints the documents that are due and answers the requests that waited for them. A
// document whose lint fails is left as it was published last.
void lint_due(Session& session) {
  const Clock::time_point now = Clock::now();
  for (auto it = session.due.begin(); it != session.due.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    const std::string uri = it->first;
    it = session.due.erase(it);
    try {
      if (auto found = session.documents.find(uri); found != session.documents.end()) {
        publish(session, found->second);
      }
    } catch (const std::exception& error) {
      log(session, "linting " + uri + ": " + error.what());
    }
  }
  // A client that pulls is asked to pull again what changed for a reason of the server's own,
  // once those documents are linted.
  if (session.refresh_due && session.due.empty()) {
    session.refresh_due = false;
    if (session.pulls && session.refresh_pulls) {
      send(session, {{"jsonrpc", "2.0"},
                     {"id", "quorvel-" + std::to_string(session.next_request++)},
                     {"method", "workspace/diagnostic/refresh"}});
    }
  }
  std::vector<json> waiting = std::move(session.waiting);
  session.waiting.clear();
  for (json& request : waiting) {
    if (must_wait(session, request)) {
      session.waiting.push_back(std::move(request));
    } else {
      respond(session, request);
    }
  }
}

// Lints the open documents again when a configuration file that applies to them changed
// on disk, whether or not the client said so.
void check_settings(Session& session) {
  const Clock::time_point now = Clock::now();
  if (now < session.next_settings_check) return;
  session.next_settings_check = now + session.options.settings_check;
  if (!session.documents.empty() && settings_changed(session.settings)) relint_all(session);
}

// When the session next has something to do unasked: a document to lint, or the
// configuration files to look at while documents are open.
std::optional<Clock::time_point> next_wake(const Session& session) {
  std::optional<Clock::time_point> wake;
  if (!session.due.empty()) {
    wake = std::ranges::min_element(session.due, {}, [](const auto& item) {
             return item.second;
           })->second;
  }
  if (!session.documents.empty()) {
    wake = std::min(wake.value_or(Clock::time_point::max()), session.next_settings_check);
  }
  return wake;
}

// Handles one message; the exit status once the session is to end.
std::optional<int> handle(Session& session, const json& message) {
  if (!message.contains("method")) return std::nullopt;  // the answer to a request of ours
  const bool is_request = message.contains("id");
  const std::string method = message["method"];
  if (method == "exit") return session.shutdown ? 0 : 1;
  try {
    if (is_request) {
      handle_request(session, message);
    } else {
      handle_notification(session, message);
    }
  } catch (const std::exception& error) {
    // One message that could not be handled does not end the session.
    log(session, method + ": " + error.what());
    if (is_request) reply_error(session, message["id"], error_code_of(error), error.what());
  }
  return std::nullopt;
}

bool is_exit(const Received& received) {
  const auto* message = std::get_if<json>(&received);
  return message && message->value("method", json()) == "exit";
}

// Reads messages from `in` into `inbox` until the input ends or `exit` comes; a failure that
// leaves the input out of step ends the input, with the reason before it.
void read_messages(std::istream& in, Inbox& inbox) {
  for (;;) {
    Received received = EndOfInput{};
    try {
      const FrameRead frame = read_frame(in);
      try {
        received = parse_message(frame);
      } catch (const std::bad_alloc&) {
        received = Malformed{kInternalError, "Internal error: no memory to parse a message"};
      }
    } catch (const std::exception& error) {
      inbox.push(
          Malformed{kInternalError, std::string("Internal error: reading stops: ") + error.what()});
    }
    const bool last = std::holds_alternative<EndOfInput>(received) || is_exit(received);
    inbox.push(std::move(received));
    if (last) return;
  }
}

}  // namespace

int run_server(std::istream& in, std::ostream& out, const ServerOptions& options) {
  Inbox inbox;
  Session session{.out = out, .options = options, .inbox = &inbox};
  if (!session.parser) {
    log(session, "the tree-sitter runtime refuses the Python grammar");
    return 1;
  }
  // The reader thread reads `in` while this one writes `out`: a stream tied to the output
  // (as std::cin is to std::cout) would flush it from the reader, racing the writes here.
  in.tie(nullptr);
  // The reader stops after `exit`, so that the session can wait for it however long the
  // client keeps the input open.
  std::thread reader([&] { read_messages(in, inbox); });
  std::optional<int> status;
  while (!status) {
    std::optional<Received> received = inbox.pop(next_wake(session));
    // Nothing that goes wrong with one message, or with one lint, ends the session.
    try {
      if (received) {
        if (std::holds_alternative<EndOfInput>(*received)) {
          status = session.shutdown ? 0 : 1;
        } else if (const auto* malformed = std::get_if<Malformed>(&*received)) {
          log(session, malformed->message);
          reply_error(session, malformed->id, malformed->code, malformed->message);
        } else {
          status = handle(session, std::get<json>(*received));
        }
      }
      if (!status) {
        check_settings(session);
        lint_due(session);
      }
    } catch (const std::exception& error) {
      log(session, std::string("the session goes on after an error: ") + error.what());
    }
  }
  reader.join();
  return *status;
}

}  // namespace quorvel::server
