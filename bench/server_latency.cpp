// Latency from a one-character didChange to its publishDiagnostics, through a whole server
// session over pipes, with the edit sent as a range (incremental re-parse) or as the whole
// text (full re-parse), and the memory an open document holds. Prints the median and the 99th
// percentile of each, for each file named on the command line, or for a generated test file
// of 20,000 lines when none is; then the time code actions and hovers take on it.
//
//   quorvel_server_latency [FILE...]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/session.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kEdits = 1000;
constexpr int kGeneratedLines = 20000;
// Documents opened at once to measure the memory of one.
constexpr int kMemoryDocuments = 10;

// A test file of at least `lines` lines, of tests of which a tenth sleep.
std::string test_file(int lines) {
  std::string text = "import time\nfrom unittest.mock import patch\n\n\n";
  for (int i = 0, written = 4; written < lines; ++i) {
    const std::string n = std::to_string(i);
    text.append("def test_case_").append(n).append("(value):\n");
    text.append("    result = compute(value, ").append(n).append(")\n");
    if (i % 10 == 0) text += "    time.sleep(0.1)\n";
    text.append("    assert result == expected(").append(n).append(")\n\n\n");
    written += i % 10 == 0 ? 6 : 5;
  }
  return text;
}

void write_message(int fd, const json& message) {
  const std::string body = message.dump();
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t done = 0; done < frame.size();) {
    const ssize_t wrote = ::write(fd, frame.data() + done, frame.size() - done);
    if (wrote <= 0) std::exit(1);
    done += static_cast<std::size_t>(wrote);
  }
}

// The next message from `fd`, read through `buffer`.
json read_message(int fd, std::string& buffer) {
  char chunk[65536];
  for (;;) {
    const std::size_t header_end = buffer.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const std::size_t length = std::stoul(buffer.substr(16, header_end - 16));
      if (buffer.size() >= header_end + 4 + length) {
        json message = json::parse(buffer.substr(header_end + 4, length));
        buffer.erase(0, header_end + 4 + length);
        return message;
      }
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) std::exit(1);
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

// Reads messages until a publishDiagnostics for `version` arrives, and returns its diagnostics.
json read_until_publish(int fd, std::string& buffer, int version) {
  for (;;) {
    json message = read_message(fd, buffer);
    if (message.value("method", "") == "textDocument/publishDiagnostics" &&
        message["params"].value("version", -1) == version) {
      return std::move(message["params"]["diagnostics"]);
    }
  }
}

// Reads messages until the answer to request `id` arrives, and returns it.
json read_until_reply(int fd, std::string& buffer, int id) {
  for (;;) {
    json message = read_message(fd, buffer);
    if (!message.contains("method") && message.value("id", -1) == id) return message;
  }
}

// The resident memory of this process, in bytes.
long resident_bytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

json did_open(const std::string& uri, const std::string& text) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}};
}

// A server session on a thread of its own, with a debounce of zero, talked to over pipes,
// initialized in a workspace of its own (an empty temporary folder) with byte columns, so that
// an edit's position is its offset; told to exit when it goes.
class BenchServer {
 public:
  BenchServer() {
    int to_server[2];
    int from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) std::exit(1);
    input_ = to_server[1];
    output_ = from_server[0];
    thread_ = std::thread([in_fd = to_server[0], out_fd = from_server[1]] {
      __gnu_cxx::stdio_filebuf<char> in_buffer(in_fd, std::ios::in);
      __gnu_cxx::stdio_filebuf<char> out_buffer(out_fd, std::ios::out);
      std::istream in(&in_buffer);
      std::ostream out(&out_buffer);
      quorvel::server::run_server(in, out, {.version = "bench", .debounce = {}});
    });
    char root_template[] = "/tmp/quorvel-bench-XXXXXX";
    if (!::mkdtemp(root_template)) std::exit(1);
    root_ = root_template;
    send({{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params",
           {{"rootUri", "file://" + root_},
            {"capabilities", {{"general", {{"positionEncodings", {"utf-8"}}}}}}}}});
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;
  ~BenchServer() {
    send({{"jsonrpc", "2.0"}, {"method", "exit"}});
    ::close(input_);
    thread_.join();
    ::close(output_);
    ::rmdir(root_.c_str());
  }

  // The URI of the test file `name` of the workspace.
  std::string uri(const std::string& name) const { return "file://" + root_ + "/tests/" + name; }

  void send(const json& message) { write_message(input_, message); }
  json await_publish(int version) { return read_until_publish(output_, buffer_, version); }
  json await_reply(int id) { return read_until_reply(output_, buffer_, id); }

