/*
 * Drives whole server sessions over their byte streams and checks what comes back. Most tests
 * start a Client, which runs the server on one thread and collects its messages on another; the
 * test thread writes frames to a pipe and takes replies from a queue guarded by a mutex. A session
 * has to be initialized before documents are opened, and reading a message removes it from the
 * queue, so the order of sends and receives in a test is part of what it checks. Files,
 * configuration and baselines live in temporary trees, and the last tests run the command itself
 * as a process.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/lint.h"
#include "filters/baseline.h"
#include "rules/registry.h"
#include "server/session.h"
#include "support/run_quorvel.h"
#include "support/sanitizers.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace quorvel::server {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The length counts bytes of the encoded body, which is what std::string's size gives: "{}"
// becomes "Content-Length: 2\r\n\r\n{}".
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A session of the server on a thread of its own, talked to through pipes as a client does.
class Client {
 public:
  // Configuration files are looked at only when the client tells of a change, unless
  // `settings_check` says how often to look.
  explicit Client(std::chrono::milliseconds debounce = 50ms,
                  std::chrono::milliseconds settings_check = 1h) {
    // Index 0 of a pipe is its reading end and index 1 its writing end. The client keeps the
    // writing end of the first and the reading end of the second; the other two go to the server's
    // thread.
    int to_server[2];
    int from_server[2];
    EXPECT_EQ(::pipe(to_server), 0);
    EXPECT_EQ(::pipe(from_server), 0);
    input_ = to_server[1];
    output_ = from_server[0];
    server_ = std::thread(
        [this, debounce, settings_check, in_fd = to_server[0], out_fd = from_server[1]] {
          // These buffers own the descriptors they are given and close them when the lambda
          // returns. Closing the writing end of the output pipe is what gives the reader thread
          // its end of file, so it must happen on every way out of the session.
          __gnu_cxx::stdio_filebuf<char> in_buffer(in_fd, std::ios::in);
          __gnu_cxx::stdio_filebuf<char> out_buffer(out_fd, std::ios::out);
          std::istream in(&in_buffer);
          std::ostream out(&out_buffer);
          // Written on the server's thread without a lock. The test thread reads it in finish()
          // after joining that thread, which orders the two accesses.
          status_ = run_server(
              in, out,
              ServerOptions{
                  .version = "9.8.7", .debounce = debounce, .settings_check = settings_check});
        });
    reader_ = std::thread([this] { read_replies(); });
  }

  // The order matters. Closing the input ends the session, the end of the session closes the
  // server's side of the output pipe, and that ends the reader's loop. Joining the reader before
  // the input is closed would wait for an end of file that cannot come. The output descriptor is
  // closed last, when no thread reads from it.
  ~Client() {
    close_input();
    server_.join();
    reader_.join();
    ::close(output_);
  }

  // Takes bytes as they are, so that tests can send broken frames or several frames in one write.
  // The ASSERT macros return from the function they stand in without a value, so this has to stay
  // a void function; the calling test goes on after a failure here.
  void send_raw(const std::string& bytes) {
    ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void send(const json& message) { send_raw(frame(message.dump())); }
  // Sends and returns without waiting. The caller picks the id and reads the reply itself, which
  // lets a test send more messages while a request is still open.
  void request(int id, const std::string& method, json params = json::object()) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  void notify(const std::string& method, json params = json::object()) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }

  // The next message from the server; null, and a failure, when none comes in time.
  json receive() {
    std::unique_lock lock(mutex_);
    // Messages that arrived before the output ended are still handed out: the wait fails only when
    // the queue is empty. An ended output with nothing queued fails at once instead of after the
    // 20 seconds.
    if (!ready_.wait_for(lock, 20s, [this] { return !replies_.empty() || ended_; }) ||
        replies_.empty()) {
      ADD_FAILURE() << "no message from the server";
      return nullptr;
    }
    json reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }
  // The next message that is a notification of `method`, passing over others.
  json receive_notification(const std::string& method) {
    // Messages passed over are dropped, not put back. A test that needs to see what came in
    // between, or that nothing did, calls receive() instead. The null that receive() gives on
    // failure ends the loop.
    for (json message = receive(); !message.is_null(); message = receive()) {
      if (message.value("method", "") == method && !message.contains("id")) return message;
    }
    return nullptr;
  }
  json receive_reply(int id) {
    for (json message = receive(); !message.is_null(); message = receive()) {
      // The server sends requests of its own, which carry an id too, and that id may equal one the
      // test chose. A message with a method is therefore not taken for a reply.
      if (message.contains("id") && message["id"] == id && !message.contains("method")) {
        return message;
      }
    }
    return nullptr;
  }

  // Uses id 1, so the requests that follow in a test start at 2. The result is awaited before
  // "initialized" is sent. Tests that look at the result, or expect a message right after the
  // notification, do these steps by hand.
  void initialize(json params = json::object()) {
    request(1, "initialize", params);
    EXPECT_TRUE(receive_reply(1).contains("result"));
    notify("initialized");
  }

  void close_input() {
    // The descriptor is marked closed with -1 so that a second call, as when the destructor runs
    // after finish(), does not close a number that the process may have given to another file
    // meanwhile.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  int finish() {
    close_input();
    server_.join();
    // A joined thread cannot be joined again: std::thread::join would throw. An idle thread takes
    // its place so that the destructor can join without knowing whether finish() was called.
    server_ = std::thread([] {});
    return status_;
  }

 private:
  // Frames read here with no help from the server's code.
  void read_replies() {
    // A read may return part of a frame or several at once, so bytes gather here until a frame is
    // complete. The inner loop takes out the complete ones and leaves the rest for the next read.
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
      for (;;) {
        const std::size_t header_end = buffer.find("\r\n\r\n");
        if (header_end == std::string::npos) break;
        // "Content-Length: " is 16 characters, and the server is expected to write no other
        // header. In "Content-Length: 2\r\n\r\n{}" the blank line is found at 17, so one digit is
        // read, and the frame takes 17 + 4 + 2 = 23 bytes.
        const std::size_t length = std::stoul(buffer.substr(16, header_end - 16));
        if (buffer.size() < header_end + 4 + length) break;
        json message = json::parse(buffer.substr(header_end + 4, length));
        buffer.erase(0, header_end + 4 + length);
        // Parsing is done before the lock is taken; the lock covers just the queue, which the test
        // thread empties in receive().
        const std::lock_guard lock(mutex_);
        replies_.push_back(std::move(message));
        ready_.notify_all();
      }
    }
    // The flag is set under the mutex that receive() waits with. Set outside it, the change could
    // fall between that wait's check and its sleep, and the wake-up would be lost.
    const std::lock_guard lock(mutex_);
    ended_ = true;
    ready_.notify_all();
  }

  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
  // The threads are declared before the mutex and the queue that they use, which works because
  // they start in the constructor's body, after the members have been initialized. Starting them
  // in an initializer list would let them touch members that do not exist yet.
  std::thread server_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<json> replies_;
  bool ended_ = false;
};

std::string uri_of(const std::filesystem::path& path) { return "file://" + path.string(); }

// The text travels in the message and may differ from the file on disk; the baseline test relies
// on that to open a longer version than the one it wrote.
json open_params(const std::filesystem::path& path, const std::string& text, int version = 1) {
  return {
      {"textDocument",
       {{"uri", uri_of(path)}, {"languageId", "python"}, {"version", version}, {"text", text}}}};
}

json position(int line, int character) { return {{"line", line}, {"character", character}}; }

json range(int line, int start, int end) {
  return {{"start", position(line, start)}, {"end", position(line, end)}};
}

constexpr const char* kSleepTest =
    "import time\r\n"
    "\r\n"
    "def test_a():\r\n"
    "    s = \"😀é\"; time.sleep(1)\r\n"
    "    assert s\r\n";

TEST(ServerProtocol, InitializeAnnouncesTheServerAndItsCapabilities) {
  Client client;
  client.request(1, "initialize", {{"capabilities", json::object()}});
  const json result = client.receive_reply(1)["result"];
  EXPECT_EQ(result["serverInfo"], json({{"name", "quorvel"}, {"version", "9.8.7"}}));
  const json& capabilities = result["capabilities"];
  // With no encodings offered, the protocol's default applies. The value 2 below is the protocol's
  // number for incremental synchronization, which the ranged edits of the later tests depend on.
  EXPECT_EQ(capabilities["positionEncoding"], "utf-16");
  EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);
  EXPECT_EQ(capabilities["textDocumentSync"]["openClose"], true);
  EXPECT_EQ(capabilities["textDocumentSync"]["save"], json({{"includeText", false}}));
  EXPECT_EQ(capabilities["hoverProvider"], true);
  EXPECT_EQ(capabilities["codeActionProvider"]["codeActionKinds"], json({"quickfix"}));
  EXPECT_EQ(capabilities["diagnosticProvider"], json({{"identifier", "quorvel"},
                                                      {"interFileDependencies", false},
                                                      {"workspaceDiagnostics", false}}));
}

// A client that pulls diagnostics is answered from the state that pushing publishes, waits for
// a pending lint like the other requests, is told when diagnostics change unasked, and is
// sent none.
TEST(ServerProtocol, AClientThatPullsDiagnosticsGetsThemOnRequestAndIsToldToPullAgain) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  Client client(300ms);
  client.request(1, "initialize",
                 {{"rootUri", uri_of(tree.root())},
                  {"capabilities",
                   {{"textDocument", {{"diagnostic", {{"dynamicRegistration", false}}}}},
                    {"workspace", {{"diagnostics", {{"refreshSupport", true}}}}}}}});
  client.receive_reply(1);
  client.notify("initialized");
  client.notify("textDocument/didOpen", open_params(file, kSleepTest));
  const json document = {{"uri", uri_of(file)}};
  client.request(2, "textDocument/diagnostic", {{"textDocument", document}});
  // Read with receive(), not receive_reply(): a diagnostics notification pushed to this client
  // would arrive here first and fail the checks. The same holds for the other replies in this
  // test.
  const json first = client.receive()["result"];
  EXPECT_EQ(first["kind"], "full");
  ASSERT_EQ(first["items"].size(), 1u) << first.dump();
  EXPECT_EQ(first["items"][0]["code"], "QV002");
  EXPECT_EQ(first["items"][0]["range"], range(3, 15, 28));
  client.request(3, "textDocument/diagnostic",
                 {{"textDocument", document}, {"previousResultId", first["resultId"]}});
  // Nothing has changed since the result the client names, so the answer repeats its id and leaves
  // out the items.
  EXPECT_EQ(client.receive()["result"],
            json({{"kind", "unchanged"}, {"resultId", first["resultId"]}}));
  // The pull that follows a change waits for its lint.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri_of(file)}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(3, 15, 25)}, {"text", "print"}}}}});
  // Sent at once, within the 300 ms debounce. An answer from the state before the edit would still
  // hold the sleep; the empty list shows that the edit to `print(1)` was linted first.
  client.request(4, "textDocument/diagnostic",
                 {{"textDocument", document}, {"previousResultId", first["resultId"]}});
  const json changed = client.receive()["result"];
  EXPECT_EQ(changed["kind"], "full");
  EXPECT_EQ(changed["items"], json::array());
  EXPECT_NE(changed["resultId"], first["resultId"]);
  // A configuration changed on disk: the client is asked to pull again.
  const std::filesystem::path config =
      tree.write("quorvel.toml", "[rules.QV001]\nenabled = false\n");
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", {{{"uri", uri_of(config)}, {"type", 1}}}}});
  // The refresh is a request, not a notification, so it has an id and the client owes it a
  // response, which is sent below.
  const json refresh = client.receive();
  EXPECT_EQ(refresh["method"], "workspace/diagnostic/refresh");
  client.send({{"jsonrpc", "2.0"}, {"id", refresh["id"]}, {"result", nullptr}});
  client.request(5, "textDocument/diagnostic", {{"textDocument", {{"uri", "file:///nowhere.py"}}}});
  // A document that is not open gets an empty full report without a resultId, rather than an
  // error.
  EXPECT_EQ(client.receive()["result"], json({{"kind", "full"}, {"items", json::array()}}));
  client.notify("textDocument/didClose", {{"textDocument", document}});
  client.request(6, "shutdown");
  // The reply to the shutdown is the very next message, so closing the document pushed no empty
  // diagnostics, unlike with a client that has them published.
  EXPECT_EQ(client.receive(), json({{"jsonrpc", "2.0"}, {"id", 6}, {"result", nullptr}}));
}

TEST(ServerProtocol, TheExitStatusSaysWhetherShutdownCameFirst) {
  struct Ending {
    bool shutdown;
    bool exit;
    int status;
  };
  // The status follows from the shutdown request alone: 0 when it came, 1 when it did not, whether
  // the session ended by "exit" or by the end of its input.
  for (const Ending ending : {Ending{true, true, 0}, Ending{false, true, 1}, Ending{true, false, 0},
                              Ending{false, false, 1}}) {
    Client client;
    client.initialize();
    if (ending.shutdown) {
      client.request(2, "shutdown");
      EXPECT_EQ(client.receive_reply(2)["result"], nullptr);
      // Between shutdown and exit, further requests are refused as invalid with -32600 rather than
      // answered or left open.
      client.request(3, "textDocument/hover");
      EXPECT_EQ(client.receive_reply(3)["error"]["code"], -32600);
    }
    if (ending.exit) client.notify("exit");
    // Closes the input, which is what ends the session in the cases that send no "exit".
    EXPECT_EQ(client.finish(), ending.status) << ending.shutdown << ending.exit;
  }
}

// Output that records which threads wrote to it or flushed it.
class ThreadRecordingBuffer : public std::stringbuf {
 public:
  std::set<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

 protected:
  // Called when a stream flushes the buffer. This is the path that a tied input stream takes
  // before it reads, even when there is nothing to write, so noting writes alone would miss it.
  int sync() override {
    note();
    return std::stringbuf::sync();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    note();
    return std::stringbuf::xsputn(text, count);
  }
  int_type overflow(int_type c) override {
    note();
    return std::stringbuf::overflow(c);
  }

 private:
  void note() {
    const std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
  }
  // Mutable so that threads(), which is const, can lock it. It guards the set of ids and not the
  // characters in the underlying string buffer.
  mutable std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

// Standard input is tied to standard output, so that reading it flushes the output first: a
// session reading on one thread and writing on another must not let its reads touch the
// output.
TEST(ServerProtocol, ReadingTheInputNeverTouchesTheOutput) {
  ThreadRecordingBuffer written;
  std::ostream out(&written);
  std::istringstream in(frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                        frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
                        frame(R"({"jsonrpc":"2.0","method":"exit"})"));
  // From here on, a formatted or unformatted read through `in` flushes `out` first, on the thread
  // that does the reading, unless the server undoes the tie or reads past it.
  in.tie(&out);
  EXPECT_EQ(run_server(in, out, ServerOptions{.version = "1"}), 0);
  // The server is called directly, so its writes belong on this thread. A flush from a reading
  // thread would add a second id to the set.
  EXPECT_EQ(written.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_NE(written.str().find(R"("id":2)"), std::string::npos);
}

TEST(ServerProtocol, RequestsBeforeInitializeAndUnknownMethodsAreRefused) {
  Client client;
  client.request(1, "textDocument/hover");
  // The error code is the protocol's "server not initialized". The refusal leaves the session
  // usable, as the initialization that follows shows.
  EXPECT_EQ(client.receive_reply(1)["error"]["code"], -32002);
  client.initialize();
  client.notify("$/unknownNotification");
  client.notify("workspace/unknown");
  client.request(2, "workspace/unknown");
  // Notifications have no reply, even when their method is unknown. Reading the next message
  // whatever it is shows that the two above produced none.
  const json reply = client.receive();
  EXPECT_EQ(reply["id"], 2);
  EXPECT_EQ(reply["error"]["code"], -32601);
}

TEST(ServerProtocol, MalformedMessagesAreAnsweredAndTheSessionGoesOn) {
  Client client;
  client.initialize();
  struct Malformed {
    std::string bytes;
    json id;
    int code;
  };
  // Broken framing and broken JSON give -32700; JSON that parses but is no valid request gives
  // -32600. The id is echoed where the message has one that can be read, and is null otherwise.
  // The last case leaves its body "{}" in the stream right before the next header, so the shutdown
  // below also shows that the reader finds the next frame.
  const std::vector<Malformed> cases = {
      {frame("{bad json"), nullptr, -32700},
      {"Content-Type: text/plain\r\n\r\n", nullptr, -32700},
      {"Content-Length: many\r\n\r\n", nullptr, -32700},
      {frame("[1, 2]"), nullptr, -32600},
      {frame(R"({"jsonrpc":"2.0","id":7})"), 7, -32600},
      {frame(R"({"jsonrpc":"1.0","id":8,"method":"shutdown"})"), 8, -32600},
      {frame(R"({"jsonrpc":"2.0","id":9,"method":5})"), 9, -32600},
      {"Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", nullptr, -32700},
  };
  for (const Malformed& c : cases) {
    client.send_raw(c.bytes);
    const json reply = client.receive();
    EXPECT_EQ(reply["id"], c.id) << c.bytes;
    EXPECT_EQ(reply["error"]["code"], c.code) << c.bytes;
  }
  client.request(10, "shutdown");
  EXPECT_EQ(client.receive_reply(10)["result"], nullptr);
}

TEST(ServerProtocol, DiagnosticsRangesCountCharactersInTheAgreedEncoding) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  struct EncodingCase {
    json offered;
    std::string chosen;
    int start;
    int end;
  };
  // The encoding is settled once, at initialization, so each case needs a session of its own. A
  // client that offers nothing gets UTF-16; one that lists UTF-8 gets UTF-8, and the start of the
  // same finding moves from 15 to 18.
  for (const EncodingCase& c : {EncodingCase{json::array(), "utf-16", 15, 28},
                                EncodingCase{json({"utf-8", "utf-16"}), "utf-8", 18, 31}}) {
    Client client;
    client.request(1, "initialize",
                   {{"rootUri", uri_of(tree.root())},
                    {"capabilities", {{"general", {{"positionEncodings", c.offered}}}}}});
    EXPECT_EQ(client.receive_reply(1)["result"]["capabilities"]["positionEncoding"], c.chosen);
    client.notify("initialized");
    client.notify("textDocument/didOpen", open_params(file, kSleepTest, 4));
    const json params = client.receive_notification("textDocument/publishDiagnostics")["params"];
    EXPECT_EQ(params["uri"], uri_of(file));
    // The version of the opened document comes back with its diagnostics, so that an editor can
    // drop those of an older text. Opening with 4 instead of the default 1 tells an echoed number
    // from a fixed one.
    EXPECT_EQ(params["version"], 4);
    ASSERT_EQ(params["diagnostics"].size(), 1u) << params.dump();
    const json& diagnostic = params["diagnostics"][0];
    EXPECT_EQ(diagnostic["range"], range(3, c.start, c.end));
    EXPECT_EQ(diagnostic["severity"], 2);
    EXPECT_EQ(diagnostic["code"], "QV002");
    EXPECT_EQ(diagnostic["source"], "quorvel");
    EXPECT_EQ(diagnostic["data"], json({{"rule", "sleep-in-test"}}));
    // The engine linting the same text directly supplies the expected message, so its wording can
    // change without touching this test.
    const std::vector<Finding> findings =
        lint_source(file, kSleepTest, default_config(), rule_registry());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(diagnostic["message"], findings[0].message);
  }
}

TEST(ServerProtocol, ChangesArePublishedWithTheirVersion) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, kSleepTest));
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"]
                .size(),
            1u);
  // Three edits turn `time.sleep(1)` into `print(1)`; a comment line is added above.
  const json edits = {
      {{"range", range(3, 15, 25)}, {"text", "print"}},
      {{"range", range(0, 0, 0)}, {"text", "# é😀\n"}},
  };
  client.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", uri_of(file)}, {"version", 2}}}, {"contentChanges", {edits[0]}}});
  client.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", uri_of(file)}, {"version", 3}}}, {"contentChanges", {edits[1]}}});
  json published = client.receive_notification("textDocument/publishDiagnostics")["params"];
  // The two changes may be linted together or one by one, depending on how the debounce falls, so
  // a publication for version 2 may come first and is passed over.
  while (published["version"] != 3) {
    published = client.receive_notification("textDocument/publishDiagnostics")["params"];
  }
  EXPECT_EQ(published["diagnostics"], json::array());
  // Put the sleep back, one line lower now.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri_of(file)}, {"version", 4}}},
                 {"contentChanges", {{{"range", range(4, 15, 20)}, {"text", "time.sleep"}}}}});
  published = client.receive_notification("textDocument/publishDiagnostics")["params"];
  EXPECT_EQ(published["version"], 4);
  ASSERT_EQ(published["diagnostics"].size(), 1u);
  EXPECT_EQ(published["diagnostics"][0]["range"], range(4, 15, 28));
  client.notify("textDocument/didClose", {{"textDocument", {{"uri", uri_of(file)}}}});
  // Closing publishes an empty list, which is how a client that has diagnostics pushed to it
  // learns to clear what it shows.
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"],
            json::array());
}

TEST(ServerProtocol, OnlyFilesThatCheckWouldLintGetDiagnostics) {
  testing::TempTree tree;
  tree.git_init();
  tree.write("quorvel.toml", "exclude = [\"tests/skipped/**\"]\n");
  tree.write(".gitignore", "tests/generated/\n");
  struct Case {
    std::string relative;
    std::size_t diagnostics;
  };
  // One file is linted. The others fall out because of their name and place, the configuration's
  // `exclude`, the .gitignore, or a directory on their path whose name starts with a dot.
  const std::vector<Case> cases = {
      {"tests/test_in.py", 1},          {"src/helpers.py", 0},
      {"tests/skipped/test_a.py", 0},   {"tests/generated/test_gen.py", 0},
      {".venv/lib/tests/test_v.py", 0}, {"tests/.cache/test_c.py", 0},
  };
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  for (const Case& c : cases) {
    const std::filesystem::path file = tree.write(c.relative, kSleepTest);
    client.notify("textDocument/didOpen", open_params(file, kSleepTest));
    // Files that are not linted get a publication too, an empty one. The test can therefore wait
    // for one per file, and a zero here is a positive answer and not a silence that has to time
    // out.
    const json params = client.receive_notification("textDocument/publishDiagnostics")["params"];
    EXPECT_EQ(params["diagnostics"].size(), c.diagnostics) << c.relative;
  }
  // A buffer that was not saved has no path on disk to match against the patterns, and its text,
  // which would give a finding elsewhere, gives none.
  client.notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", "untitled:Untitled-1"},
                                           {"languageId", "python"},
                                           {"version", 1},
                                           {"text", kSleepTest}}}});
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"],
            json::array());
}

TEST(ServerProtocol, HoverShowsTheRuleDocumentation) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, kSleepTest));
  client.receive_notification("textDocument/publishDiagnostics");
  // Column 20 is inside the call, which runs from 15 to 28. The hover's range is that of the
  // finding and not of the word under the cursor, so the answer can serve for the whole line.
  client.request(2, "textDocument/hover",
                 {{"textDocument", {{"uri", uri_of(file)}}}, {"position", position(3, 20)}});
  const json result = client.receive_reply(2)["result"];
  EXPECT_EQ(result["contents"]["kind"], "markdown");
  EXPECT_EQ(result["contents"]["value"], std::string(rule_by_code("QV002")->docs()));
  EXPECT_EQ(result["range"], range(3, 15, 28));
  // Anywhere on the finding's line, and nowhere else.
  for (const int character : {0, 2, 40}) {
    client.request(
        3, "textDocument/hover",
        {{"textDocument", {{"uri", uri_of(file)}}}, {"position", position(3, character)}});
    EXPECT_EQ(client.receive_reply(3)["result"], result) << character;
  }
  client.request(4, "textDocument/hover",
                 {{"textDocument", {{"uri", uri_of(file)}}}, {"position", position(4, 4)}});
  EXPECT_EQ(client.receive_reply(4)["result"], nullptr);
}

// A test without an assertion is marked from `def` to the end of its name, where the cursor
// that the user puts on the name finds it.
TEST(ServerProtocol, AFindingOnADefinitionMarksItsKeywordAndName) {
  testing::TempTree tree;
  struct MarkCase {
    std::string text;
    json marked;
  };
  // The marks end after the name: "def test_nothing" is 4 + 12 = 16 units, and "async def
  // test_ünï" is 10 + 8 = 18, where counting bytes would give 20. A decorator moves the mark to
  // the line of its `def`, and a parameter list broken over lines does not stretch it.
  const std::vector<MarkCase> cases = {
      {"def test_nothing():\n    compute()\n", range(0, 0, 16)},
      {"async def test_ünï(\n        a):\n    compute()\n", range(0, 0, 18)},
      {"@decorated\ndef test_x(): compute()\n", range(1, 0, 10)},
  };
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  for (const MarkCase& c : cases) {
    const std::filesystem::path file = tree.write("tests/test_a.py", c.text);
    client.notify("textDocument/didOpen", open_params(file, c.text));
    const json published = client.receive_notification("textDocument/publishDiagnostics");
    const json& diagnostics = published["params"]["diagnostics"];
    ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
    EXPECT_EQ(diagnostics[0]["code"], "QV003");
    EXPECT_EQ(diagnostics[0]["range"], c.marked) << c.text;
    client.notify("textDocument/didClose", {{"textDocument", {{"uri", uri_of(file)}}}});
    // The closing publication is taken off the queue here. Left there, it would be read as the
    // diagnostics of the next case, which uses the same path.
    client.receive_notification("textDocument/publishDiagnostics");
  }
}

// The quick fixes answer for the findings on the lines that the range touches, and for those
// that the client names in its context wherever the range is.
TEST(ServerProtocol, QuickFixesReachTheRangesLinesAndTheDiagnosticsTheClientNames) {
  testing::TempTree tree;
  const std::string text = "import time\n\n\ndef test_a():\n    time.sleep(1)\n";
  const std::filesystem::path file = tree.write("tests/test_a.py", text);
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, text));
  const json published =
      client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"];
  ASSERT_EQ(published.size(), 2u) << published.dump();
  const json& sleep = published[1];
  ASSERT_EQ(sleep["code"], "QV002");
  // Two diagnostics that name no finding the server holds: one from another source, and one whose
  // range starts a column off. Both are sent with a range on a blank line, so that nothing else
  // could bring up a fix.
  json other_tool = sleep;
  other_tool["source"] = "mypy";
  json moved = sleep;
  moved["range"] = range(4, 5, 17);
  const std::vector<std::string> both_on_line = {
      "Ignore QV003 on this line", "Ignore QV003 in this file", "Ignore QV002 on this line",
      "Ignore QV002 in this file"};
  struct ReachCase {
    json range;
    json diagnostics;
    std::vector<std::string> titles;
  };
  const std::vector<ReachCase> cases = {
      {range(3, 8, 8), json::array(), {"Ignore QV003 on this line", "Ignore QV003 in this file"}},
      {range(3, 30, 30), json::array(), {"Ignore QV003 on this line", "Ignore QV003 in this file"}},
      {{{"start", position(0, 0)}, {"end", position(4, 0)}}, json::array(), both_on_line},
      {range(0, 0, 0),
       json::array({sleep}),
       {"Ignore QV002 on this line", "Ignore QV002 in this file"}},
      {range(4, 0, 0),
       json::array({sleep}),
       {"Ignore QV002 on this line", "Ignore QV002 in this file"}},
      {range(1, 0, 0), json::array({other_tool, moved}), {}},
      {range(1, 0, 0), json::array(), {}},
  };
  int id = 2;
  for (const ReachCase& c : cases) {
    client.request(id, "textDocument/codeAction",
                   {{"textDocument", {{"uri", uri_of(file)}}},
                    {"range", c.range},
                    {"context", {{"diagnostics", c.diagnostics}}}});
    std::vector<std::string> titles;
    const json reply = client.receive_reply(id);
    for (const json& action : reply["result"]) titles.push_back(action["title"]);
    EXPECT_EQ(titles, c.titles) << reply.dump();
    ++id;
  }
}

TEST(ServerProtocol, QuickFixesAppliedByTheClientSilenceTheFinding) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  // The file on disk stays as written and each session opens the original text, so the second fix
  // is not tried on a text that the first has already silenced.
  for (const std::string title : {"Ignore QV002 on this line", "Ignore QV002 in this file"}) {
    Client client;
    client.initialize({{"rootUri", uri_of(tree.root())}});
    client.notify("textDocument/didOpen", open_params(file, kSleepTest));
    const json diagnostics =
        client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"];
    client.request(2, "textDocument/codeAction",
                   {{"textDocument", {{"uri", uri_of(file)}}},
                    {"range", range(3, 16, 16)},
                    {"context", {{"diagnostics", diagnostics}}}});
    const json actions = client.receive_reply(2)["result"];
    ASSERT_EQ(actions.size(), 2u) << actions.dump();
    const auto action = std::ranges::find_if(
        actions, [&](const json& candidate) { return candidate["title"] == title; });
    ASSERT_NE(action, actions.end()) << title;
    EXPECT_EQ((*action)["kind"], "quickfix");
    EXPECT_EQ((*action)["diagnostics"], diagnostics);
    const json edits = (*action)["edit"]["changes"][uri_of(file)];
    ASSERT_EQ(edits.size(), 1u);
    // The edit's range and text are sent back unchanged, as an editor applying it would do. A
    // range computed in the wrong encoding would put the comment in the wrong place on this line,
    // which holds characters beyond ASCII.
    client.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", uri_of(file)}, {"version", 2}}},
         {"contentChanges", {{{"range", edits[0]["range"]}, {"text", edits[0]["newText"]}}}}});
    const json published = client.receive_notification("textDocument/publishDiagnostics")["params"];
    EXPECT_EQ(published["version"], 2);
    // The list must be wholly empty: the added comment has to silence the finding without giving
    // rise to another one.
    EXPECT_EQ(published["diagnostics"], json::array()) << title;
  }
}

TEST(ServerProtocol, ConfigurationChangesRepublishAndAnErrorKeepsTheLastGoodOne) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  Client client;
  client.request(1, "initialize",
                 {{"rootUri", uri_of(tree.root())},
                  {"capabilities",
                   {{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}}}});
  client.receive_reply(1);
  client.notify("initialized");
  // Having announced dynamic registration, the client gets the request to watch files as the first
  // message after "initialized". Like other requests from the server, it is answered below.
  const json registration = client.receive();
  EXPECT_EQ(registration["method"], "client/registerCapability");
  EXPECT_EQ(registration["params"]["registrations"][0]["method"],
            "workspace/didChangeWatchedFiles");
  client.send({{"jsonrpc", "2.0"}, {"id", registration["id"]}, {"result", nullptr}});
  client.notify("textDocument/didOpen", open_params(file, kSleepTest));
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"]
                .size(),
            1u);

  const std::filesystem::path config =
      tree.write("quorvel.toml", "[rules.QV002]\nenabled = false\n");
  const json changed = {{"changes", {{{"uri", uri_of(config)}, {"type", 1}}}}};
  client.notify("workspace/didChangeWatchedFiles", changed);
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"],
            json::array());

  tree.write("quorvel.toml", "[rules.QV002\n");
  client.notify("workspace/didChangeWatchedFiles", changed);
  const json shown = client.receive();
  EXPECT_EQ(shown["method"], "window/showMessage");
  EXPECT_EQ(shown["params"]["type"], 1);
  // An empty list here tells the last good configuration, which switches QV002 off, from the
  // defaults, under which the sleep would be reported.
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"],
            json::array());
  // The same error is not shown again.
  client.notify("textDocument/didSave", {{"textDocument", {{"uri", uri_of(config)}}}});
  // Saving the configuration rereads it just as the watched-files notification does. Reading the
  // next message of whatever kind shows that no second window/showMessage came before the
  // diagnostics.
  EXPECT_EQ(client.receive()["method"], "textDocument/publishDiagnostics");

  tree.write("quorvel.toml", "[rules.QV001]\nenabled = false\n");
  client.notify("textDocument/didSave", {{"textDocument", {{"uri", uri_of(config)}}}});
  // The new file no longer mentions QV002, so the rule is back at its default and the finding
  // returns. Settings of the earlier configuration are not carried over into one that loads.
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"]
                .size(),
            1u);
}

// The codes and ranges of the diagnostics of the next publication.
std::vector<std::pair<std::string, json>> published_codes(Client& client) {
  // Keeps the order of the publication, so comparing with a list checks order as well as content.
  // It takes the next publication whatever its version, which means that callers have to read one
  // for each change they send.
  std::vector<std::pair<std::string, json>> codes;
  const json published = client.receive_notification("textDocument/publishDiagnostics");
  for (const json& diagnostic : published["params"]["diagnostics"]) {
    codes.emplace_back(diagnostic["code"], diagnostic["range"]);
  }
  return codes;
}

// While a test does not parse, as while a call is typed in it, it keeps the diagnostics it had
// when it last did, moved with its text; the other tests are linted as usual.
TEST(ServerProtocol, ATestBeingTypedKeepsItsLastDiagnostics) {
  testing::TempTree tree;
  const std::string text =
      "import time\n\n\ndef test_b():\n    compute()\n\n\n"
      "def test_a():\n    time.sleep(1)\n    assert compute()\n";
  const std::filesystem::path file = tree.write("tests/test_a.py", text);
  Client client(0ms);
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, text));
  using Codes = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(published_codes(client),
            (Codes{{"QV003", range(3, 0, 10)}, {"QV002", range(8, 4, 17)}}));
  // Each call is followed by reading its publication. With the debounce at 0 the test can count on
  // one for each change; two changes sent together might be answered by a single one.
  const auto change = [&](int version, json changed, std::string typed) {
    client.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", uri_of(file)}, {"version", version}}},
         {"contentChanges", {{{"range", std::move(changed)}, {"text", std::move(typed)}}}}});
  };
  // An unclosed call above the sleep, which leaves test_a without the assertion the parser no
  // longer finds: no finding of test_a changes, and the sleep's moves down with its line.
  change(2, range(8, 0, 0), "    wait_for(\n");
  EXPECT_EQ(published_codes(client),
            (Codes{{"QV003", range(3, 0, 10)}, {"QV002", range(9, 4, 17)}}));
  // The test before it is linted as usual meanwhile.
  change(3, range(4, 4, 13), "assert compute()");
  EXPECT_EQ(published_codes(client), (Codes{{"QV002", range(9, 4, 17)}}));
  // Once the call is closed, test_a is linted again.
  change(4, range(8, 13, 13), "ready)");
  EXPECT_EQ(published_codes(client), (Codes{{"QV002", range(9, 4, 17)}}));
  change(5, {{"start", position(9, 0)}, {"end", position(10, 0)}}, "");
  EXPECT_EQ(published_codes(client), Codes{});
}

// A call left open can make the parser end a class early and move the methods after it, the
// whole test class here, into the class before, where they are no tests: they keep their
// diagnostics all the same, which no edit of theirs changed.
TEST(ServerProtocol, TestsThatAnOpenCallMovesKeepTheirDiagnostics) {
  testing::TempTree tree;
  const std::string text = testing::kTestClassAnOpenCallMoves;
  const std::filesystem::path file = tree.write("tests/test_a.py", text);
  Client client(0ms);
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, text));
  using Codes = std::vector<std::pair<std::string, json>>;
  const Codes opened = published_codes(client);
  ASSERT_EQ(opened.size(), 2u);
  const auto change = [&](int version, json changed, std::string typed) {
    client.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", uri_of(file)}, {"version", version}}},
         {"contentChanges", {{{"range", std::move(changed)}, {"text", std::move(typed)}}}}});
  };
  change(2, range(2, 0, 0), "        wait_for(\n");
  // The expectation is derived from the first publication: a whole line was inserted above both
  // findings, so their lines grow by one and their columns stay.
  Codes moved = opened;
  for (auto& [code, at] : moved) {
    at["start"]["line"] = at["start"]["line"].get<int>() + 1;
    at["end"]["line"] = at["end"]["line"].get<int>() + 1;
  }
  EXPECT_EQ(published_codes(client), moved);
  // Closes the call at the end of its line, 8 spaces and the 9 characters of "wait_for(". The
  // tests are where they were in the tree again, and linting them gives what was kept meanwhile.
  change(3, range(2, 17, 17), "x)");
  EXPECT_EQ(published_codes(client), moved);
}

TEST(ServerProtocol, ATestThatNeverParsedShowsNothing) {
  testing::TempTree tree;
  const std::string text =
      "import time\n\n\ndef test_a():\n    time.sleep(\n\n\ndef test_b():\n    compute()\n";
  const std::filesystem::path file = tree.write("tests/test_a.py", text);
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, text));
  using Codes = std::vector<std::pair<std::string, json>>;
  // There is no earlier lint of test_a to keep findings from, so it shows none, while test_b after
  // it is linted although the call above it is open.
  EXPECT_EQ(published_codes(client), (Codes{{"QV003", range(7, 0, 10)}}));
  // Typed to the end, the test is linted.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri_of(file)}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(4, 15, 15)}, {"text", "1)"}}}}});
  EXPECT_EQ(
      published_codes(client),
      (Codes{{"QV003", range(3, 0, 10)}, {"QV002", range(4, 4, 17)}, {"QV003", range(7, 0, 10)}}));
}

// A lone carriage return is a line break to Python, to the protocol and so to the server.
TEST(ServerProtocol, LoneCarriageReturnsBreakLines) {
  testing::TempTree tree;
  const std::string text = "def test_a():\r    assert 1\r\rdef test_b():\r    pass\r";
  const std::filesystem::path file = tree.write("tests/test_a.py", text);
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, text));
  const json diagnostics =
      client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 2u) << diagnostics.dump();
  for (const json& diagnostic : diagnostics) {
    EXPECT_EQ(diagnostic["range"]["start"], position(3, 0)) << diagnostic.dump();
  }
  // A line feed right after the first carriage return joins it into one line break: the
  // lines stay, as Python reads them.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri_of(file)}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(1, 0, 0)}, {"text", "\n"}}}}});
  const json changed = client.receive_notification("textDocument/publishDiagnostics")["params"];
  ASSERT_EQ(changed["diagnostics"].size(), 2u) << changed.dump();
  EXPECT_EQ(changed["diagnostics"][0]["range"]["start"], position(3, 0));
}

TEST(ServerProtocol, TheConfiguredBaselineAbsorbsKnownFindings) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  const std::vector<Finding> known =
      lint_source(file, kSleepTest, default_config(), rule_registry());
  ASSERT_EQ(known.size(), 1u);
  tree.write("known.json", format_baseline(build_baseline(known, tree.root())));
  tree.write("quorvel.toml", "baseline = \"known.json\"\n");
  const std::string grown = std::string(kSleepTest) + "    time.sleep(2)\r\n";
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, grown));
  const json diagnostics =
      client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
  EXPECT_EQ(diagnostics[0]["range"]["start"]["line"], 5);
}

// A rule that is off by default reports in the editor once the configuration switches its
// family on, as `check` does, and not before.
TEST(ServerProtocol, ARuleOffByDefaultReportsOnceItsFamilyIsSwitchedOn) {
  testing::TempTree tree;
  const std::string discarded = "def test_a():\n    total = compute()\n    total == 3\n";
  const std::filesystem::path file = tree.write("tests/test_a.py", discarded);
  // Starts a new session on each call, so the configuration is read afresh and the second result
  // does not depend on the server noticing the file.
  const auto codes = [&] {
    Client client;
    client.initialize({{"rootUri", uri_of(tree.root())}});
    client.notify("textDocument/didOpen", open_params(file, discarded));
    const json published = client.receive_notification("textDocument/publishDiagnostics");
    std::vector<std::string> found;
    for (const json& diagnostic : published["params"]["diagnostics"]) {
      found.push_back(diagnostic["code"]);
    }
    return found;
  };
  EXPECT_EQ(codes(), std::vector<std::string>{"QV003"});
  tree.write("quorvel.toml", "extend_rules = [\"false-green\"]\n");
  // `extend_rules` adds to the rules that are on by default: the finding for the missing assertion
  // stays, and the one for the comparison whose result is dropped joins it.
  EXPECT_EQ(codes(), (std::vector<std::string>{"QV003", "QV102"}));
}

// Opens `file`, holding kSleepTest, waits for its diagnostics, and adds a line at its top:
// with a long debounce, the lint of that change is still to come when the next message is
// read.
void open_with_a_change_pending(Client& client, const testing::TempTree& tree,
                                const std::filesystem::path& file) {
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, kSleepTest));
  client.receive_notification("textDocument/publishDiagnostics");
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri_of(file)}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(0, 0, 0)}, {"text", "\n"}}}}});
}

TEST(ServerProtocol, ARequestWaitingForDiagnosticsCanBeCancelled) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  // Long enough that the cancellation is read while the hover still waits.
  Client client(2000ms);
  open_with_a_change_pending(client, tree, file);
  const json hover = {{"textDocument", {{"uri", uri_of(file)}}}, {"position", position(4, 20)}};
  client.request(2, "textDocument/hover", hover);
  client.request(3, "textDocument/hover", hover);
  client.notify("$/cancelRequest", {{"id", 2}});
  const json cancelled = client.receive();
  EXPECT_EQ(cancelled["id"], 2);
  EXPECT_EQ(cancelled["error"]["code"], -32800);
  EXPECT_EQ(client.receive()["method"], "textDocument/publishDiagnostics");
  const json answered = client.receive();
  EXPECT_EQ(answered["id"], 3);
  EXPECT_EQ(answered["result"]["range"], range(4, 15, 28));
}

// A code action over the whole of a long file gives up once the client cancels it. The
// request and its cancellation come while the session is still busy opening the file, so
// that the cancellation is read before the request is handled.
TEST(ServerProtocol, ALongCodeActionStopsWhenCancelled) {
  testing::TempTree tree;
  std::string text = "import time\n";
  for (int i = 0; i < 2000; ++i) {
    text += "\n\ndef test_" + std::to_string(i) + "():\n    time.sleep(1)\n    assert f()\n";
  }
  const std::filesystem::path file = tree.write("tests/test_a.py", text);
  Client client(0ms);
  client.initialize({{"rootUri", uri_of(tree.root())}});
  const json whole = {{"textDocument", {{"uri", uri_of(file)}}},
                      {"range", {{"start", position(0, 0)}, {"end", position(10002, 0)}}}};
  const json request = {
      {"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/codeAction"}, {"params", whole}};
  const json cancel = {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 2}}}};
  // The three frames go out in one send, so nothing the test thread does between them can delay
  // the cancellation until the action has been worked out.
  client.send_raw(frame(json{{"jsonrpc", "2.0"},
                             {"method", "textDocument/didOpen"},
                             {"params", open_params(file, text)}}
                            .dump()) +
                  frame(request.dump()) + frame(cancel.dump()));
  EXPECT_EQ(client.receive_reply(2)["error"]["code"], -32800);
  client.request(3, "textDocument/codeAction", whole);
  // The same request, left alone, gives one fix per finding for its line, 2000 of them, and a
  // single fix for the whole file, since that one would be the same for each finding of the rule.
  EXPECT_EQ(client.receive_reply(3)["result"].size(), 2001u);
}

// Each request is sent with its document's lint pending (it waits for the lint, and is
// answered after it) and with none: either way it is answered, once, with -32602, and the
// session goes on.
TEST(ServerProtocol, MalformedRequestsGetInvalidParamsWhetherOrNotTheyWait) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  const json document = {{"uri", uri_of(file)}};
  // Takes JSON values instead of integers, unlike position(), so that the cases can put in
  // strings, fractions of the wrong size and numbers beyond the integer range.
  const auto at = [](json line, json character) {
    return json{{"line", std::move(line)}, {"character", std::move(character)}};
  };
  const std::vector<std::pair<std::string, json>> cases = {
      {"textDocument/hover", {{"textDocument", document}}},
      {"textDocument/hover", {{"textDocument", document}, {"position", {{"line", 1}}}}},
      {"textDocument/hover", {{"textDocument", document}, {"position", at(1e300, 0)}}},
      {"textDocument/hover", {{"textDocument", document}, {"position", at(-1, 0)}}},
      {"textDocument/hover",
       {{"textDocument", document}, {"position", at(0, 18446744073709551615ULL)}}},
      {"textDocument/hover", {{"textDocument", document}, {"position", at("1", 0)}}},
      {"textDocument/codeAction", {{"textDocument", document}}},
      {"textDocument/codeAction",
       {{"textDocument", document},
        {"range", {{"start", position(0, 0)}, {"end", {{"line", 0}}}}}}},
      {"textDocument/codeAction",
       {{"textDocument", document}, {"range", range(0, 0, 1)}, {"context", 5}}},
  };
  for (const bool pending : {false, true}) {
    // The debounce keeps the lint of a change pending while the request is read.
    Client client(pending ? 300ms : 50ms);
    client.initialize({{"rootUri", uri_of(tree.root())}});
    client.notify("textDocument/didOpen", open_params(file, kSleepTest));
    client.receive_notification("textDocument/publishDiagnostics");
    // Serves both as request id and as document version. Starting at 10 keeps it clear of the id
    // used to initialize, and makes the versions rise from the 1 that the document was opened
    // with.
    int id = 10;
    for (const auto& [method, params] : cases) {
      if (pending) {
        // An empty text put in an empty range leaves the document as it was but makes a lint
        // pending, which is what the request has to wait for.
        client.notify("textDocument/didChange",
                      {{"textDocument", {{"uri", uri_of(file)}, {"version", id}}},
                       {"contentChanges", {{{"range", range(1, 0, 0)}, {"text", ""}}}}});
      }
      client.request(id, method, params);
      const json reply = client.receive_reply(id);
      EXPECT_EQ(reply["error"]["code"], -32602) << pending << " " << params.dump();
      ++id;
    }
    // A valid hover at the old place shows that the refused requests left the session and the
    // document intact.
    client.request(99, "textDocument/hover",
                   {{"textDocument", document}, {"position", position(3, 20)}});
    EXPECT_EQ(client.receive_reply(99)["result"]["range"], range(3, 15, 28));
    client.request(100, "shutdown");
    EXPECT_EQ(client.receive_reply(100)["result"], nullptr);
    client.notify("exit");
    EXPECT_EQ(client.finish(), 0);
  }
}

TEST(ServerProtocol, ShutdownAnswersTheRequestsStillWaiting) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  // The lint of the change is far off when the shutdown comes.
  Client client(60s);
  open_with_a_change_pending(client, tree, file);
  client.request(2, "textDocument/hover",
                 {{"textDocument", {{"uri", uri_of(file)}}}, {"position", position(4, 20)}});
  client.request(3, "shutdown");
  std::vector<json> replies;
  for (json message = client.receive(); !message.is_null(); message = client.receive()) {
    if (message.contains("id")) replies.push_back(message);
    // Notifications have no id and count as 0, so the loop ends at the reply to the shutdown, or
    // at the null after a failure.
    if (message.value("id", 0) == 3) break;
  }
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["id"], 2);
  EXPECT_EQ(replies[0]["result"]["range"], range(4, 15, 28));
  EXPECT_EQ(replies[1]["result"], nullptr);
  client.notify("exit");
  EXPECT_EQ(client.finish(), 0);
}

TEST(ServerProtocol, VersionsOutsideTheIntegerRangeAreRefused) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  json opened = open_params(file, kSleepTest);
  opened["textDocument"]["version"] = 1e300;
  client.notify("textDocument/didOpen", opened);
  // The document was not opened: nothing is published, and a hover finds no document.
  client.request(2, "textDocument/hover",
                 {{"textDocument", {{"uri", uri_of(file)}}}, {"position", position(3, 20)}});
  // Read as the next message whatever it is: a publication for the refused document would show up
  // here. A hover on a document that is not open gives null, not an error.
  const json reply = client.receive();
  EXPECT_EQ(reply["id"], 2);
  EXPECT_EQ(reply["result"], nullptr);

  client.notify("textDocument/didOpen", open_params(file, kSleepTest));
  client.receive_notification("textDocument/publishDiagnostics");
  // This change, which would remove the sleep, is refused whole for its version.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri_of(file)}, {"version", 18446744073709551615ULL}}},
                 {"contentChanges", {{{"range", range(3, 15, 25)}, {"text", "print"}}}}});
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri_of(file)}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(0, 0, 0)}, {"text", "\n"}}}}});
  const json published = client.receive_notification("textDocument/publishDiagnostics")["params"];
  EXPECT_EQ(published["version"], 2);
  ASSERT_EQ(published["diagnostics"].size(), 1u);
  // The finding moved down by the line that version 2 added and kept its columns, so the edit
  // refused before it left no trace in the text.
  EXPECT_EQ(published["diagnostics"][0]["range"], range(4, 15, 28));
}

TEST(ServerProtocol, AFailedInitializeLeavesTheServerUninitialized) {
  Client client;
  // The folder without a uri makes the parameters invalid, though the offered encoding is fine.
  // The final check, which offers none and gets UTF-16, shows that UTF-8 was not kept from this
  // failed attempt.
  client.request(1, "initialize",
                 {{"workspaceFolders", {{{"name", "no uri"}}}},
                  {"capabilities", {{"general", {{"positionEncodings", {"utf-8"}}}}}}});
  EXPECT_EQ(client.receive_reply(1)["error"]["code"], -32602);
  client.request(2, "textDocument/hover");
  EXPECT_EQ(client.receive_reply(2)["error"]["code"], -32002);
  client.request(3, "initialize", {{"capabilities", json::object()}});
  EXPECT_EQ(client.receive_reply(3)["result"]["capabilities"]["positionEncoding"], "utf-16");
}

TEST(ServerProtocol, AConfigurationChangedOnDiskIsSeenWithoutANotification) {
  testing::TempTree tree;
  const std::filesystem::path file = tree.write("tests/test_a.py", kSleepTest);
  // The second argument makes the server look at the configuration files every 100 ms, where the
  // default of an hour would outlast the wait in receive().
  Client client(50ms, 100ms);
  client.initialize({{"rootUri", uri_of(tree.root())}});
  client.notify("textDocument/didOpen", open_params(file, kSleepTest));
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"]
                .size(),
            1u);
  tree.write("quorvel.toml", "[rules.QV002]\nenabled = false\n");
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"],
            json::array());
  // A document opened after the change gets the new settings as well, so they were not applied
  // just to the one open at the time.
  const std::filesystem::path later = tree.write("tests/test_b.py", kSleepTest);
  client.notify("textDocument/didOpen", open_params(later, kSleepTest));
  EXPECT_EQ(client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"],
            json::array());
}

// The messages up to and including the `count`th publishDiagnostics.
std::vector<json> messages_through_publishes(Client& client, int count) {
  std::vector<json> messages;
  for (json message = client.receive(); !message.is_null(); message = client.receive()) {
    messages.push_back(message);
    // The count goes down for publications alone, because the right side of the && is not
    // evaluated for other messages. After a timeout the messages gathered so far are returned.
    if (message.value("method", "") == "textDocument/publishDiagnostics" && --count == 0) break;
  }
  return messages;
}

std::vector<json> shown_messages(const std::vector<json>& messages) {
  std::vector<json> shown;
  for (const json& message : messages) {
    if (message.value("method", "") == "window/showMessage") shown.push_back(message["params"]);
  }
  return shown;
}

TEST(ServerProtocol, ABrokenConfigurationIsToldOnceAndItsFoldersKeepTheLastGoodOne) {
  testing::TempTree tree;
  tree.write("quorvel.toml", "[rules.QV001]\nenabled = false\n");
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  for (const char* relative : {"a/test_a.py", "b/test_b.py"}) {
    client.notify("textDocument/didOpen",
                  open_params(tree.write(relative, kSleepTest), kSleepTest));
    EXPECT_EQ(
        client.receive_notification("textDocument/publishDiagnostics")["params"]["diagnostics"]
            .size(),
        1u);
  }
  const std::filesystem::path config = tree.write("quorvel.toml", "[rules.QV002\n");
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", {{{"uri", uri_of(config)}, {"type", 2}}}}});
  // Two documents are open, so two publications follow the change. The single message between them
  // shows that an error is told once per configuration file and not once per folder using it.
  std::vector<json> messages = messages_through_publishes(client, 2);
  std::vector<json> shown = shown_messages(messages);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["type"], 1);
  EXPECT_NE(shown[0]["message"].get<std::string>().find(config.string()), std::string::npos);
  // A folder first seen now lints with the configuration's last good settings, in silence.
  client.notify("textDocument/didOpen",
                open_params(tree.write("c/test_c.py", kSleepTest), kSleepTest));
  messages = messages_through_publishes(client, 1);
  EXPECT_EQ(shown_messages(messages).size(), 0u);
  // One finding means that the folder is linted with QV002 on, as in the last version that loaded.
  // A folder without usable settings would get an empty list, as the next test shows.
  EXPECT_EQ(messages.back()["params"]["diagnostics"].size(), 1u);
  // A nearer configuration that never loaded leaves its folder with the one it had.
  const std::filesystem::path nearer = tree.write("c/quorvel.toml", "include = 5\n");
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", {{{"uri", uri_of(nearer)}, {"type", 1}}}}});
  // Three documents are open by now. The error told this time names the nearer file, and the loop
  // below checks that the finding of each document survives, including the one beneath that file.
  messages = messages_through_publishes(client, 3);
  shown = shown_messages(messages);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0]["message"].get<std::string>().find(nearer.string()), std::string::npos);
  for (const json& message : messages) {
    if (message.contains("params") && message["params"].contains("diagnostics")) {
      EXPECT_EQ(message["params"]["diagnostics"].size(), 1u) << message.dump();
    }
  }
}

TEST(ServerProtocol, AFolderWhoseConfigurationNeverLoadedIsToldSo) {
  testing::TempTree tree;
  tree.write("quorvel.toml", "[rules.QV002\n");
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  std::vector<std::string> told;
  for (const char* relative : {"a/test_a.py", "a/test_b.py", "b/test_c.py"}) {
    client.notify("textDocument/didOpen",
                  open_params(tree.write(relative, kSleepTest), kSleepTest));
    const std::vector<json> messages = messages_through_publishes(client, 1);
    EXPECT_EQ(messages.back()["params"]["diagnostics"], json::array());
    for (const json& shown : shown_messages(messages)) {
      EXPECT_EQ(shown["type"], 1);
      told.push_back(shown["message"]);
    }
  }
  // Three files in two folders give two messages. The first folder gets the error itself, its
  // second file adds nothing, and the next folder is told that its files are not linted.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[0].starts_with("quorvel: loading configuration: ")) << told[0];
  // The second message repeats the reason from the first without the leading "quorvel: ", so the
  // prefix appears once in it.
  EXPECT_EQ(told[1], "quorvel: not linting the files of " + tree.path("b").string() + ": " +
                         told[0].substr(std::string_view("quorvel: ").size()));
}

TEST(ServerProtocol, ConfigurationWarningsAreShownOncePerContent) {
  testing::TempTree tree;
  tree.write("quorvel.toml", "exlude = [\"x\"]\n");
  Client client;
  client.initialize({{"rootUri", uri_of(tree.root())}});
  std::vector<json> shown;
  for (const char* relative : {"a/test_a.py", "b/test_b.py"}) {
    client.notify("textDocument/didOpen",
                  open_params(tree.write(relative, kSleepTest), kSleepTest));
    const std::vector<json> messages = shown_messages(messages_through_publishes(client, 1));
    shown.insert(shown.end(), messages.begin(), messages.end());
  }
  // Both folders use the same file with the same content, so the warning comes with the first and
  // not again with the second. Its type 2 is the protocol's number for a warning, where errors
  // have 1.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["type"], 2);
  const std::string message = shown[0]["message"];
  EXPECT_TRUE(message.starts_with("quorvel: warning: " + tree.path("quorvel.toml").string() +
                                  ": unknown key `exlude`"))
      << message;
}

// Frames the server refuses for their size, run under an address-space limit far below the
// size they announce: a body over the limit is skipped and the session goes on, and a body
// announced larger than what comes ends the input, cleanly.
TEST(ServerProtocol, AnOversizedFrameIsSkippedWithoutTheMemoryItAnnounces) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizers cannot run under this address-space limit";
  const std::string initialize =
      frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  // 67108865 is the limit of 64 MiB plus one byte. The body is really sent, so skipping it must
  // consume exactly that many bytes for the shutdown after it to be read.
  const std::string oversized = "Content-Length: 67108865\r\n\r\n" + std::string(67108865, ' ');
  // 600 << 20 is 629145600 bytes of address space, less than the 1073741824 that the second run
  // announces, so reserving a buffer of the announced size would fail there.
  testing::RunOptions options{.limits = {{RLIMIT_AS, rlim_t{600} << 20}}};
  options.input = initialize + oversized +
                  frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
                  frame(R"({"jsonrpc":"2.0","method":"exit"})");
  testing::Run run = testing::run_quorvel({"server"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"("code":-32700,"message":"Parse error: Content-Length 67108865 is )"
                         R"(larger than the limit of 67108864 bytes; the body was skipped")"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(frame(R"({"id":2,"jsonrpc":"2.0","result":null})"))) << run.out;

  options.input = initialize + "Content-Length: 1073741824\r\n\r\n{}";
  run = testing::run_quorvel({"server"}, options);
  // The input ends without a shutdown request, hence 1 and not 0. The empty error output shows an
  // orderly end instead of a failed allocation.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "") << run.err;
}

TEST(ServerProtocol, TheCommandServesOnStandardInputAndOutput) {
  const std::string input = frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                            frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
                            frame(R"({"jsonrpc":"2.0","method":"exit"})");
  const testing::Run run = testing::run_quorvel({"server"}, {.input = input});
  EXPECT_EQ(run.status, 0) << run.err;
  // The command reports the version it was built with, which Client replaces by a fixed one.
  // Adjacent literals are joined here: a raw one, the macro's and the closing quote and brace.
  EXPECT_NE(run.out.find(R"("serverInfo":{"name":"quorvel","version":")" QUORVEL_VERSION "\"}"),
            std::string::npos)
      << run.out;
  // The output ends with the reply to the shutdown, so "exit" is answered by nothing.
  EXPECT_TRUE(run.out.ends_with(frame(R"({"id":2,"jsonrpc":"2.0","result":null})"))) << run.out;
}

}  // namespace
}  // namespace quorvel::server
