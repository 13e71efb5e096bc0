// Latency from a one-character didChange to its publishDiagnostics, through a whole server
// session over pipes, with the edit sent as a range (incremental re-parse) or as the whole
// text (full re-parse). Prints the median and the 99th percentile of each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "server/session.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kEdits = 1000;
constexpr int kTests = 400;

// A test file of `kTests` tests, some with findings.
std::string test_file() {
  std::string text = "import time\nfrom unittest.mock import patch\n\n\n";
  for (int i = 0; i < kTests; ++i) {
    const std::string n = std::to_string(i);
    text.append("def test_case_").append(n).append("(value):\n");
    text.append("    result = compute(value, ").append(n).append(")\n");
    if (i % 10 == 0) text += "    time.sleep(0.1)\n";
    text.append("    assert result == expected(").append(n).append(")\n\n\n");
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

// Reads messages until a publishDiagnostics for `version` arrives.
void await_publish(int fd, std::string& buffer, int version) {
  char chunk[65536];
  for (;;) {
    const std::size_t header_end = buffer.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const std::size_t length = std::stoul(buffer.substr(16, header_end - 16));
      if (buffer.size() >= header_end + 4 + length) {
        const json message = json::parse(buffer.substr(header_end + 4, length));
        buffer.erase(0, header_end + 4 + length);
        if (message.value("method", "") == "textDocument/publishDiagnostics" &&
            message["params"].value("version", -1) == version) {
          return;
        }
        continue;
      }
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) std::exit(1);
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

void measure(bool incremental) {
  int to_server[2];
  int from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) std::exit(1);
  std::thread server([&] {
    __gnu_cxx::stdio_filebuf<char> in_buffer(to_server[0], std::ios::in);
    __gnu_cxx::stdio_filebuf<char> out_buffer(from_server[1], std::ios::out);
    std::istream in(&in_buffer);
    std::ostream out(&out_buffer);
    quorvel::server::run_server(in, out, {.version = "bench", .debounce = {}});
  });
  char root_template[] = "/tmp/quorvel-bench-XXXXXX";
  const std::string root = ::mkdtemp(root_template);
  const std::string uri = "file://" + root + "/tests/test_bench.py";
  std::string text = test_file();
  std::string buffer;
  write_message(to_server[1], {{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "initialize"},
                               {"params", {{"rootUri", "file://" + root}}}});
  write_message(to_server[1],
                {{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params",
                  {{"textDocument",
                    {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}});
  await_publish(from_server[0], buffer, 1);
  std::vector<double> latencies;
  // Each edit types or deletes one character in a call in the middle of the file.
  const std::size_t at = text.find("compute(value, " + std::to_string(kTests / 2) + ")") + 4;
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
    write_message(to_server[1], {{"jsonrpc", "2.0"},
                                 {"method", "textDocument/didChange"},
                                 {"params",
                                  {{"textDocument", {{"uri", uri}, {"version", edit + 2}}},
                                   {"contentChanges", {change}}}}});
    await_publish(from_server[0], buffer, edit + 2);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  write_message(to_server[1], {{"jsonrpc", "2.0"}, {"method", "exit"}});
  ::close(to_server[1]);
  server.join();
  ::close(from_server[0]);
  ::rmdir(root.c_str());
  std::ranges::sort(latencies);
  std::printf("%-11s median %8.1f us  p99 %8.1f us  (%d edits, %zu bytes)\n",
              incremental ? "incremental" : "full", latencies[latencies.size() / 2],
              latencies[latencies.size() * 99 / 100], kEdits, text.size());
}

}  // namespace

int main() {
  measure(true);
  measure(false);
}