 private:
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::thread thread_;
  std::string root_;
};

void measure(const std::string& name, std::string text, bool incremental) {
  BenchServer server;
  const std::string uri = server.uri("test_bench.py");
  // The memory of a document: its text, its tree and its diagnostics, as the session keeps
  // them between edits, averaged over several copies.
  long opened_bytes = 0;
  if (incremental) {
    const long before = resident_bytes();
    for (int copy = 0; copy < kMemoryDocuments; ++copy) {
      const std::string copy_uri = uri + "." + std::to_string(copy) + ".py";
      server.send(did_open(copy_uri, text));
      server.await_publish(1);
    }
    opened_bytes = (resident_bytes() - before) / kMemoryDocuments;
  }
  server.send(did_open(uri, text));
  server.await_publish(1);
  std::vector<double> latencies;
  // Each edit types or deletes one character in the name of a call in the middle of the file.
  const std::size_t at = text.find('(', text.size() / 2);
  if (at == std::string::npos) {
    std::fprintf(stderr, "%s: no call in the second half to edit\n", name.c_str());
    std::exit(2);
  }
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  const std::size_t character = at - text.rfind('\n', at) - 1;
  for (int edit = 0; edit < kEdits; ++edit) {
    const bool insert = edit % 2 == 0;
    const json range = {{"start", {{"line", line}, {"character", character}}},
                        {"end", {{"line", line}, {"character", character + (insert ? 0 : 1)}}}};
    if (insert) {
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), 'x');
    } else {
      text.erase(at, 1);
    }
    const json change =
        incremental ? json{{"range", range}, {"text", insert ? "x" : ""}} : json{{"text", text}};
    const Clock::time_point start = Clock::now();
    server.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", uri}, {"version", edit + 2}}},
                   {"contentChanges", {change}}}}});
    server.await_publish(edit + 2);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::ranges::sort(latencies);
  std::printf("%s (%zu bytes, %td lines): %-11s median %8.1f us  p99 %8.1f us", name.c_str(),
              text.size(), std::ranges::count(text, '\n'), incremental ? "incremental" : "full",
              latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]);
  if (incremental) std::printf("  %.1f MB per open document", opened_bytes / 1e6);
  std::printf("\n");
}

// The median and the 99th percentile of `samples`, which it sorts.
std::pair<double, double> median_and_p99(std::vector<double>& samples) {
  std::ranges::sort(samples);
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// The time from the write of each of `repetitions` requests made by `params_of` to the read of
// its answer, in microseconds.
std::vector<double> time_requests(BenchServer& server, int& id, const std::string& method,
                                  const json& params, int repetitions) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const Clock::time_point start = Clock::now();
    server.send({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", params}});
    const json reply = server.await_reply(id);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!reply.contains("result")) {
      std::fprintf(stderr, "%s failed: %s\n", method.c_str(), reply.dump().c_str());
      std::exit(1);
    }
  }
  return times;
}

// Code actions and hovers on the opened file: over the whole file, at a cursor on a line with
// a finding and on one without, and a hover at the finding; each against the time of a full
// lint, the publish after a change that sends the whole text.
void measure_requests(const std::string& name, const std::string& text) {
  BenchServer server;
  const std::string uri = server.uri("test_requests.py");
  server.send(did_open(uri, text));
  const json diagnostics = server.await_publish(1);
  const auto lines = std::ranges::count(text, '\n');
  const json document = {{"uri", uri}};
  const auto at = [](json line, json character) {
    return json{{"line", std::move(line)}, {"character", std::move(character)}};
  };
  // A cursor on the line of the middle finding, and on the first line with none.
  const json finding_at = diagnostics.empty()
                              ? at(lines / 2, 0)
                              : diagnostics[diagnostics.size() / 2]["range"]["start"];
  std::int64_t empty_line = 0;
  for (const json& diagnostic : diagnostics) {
    if (diagnostic["range"]["start"]["line"].get<std::int64_t>() != empty_line) break;
    ++empty_line;
  }
  int id = 1;
  std::vector<double> full;
  for (int version = 2; version < 2 + 20; ++version) {
    const Clock::time_point start = Clock::now();
    server.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", uri}, {"version", version}}},
                   {"contentChanges", {{{"text", text}}}}}}});
    server.await_publish(version);
    full.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const auto [full_median, full_p99] = median_and_p99(full);
  std::printf(
      "%s (%td lines, %zu findings): full lint (publish after a whole-text change) median %.1f us  "
      "p99 %.1f us\n",
      name.c_str(), lines, diagnostics.size(), full_median, full_p99);
  struct Request {
    std::string what;
    std::string method;
    json params;
    int repetitions;
  };
  const std::vector<Request> requests = {
      {"code action, whole file",
       "textDocument/codeAction",
       {{"textDocument", document}, {"range", {{"start", at(0, 0)}, {"end", at(lines, 0)}}}},
       20},
      {"code action, cursor on a finding",
       "textDocument/codeAction",
       {{"textDocument", document}, {"range", {{"start", finding_at}, {"end", finding_at}}}},
       500},
      {"code action, cursor on no finding",
       "textDocument/codeAction",
       {{"textDocument", document},
        {"range", {{"start", at(empty_line, 0)}, {"end", at(empty_line, 0)}}}},
       500},
      {"hover on a finding",
       "textDocument/hover",
       {{"textDocument", document}, {"position", finding_at}},
       500},
  };
  for (const Request& request : requests) {
    std::vector<double> times =
        time_requests(server, id, request.method, request.params, request.repetitions);
    const auto [median, p99] = median_and_p99(times);
    std::printf("  %-34s median %8.1f us  p99 %8.1f us  (%.3f of a full lint)\n",
                request.what.c_str(), median, p99, median / full_median);
  }
}

// One didChange holding 1000 one-character range changes, each typing a character before
// the parenthesis of a call, spread over the file from its end to its start as a replace-all
// sends them; against one didChange holding the same final text whole. Each is timed from
// the write of the change to the read of the `publishDiagnostics` of its version, for five
// rounds that alternately type and delete the characters.
void measure_batch(const std::string& name, std::string text) {
  BenchServer server;
  const std::string uri = server.uri("test_batch.py");
  server.send(did_open(uri, text));
  server.await_publish(1);
  std::vector<std::size_t> calls;
  for (std::size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
    calls.push_back(at);
  }
  if (calls.size() < kEdits) {
    std::printf("%s: fewer than %d calls to edit at once\n", name.c_str(), kEdits);
    return;
  }
  std::vector<std::size_t> chosen;
  for (int i = kEdits - 1; i >= 0; --i) chosen.push_back(calls[calls.size() * i / kEdits]);
  constexpr int kRounds = 5;
  std::vector<double> batched;
  std::vector<double> whole;
  int version = 1;
  for (int round = 0; round < 2 * kRounds; ++round) {
    const bool insert = round % 2 == 0;
    json changes = json::array();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      // Positions before the parenthesis; typed characters shift those after them, and the
      // changes run from the end, so each is placed in the text the earlier ones left.
      const std::size_t at = chosen[k] + (insert ? 0 : chosen.size() - 1 - k);
      const auto line =
          std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
      const std::size_t character = at - (at == 0 ? 0 : text.rfind('\n', at - 1) + 1);
      changes.push_back({{"range",
                          {{"start", {{"line", line}, {"character", character}}},
                           {"end", {{"line", line}, {"character", character + (insert ? 0 : 1)}}}}},
                         {"text", insert ? "x" : ""}});
      if (insert) {
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), 'x');
      } else {
        text.erase(at, 1);
      }
    }
    // Even rounds send the changes; odd rounds send the whole text they leave, so that the
    // two kinds of message reach the same texts.
    for (const bool whole_text : {false, true}) {
      const json sent = whole_text ? json::array({{{"text", text}}}) : changes;
      const Clock::time_point start = Clock::now();
      server.send(
          {{"jsonrpc", "2.0"},
           {"method", "textDocument/didChange"},
           {"params",
            {{"textDocument", {{"uri", uri}, {"version", ++version}}}, {"contentChanges", sent}}}});
      server.await_publish(version);
      (whole_text ? whole : batched)
          .push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::ranges::sort(batched);
  std::ranges::sort(whole);
  std::printf(
      "%s: %d range changes in one didChange: median %.1f ms; the same text whole: median %.1f "
      "ms\n",
      name.c_str(), kEdits, batched[batched.size() / 2], whole[whole.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quorvel_server_latency: cannot read %s\n", argv[i]);
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    files.emplace_back(argv[i], text.str());
  }
  if (files.empty()) files.emplace_back("generated", test_file(kGeneratedLines));
  for (const auto& [name, text] : files) {
    measure(name, text, true);
    measure(name, text, false);
    measure_batch(name, text);
    measure_requests(name, text);
  }
}
