#include "rules/qv005_mystery_guest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "rules/registry.h"
#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::messages_of;

const QV005MysteryGuest kRule;

using Reported = std::vector<std::string>;

// A test module whose only test has `body` (lines separated by newlines) as its body.
std::string in_test(std::string_view body) {
  std::string source = "def test_case():\n";
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    source += "    ";
    source += body.substr(start, end - start);
    source += "\n";
    start = end + 1;
  }
  return source;
}

// The previews of the literals the rule reports in `source`, without their quotes.
Reported reported(std::string_view source, const Config& config = default_config()) {
  const std::string marker = "test contains hardcoded external resource: \"";
  Reported previews;
  for (const std::string& message : messages_of(kRule, source, config)) {
    const std::size_t at = message.find(marker);
    if (at == std::string::npos || !message.ends_with('"')) {
      previews.push_back("unexpected message: " + message);
      continue;
    }
    const std::size_t start = at + marker.size();
    previews.push_back(message.substr(start, message.size() - start - 1));
  }
  return previews;
}

struct Case {
  std::string source;
  Reported expected;
};

void expect_cases(const std::vector<Case>& cases, const Config& config = default_config()) {
  for (const Case& c : cases) {
    EXPECT_EQ(reported(c.source, config), c.expected) << c.source;
  }
}

TEST(QV005MysteryGuest, ReportsTheLiteralWithItsContent) {
  EXPECT_EQ(messages_of(kRule, in_test("settings = load_config(\"/etc/myapp/config.toml\")")),
            std::vector<std::string>{"2:28 QV005 test contains hardcoded external resource: "
                                     "\"/etc/myapp/config.toml\""});
}

TEST(QV005MysteryGuest, PositionIsTheLiteralWithItsPrefixNotTheParentheses) {
  EXPECT_EQ(findings_of(kRule, in_test("data = read((rb\"/etc/x\"))")),
            std::vector<std::string>{"2:18 QV005"});
  EXPECT_EQ(findings_of(kRule, in_test("name = \"\xC3\xA9\"; read(\"/x\")")),
            std::vector<std::string>{"2:23 QV005"});
}

TEST(QV005MysteryGuest, OnlyTestBodiesAreWalked) {
  expect_cases({
      {"def helper():\n    read(\"/etc/x\")\n", {}},
      {"def test_x(p=\"/etc/x\"):\n    use(p)\n", {}},
      {"@pytest.mark.parametrize(\"p\", [\"/etc/x\"])\ndef test_x(p):\n    use(p)\n", {}},
      {"class Helper:\n    def test_x(self):\n        read(\"/etc/x\")\n", {}},
      {"class TestX:\n    def test_x(self):\n        read(\"/etc/x\")\n", {"/etc/x"}},
      {"@pytest.mark.skip\ndef test_x():\n    read(\"/etc/x\")\n", {"/etc/x"}},
      {in_test("def inner():\n    read(\"/a\")\nrun(lambda: read(\"/b\"))\n"
               "class Local:\n    root = open_dir(\"/c\")\n"
               "paths = [read(p) for p in (\"/d\",)]"),
       {"/a", "/b", "/c", "/d"}},
  });
}

TEST(QV005MysteryGuest, Classification) {
  struct Shape {
    std::string_view literal;
    bool reported;
  };
  const std::vector<Shape> shapes = {
      {R"("/")", true},
      {R"("/etc/hosts")", true},
      {R"("//server/share")", true},
      {R"("/*.py")", false},
      {R"("/*")", false},
      {R"("")", false},
      {R"("""""")", false},
      {R"(b"")", false},
      {R"("relative/path")", false},
      {R"(" /etc/hosts")", false},
      {R"("~/.config/app")", true},
      {R"("~\\cache")", true},
      {R"("~")", false},
      {R"("~user/x")", false},
      {R"("$HOME/x")", false},
      {R"("C:\\data")", true},
      {R"(r"C:\data")", true},
      {R"("z:\\")", true},
      {R"("C:/data")", false},
      {R"("C:")", false},
      {R"("C:data")", false},
      {R"("1:\\data")", false},
      {R"(b"/etc/hosts")", true},
      {R"(rb'/etc/hosts')", true},
      {R"(f"/etc/hosts")", true},
      {R"(f"/etc/{name}")", false},
      {R"(f"{root}/x")", false},
      {R"("""/etc/hosts""")", true},
      {R"("\x2fetc")", false},
  };
  for (const Shape& shape : shapes) {
    const std::string source = in_test("read(" + std::string(shape.literal) + ")");
    EXPECT_EQ(findings_of(kRule, source).size(), shape.reported ? 1U : 0U) << shape.literal;
  }
}

TEST(QV005MysteryGuest, UrlTest) {
  struct Url {
    std::string_view text;
    bool reported;
  };
  const std::vector<Url> urls = {
      {"http://www.python.org/downloads/", true},
      {"https://www.python.org", true},
      {"http://", true},
      {"https://", true},
      {"http://:8080/x", true},
      {"http://localhost:8000", true},
      {"https://api.example/v1", false},
      {"https://API.EXAMPLE/v1", false},
      {"http://host.invalid", false},
      {"http://host.Test", false},
      {"http://user:secret@host.invalid:8080/x", false},
      {"http://host.test./x", false},
      {"http://host.test../x", false},
      {"http://host.test?next=/", false},
      {"http://host.test#top", false},
      {"http://test", true},
      {"http://example/x", true},
      {"http://invalid", true},
      {"http://a.test.org/x", true},
      {"http://a.testing/x", true},
      {"http://a.test@evil.org/x", true},
      {"http://evil.org@a.test/x", false},
      {"http://me@a.test:secret@evil.org/x", true},
      {"HTTP://www.python.org", false},
      {"Https://www.python.org", false},
      {"ftp://ftp.python.org", false},
      {"file://x", false},
  };
  for (const Url& url : urls) {
    const std::string source = in_test("fetch(\"" + std::string(url.text) + "\")");
    EXPECT_EQ(findings_of(kRule, source).size(), url.reported ? 1U : 0U) << url.text;
  }
}

TEST(QV005MysteryGuest, LiteralContent) {
  expect_cases({
      {in_test(R"("""/etc/motd is shown at login""")"), {"/etc/motd is shown at login"}},
      {in_test(R"("""Reads /etc/motd."""
read(ROOT))"),
       {}},
      {in_test(R"(read(f"{lookup('/etc/x')}/y"))"), {"/etc/x"}},
      {in_test(R"(read("/etc/" "hosts", "/a" f"{b}"))"), {"/etc/", "/a"}},
      {in_test(R"(urlparse("https://www.python.org" "/x"))"), {"https://www.python.org", "/x"}},
      {in_test(R"(read("C:\\data\\x"))"), {R"(C:\\\\data\\\\x)"}},
  });
}

TEST(QV005MysteryGuest, AssertMessage) {
  expect_cases({
      {in_test(R"(assert ok, "/var/log/app.log")"), {}},
      {in_test(R"(assert ok, ("/var/log/app.log"))"), {}},
      {in_test(R"(assert "/var/log/app.log")"), {"/var/log/app.log"}},
      {in_test(R"(assert ok, ("/a", "/b"))"), {"/a", "/b"}},
  });
}

TEST(QV005MysteryGuest, TestClientRoute) {
  std::vector<Case> cases;
  for (const std::string_view receiver :
       {"client", "app", "api", "http", "ac", "test_client", "async_client", "_client",
        "authenticated_client", "self.client", "self.api", "self.async_client"}) {
    for (const std::string_view method :
         {"get", "post", "put", "delete", "patch", "options", "head", "request"}) {
      cases.push_back(
          {in_test(std::string(receiver) + "." + std::string(method) + "(\"/api/users\")"), {}});
    }
  }
  cases.push_back({in_test(R"(client.get(follow=True, path2="x", "/a"))"), {}});
  cases.push_back({in_test(R"(client.get("/a", "/b"))"), {"/b"}});
  cases.push_back({in_test(R"(client.get(("/a")))"), {"/a"}});
  cases.push_back({in_test("client.get(\n    # the users\n    \"/a\",\n)"), {"/a"}});
  cases.push_back({in_test(R"(clients.get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(client_pool.get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(httpclient.get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(self.app.client.get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(other.client.get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(make_client().get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(clients[0].get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(client.fetch("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(client.GET("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(get("/a"))"), {"/a"}});
  cases.push_back({in_test(R"(client.get(*args, "/a"))"), {"/a"}});
  expect_cases(cases);
}

TEST(QV005MysteryGuest, AttributeAssignment) {
  expect_cases({
      {in_test(R"(settings.root = "/srv/data")"), {}},
      {in_test(R"(settings.root = ("/srv/data"))"), {}},
      {in_test(R"(settings.root: str = "/srv/data")"), {}},
      {in_test(R"(settings.root = make_root("/srv/data"))"), {}},
      {in_test(R"(settings.root = make_root(1, ("/srv/data")))"), {}},
      {in_test(R"(settings.root = (make_root("/srv/data")))"), {}},
      {in_test(R"(root = "/srv/data")"), {"/srv/data"}},
      {in_test(R"(settings["root"] = "/srv/data")"), {"/srv/data"}},
      {in_test(R"(settings.root += "/srv/data")"), {"/srv/data"}},
      {in_test(R"(settings.root = other = "/srv/data")"), {"/srv/data"}},
      {in_test(R"(root = make_root("/srv/data"))"), {"/srv/data"}},
      {in_test(R"(settings.root = make_root(base="/srv/data"))"), {"/srv/data"}},
      {in_test(R"(settings.root = make_root(path="/srv/data"))"), {}},
      {in_test(R"(settings.root = wrap(make_root("/srv/data")))"), {"/srv/data"}},
      {in_test(R"(settings.root = make_root(["/srv/data"]))"), {"/srv/data"}},
  });
}

TEST(QV005MysteryGuest, MembershipAssert) {
  expect_cases({
      {in_test(R"(assert "/login" in response.text)"), {}},
      {in_test(R"(assert ("/login") in response.text)"), {}},
      {in_test(R"(assert "/x" in ["/a", "/b"])"), {"/x", "/a", "/b"}},
      {in_test(R"(assert "/x" in {"/a"})"), {"/x", "/a"}},
      {in_test(R"(assert "/x" in (p for p in paths))"), {"/x"}},
      {in_test(R"(assert "/x" not in response.text)"), {"/x"}},
      {in_test(R"(assert ("/x" in response.text))"), {"/x"}},
      {in_test(R"(assert "/x" in response.text in pages)"), {"/x"}},
      {in_test(R"(found = "/x" in response.text)"), {"/x"}},
      {in_test(R"(assert text in "/x")"), {"/x"}},
  });
}

TEST(QV005MysteryGuest, EqualityAssert) {
  expect_cases({
      {in_test(R"(assert page_url("biston") == "/biston/")"), {}},
      {in_test(R"(assert "/biston/" != page_url("biston"))"), {}},
      {in_test(R"(assert nav_links() == ["/a", "/b"])"), {}},
      {in_test(R"(assert routes() == {"home": ("/a", {"/b"})})"), {}},
      {in_test(R"(assert page_url() == (("/a")))"), {}},
      {in_test(R"(assert (("/a")) == page_url())"), {}},
      {in_test(R"(assert "/a" == "/b")"), {"/a", "/b"}},
      {in_test(R"(assert ("/a") == ("/b"))"), {"/a", "/b"}},
      {in_test(R"(assert "/a" == ["/b"])"), {"/a", "/b"}},
      {in_test(R"(assert ["/a"] == [p for p in ps])"), {"/a"}},
      {in_test(R"(assert page_url() <= "/b")"), {"/b"}},
      {in_test(R"(assert page_url() is "/b")"), {"/b"}},
      {in_test(R"(same = page_url() == "/b")"), {"/b"}},
      {in_test(R"(assert (page_url() == "/b"))"), {"/b"}},
      {in_test(R"(assert not page_url() == "/b")"), {"/b"}},
      {in_test(R"(assert page_url() == "/a" == "/b")"), {"/a", "/b"}},
      {in_test(R"(assert page_url() == join("/b"))"), {"/b"}},
  });
}

TEST(QV005MysteryGuest, FixtureBody) {
  const std::string body = "def test_data():\n    return read(\"/srv/data\")\n";
  expect_cases({
      {"@pytest.fixture\n" + body, {}},
      {"@pytest.fixture(scope=\"module\")\n" + body, {}},
      {"@fixture\n" + body, {}},
      {"@fixture()\n" + body, {}},
      {"@other\n@pytest.fixture\n" + body, {}},
      {"@pytest.mark.fixture\n" + body, {"/srv/data"}},
      {"@pytest.fixtures\n" + body, {"/srv/data"}},
      {"@pytest.fixture\ndef test_data():\n    def inner():\n        return read(\"/srv/data\")\n",
       {"/srv/data"}},
      {in_test("@pytest.fixture\ndef data():\n    return read(\"/srv/data\")"), {}},
      {in_test("@pytest.fixture\ndef data():\n    return lambda: read(\"/srv/data\")"), {}},
  });
}

TEST(QV005MysteryGuest, UrlLikeKeywordArgument) {
  std::vector<Case> cases;
  for (const std::string_view name : {"url", "endpoint", "href", "link", "path", "id", "name"}) {
    cases.push_back({in_test("fetch(" + std::string(name) + "=\"https://www.python.org\")"), {}});
  }
  cases.push_back({in_test(R"(fetch(url=("https://www.python.org")))"), {}});
  cases.push_back({in_test(R"(fetch(base="https://www.python.org"))"), {"https://www.python.org"}});
  cases.push_back({in_test(R"(fetch(URL="https://www.python.org"))"), {"https://www.python.org"}});
  cases.push_back(
      {in_test(R"(fetch(url=["https://www.python.org"]))"), {"https://www.python.org"}});
  expect_cases(cases);
}

TEST(QV005MysteryGuest, UrlLikeDictionaryKey) {
  expect_cases({
      {in_test(R"(load({"url": "https://www.python.org"}))"), {}},
      {in_test(R"(load({'name': ("/srv/data")}))"), {}},
      {in_test(R"(load({key: "/srv/data"}))"), {"/srv/data"}},
      {in_test(R"(load({"URL": "/srv/data"}))"), {"/srv/data"}},
      {in_test(R"(load({"url" "": "/srv/data"}))"), {"/srv/data"}},
      {in_test(R"(load({f"{k}": "/srv/data"}))"), {"/srv/data"}},
      {in_test(R"(load({"base": "/srv/data"}))"), {"/srv/data"}},
      {in_test(R"(load({"/srv/data": "url"}))"), {"/srv/data"}},
      {in_test(R"(load(dict(url="/srv/data")))"), {}},
  });
}

TEST(QV005MysteryGuest, ParseOnlyCallee) {
  expect_cases({
      {in_test(R"(parts = urlparse("https://www.python.org/downloads/"))"), {}},
      {in_test(R"(parts = parse.urlsplit("https://www.python.org"))"), {}},
      {in_test(R"(url = urljoin("https://www.python.org", "/downloads/"))"), {}},
      {in_test(R"(url = urldefrag(("https://www.python.org#top")))"), {}},
      {in_test(R"(p = PurePosixPath("/fictional/input.txt"))"), {}},
      {in_test(R"(p = pathlib.PureWindowsPath("C:\\x"))"), {}},
      {in_test(R"(p = PurePath("/x"))"), {}},
      {in_test(R"(p = Path("/etc/x"))"), {"/etc/x"}},
      {in_test(R"(parts = urlparse(fetch("https://www.python.org")))"), {"https://www.python.org"}},
      {in_test(R"(parts = urlparse(urlstring="https://www.python.org"))"),
       {"https://www.python.org"}},
      {in_test(R"(parts = urlparse(["https://www.python.org"]))"), {"https://www.python.org"}},
      {in_test(R"(parts = UrlParse("https://www.python.org"))"), {"https://www.python.org"}},
  });

  Config config = default_config();
  config.settings.edit<Qv005Settings>().pure_callees.insert("Path");
  config.settings.edit<Qv005Settings>().pure_callees.insert("parse_locator");
  expect_cases({{in_test(R"(p = Path("/etc/x"))"), {}},
                {in_test(R"(p = self.parse_locator("/etc/x", "/y"))"), {}}},
               config);
}

TEST(QV005MysteryGuest, AllowedPrefixes) {
  Config config = default_config();
  config.settings.edit<Qv005Settings>().allowed_prefixes = {"http://localhost", "/tmp/quorvel-"};
  expect_cases(
      {
          {in_test(R"(read("/tmp/quorvel-cache"))"), {}},
          {in_test(R"(fetch("http://localhost:8000/x"))"), {}},
          {in_test(R"(read("/Tmp/quorvel-cache"))"), {"/Tmp/quorvel-cache"}},
          {in_test(R"(read("/tmp/quorvel"))"), {"/tmp/quorvel"}},
          {in_test(R"(read("/tmp/quorvel-*"))"), {}},
          {in_test(R"(fetch("https://localhost"))"), {"https://localhost"}},
      },
      config);

  // The loader drops empty prefixes; an empty one that slips through still silences nothing.
  config.settings.edit<Qv005Settings>().allowed_prefixes = {""};
  expect_cases({{in_test(R"(read("/tmp/x"))"), {"/tmp/x"}}}, config);
}

TEST(QV005MysteryGuest, DeeplyNestedLiteral) {
  const std::size_t depth = 3000;
  const std::string nested = std::string(depth, '[') + "\"/x\"" + std::string(depth, ']');
  EXPECT_EQ(reported(in_test("assert routes() == " + nested)), Reported{});
  EXPECT_EQ(reported(in_test("read(" + nested + ")")), Reported{"/x"});
}

TEST(QV005MysteryGuest, PreviewEscapes) {
  struct Escape {
    std::string_view content;
    std::string_view shown;
  };
  const std::vector<Escape> escapes = {
      {"/plain", R"("/plain")"},
      {"/a\"b", R"("/a\"b")"},
      {"/a\\b", R"("/a\\b")"},
      {"/it's", R"("/it's")"},
      {"/a\tb", R"("/a\tb")"},
      {"/a\rb", R"("/a\rb")"},
      {"/a\nb", R"("/a\nb")"},
      {std::string_view("/a\0b", 4), R"("/a\0b")"},
      {"/a\x01"
       "b\x7F",
       R"("/a\u{1}b\u{7f}")"},
      {"/e\xCC\x81", R"("/e\u{301}")"},
      {"/\xC2\xA0\xE2\x80\x8B", R"("/\u{a0}\u{200b}")"},
      {"/caf\xC3\xA9/\xE6\x97\xA5/\xF0\x9F\x93\x81",
       "\"/caf\xC3\xA9/\xE6\x97\xA5/\xF0\x9F\x93\x81\""},
  };
  for (const Escape& escape : escapes) {
    EXPECT_EQ(quoted_preview(escape.content), escape.shown) << escape.content;
  }
}

TEST(QV005MysteryGuest, PreviewCutsAfter80CodePoints) {
  const std::string eighty = "/" + std::string(79, 'a');
  EXPECT_EQ(quoted_preview(eighty), "\"" + eighty + "\"");
  EXPECT_EQ(quoted_preview(eighty + "b"), "\"" + eighty + "...\"");

  // The cut counts code points, so multi-byte characters are kept whole on both sides of it.
  std::string wide = "/";
  for (int i = 0; i < 79; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(quoted_preview(wide), "\"" + wide + "\"");
  EXPECT_EQ(quoted_preview(wide + "\xF0\x9F\x93\x81"), "\"" + wide + "...\"");

  // Escapes lengthen the text shown but not the count.
  const std::string tabs = "/" + std::string(80, '\t');
  std::string shown = "\"/";
  for (int i = 0; i < 79; ++i) shown += "\\t";
  EXPECT_EQ(quoted_preview(tabs), shown + "...\"");
}

TEST(QV005MysteryGuest, MessageShowsTheRawSourceText) {
  EXPECT_EQ(reported(in_test("read('/srv/\"quoted\"\\\\x\\ty')")),
            Reported{R"(/srv/\"quoted\"\\\\x\\ty)"});
  const std::string long_path = "/" + std::string(80, 'p');
  EXPECT_EQ(reported(in_test("read(\"" + long_path + "\")")),
            Reported{long_path.substr(0, 80) + "..."});
  EXPECT_EQ(reported(in_test("read(\"\"\"/a\n\tb\"\"\")")), Reported{R"(/a\n    \tb)"});
}

// A literal and whether it is reported without the setting under test and with it.
struct Setting {
  std::string source;
  bool reported_by_default;
  bool reported_with_setting;
};

void expect_setting(const std::vector<Setting>& cases, const Config& config) {
  for (const Setting& c : cases) {
    EXPECT_EQ(reported(c.source).size(), c.reported_by_default ? 1U : 0U) << c.source;
    EXPECT_EQ(reported(c.source, config).size(), c.reported_with_setting ? 1U : 0U) << c.source;
  }
}

TEST(QV005MysteryGuest, AllowedHostsAllowAHostAndItsSubdomainsOnly) {
  Config config = default_config();
  config.settings.edit<Qv005Settings>().allowed_hosts = {"example.com", "localhost"};
  std::vector<Setting> cases;
  for (const auto& [url, allowed] : std::vector<std::pair<std::string_view, bool>>{
           {"https://example.com", true},
           {"https://example.com/a?b=c#d", true},
           {"http://EXAMPLE.Com./x", true},
           {"http://api.example.com:8080/", true},
           {"https://user:secret@www.example.com/", true},
           {"http://evil.org@example.com/", true},
           {"http://localhost:8000/health", true},
           {"https://example.com.attacker.net/", false},
           {"https://example.com@attacker.net/", false},
           {"https://notexample.com/", false},
           {"https://example.co/", false},
           {"https://com/", false},
           {"http://localhost.localdomain/", false},
           {"http://", false},
       }) {
    cases.push_back({in_test("fetch(\"" + std::string(url) + "\")"), true, !allowed});
  }
  // Only URLs are matched by host: a path that spells a host is still a path.
  cases.push_back({in_test(R"(read("/example.com/x"))"), true, true});
  expect_setting(cases, config);
}

TEST(QV005MysteryGuest, SystemAbsolutePathsNameAPlaceOnTheMachine) {
  Config config = default_config();
  config.settings.edit<Qv005Settings>().absolute_paths = AbsolutePaths::System;
  expect_setting(
      {
          // Under a system or user root.
          {in_test(R"(read("/etc/hosts"))"), true, true},
          {in_test(R"(read("/tmp"))"), true, true},
          {in_test(R"(read("/home/_me/.cache"))"), true, true},
          {in_test(R"(read("/Users/me/Library"))"), true, true},
          {in_test(R"(read("/private/var/folders"))"), true, true},
          {in_test(R"(read("/var/"))"), true, true},
          // Routes, XPath and other data that start with "/".
          {in_test(R"(fetch("/users/1"))"), true, false},
          {in_test(R"(find("//div[@class='x']"))"), true, false},
          {in_test(R"(find("/html/body"))"), true, false},
          {in_test(R"(data = {"key": "/api/v1"})"), true, false},
          {in_test(R"(route("/"))"), true, false},
          {in_test(R"(route("/etcetera/x"))"), true, false},
          {in_test(R"(route("/ETC/x"))"), true, false},
          {in_test(R"(rule = "/tmp-like/x")"), true, false},
          // Direct arguments of calls that open or look up a file.
          {in_test(R"(open("/data/x.csv"))"), true, true},
          {in_test(R"(open(file="/data/x.csv"))"), true, true},
          {in_test(R"(open(("/data/x.csv")))"), true, true},
          {in_test(R"(io.open("/data/x.csv", "rb"))"), true, true},
          {in_test(R"(Path("/data"))"), true, true},
          {in_test(R"(pathlib.PosixPath("/data"))"), true, true},
          {in_test(R"(os.path.exists("/data"))"), true, true},
          {in_test(R"(os.stat("/data"))"), true, true},
          {in_test(R"(os.listdir("/data"))"), true, true},
          {in_test(R"(shutil.copy(source, "/backup"))"), true, true},
          {in_test(R"(shutil.rmtree("/build"))"), true, true},
          {in_test(R"(glob.glob("/data/*.csv"))"), true, true},
          // Deeper than a direct argument, or calls that do not touch the file system.
          {in_test(R"(open(os.path.join("/data", "x")))"), true, false},
          {in_test(R"(path.write_text("/data"))"), true, false},
          {in_test(R"(name = text.replace("/", "_"))"), true, false},
          {in_test(R"(opener("/data"))"), true, false},
          // Other resources are untouched.
          {in_test(R"(read("~/x"))"), true, true},
          {in_test(R"(read("C:\\data"))"), true, true},
          {in_test(R"(fetch("https://www.python.org/"))"), true, true},
          {in_test(R"(read("/*.py"))"), false, false},
          // Exemptions still apply first.
          {in_test(R"(assert ok, "/etc/hosts")"), false, false},
      },
      config);
}

TEST(QV005MysteryGuest, DocstringsCanBeLeftUnexamined) {
  Config config = default_config();
  config.settings.edit<Qv005Settings>().docstrings = false;
  expect_setting(
      {
          {"def test_a():\n    \"\"\"https://github.com/o/r/issues/1\"\"\"\n    run()\n", true,
           false},
          {"def test_a():\n    # A comment comes first.\n    'https://bugs.python.org/1'\n", true,
           false},
          {"def test_a():\n    r'/etc/hosts is read at start.'\n", true, false},
          {"class TestA:\n    def test_a(self):\n        '''https://www.python.org'''\n", true,
           false},
          {in_test("def helper():\n    \"https://www.python.org\"\n    pass"), true, false},
          {in_test("class Local:\n    \"https://www.python.org\""), true, false},
          // Strings written next to each other are one docstring.
          {"def test_a():\n    \"https://a.org/x\" \" is the issue\"\n    run()\n", true, false},
          // Only the first statement of a function or class body is a docstring.
          {in_test("run()\n\"https://www.python.org\""), true, true},
          {in_test("if x:\n    \"https://www.python.org\""), true, true},
          {in_test("\"https://www.python.org\", 1"), true, true},
          {in_test("read(\"https://www.python.org\")"), true, true},
          {in_test("x = \"https://www.python.org\""), true, true},
      },
      config);
}

TEST(QV005MysteryGuest, DocumentListsEveryRootAndFileCall) {
  for (const std::string_view name : machine_roots()) {
    EXPECT_NE(kRule.docs().find("`" + std::string(name) + "`"), std::string_view::npos) << name;
  }
  for (const std::string_view name : file_calls()) {
    EXPECT_NE(kRule.docs().find("`" + std::string(name) + "`"), std::string_view::npos) << name;
  }
}

TEST(QV005MysteryGuest, DocumentExamplesBehaveAsDescribed) {
  const auto positive = [](const testing::CodeBlock& block) {
    EXPECT_EQ(findings_of(kRule, block.code), std::vector<std::string>{"2:28 QV005"}) << block.code;
    EXPECT_NE(block.code.find("\"/etc/myapp/config.toml\")  # QV005 fires here"),
              std::string::npos);
  };
  EXPECT_EQ(testing::check_document_examples(kRule, positive),
            (std::set<std::string>{"Positive example", "Negative example",
                                   "Test data versus resources", "Suppression"}));
  // Unsuppressed, the finding sits on a line that the block's directive covers.
  std::size_t directives = 0;
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.heading != "Suppression" || block.code.starts_with("# quorvel: ignore-file")) {
      continue;
    }
    ++directives;
    const bool multi_line = block.code.find("read_hosts(\n") != std::string::npos;
    EXPECT_EQ(findings_of(kRule, testing::without_directives(block.code)),
              std::vector<std::string>{multi_line ? "3:9 QV005" : "2:24 QV005"})
        << block.code;
  }
  EXPECT_EQ(directives, 2u);
}

TEST(QV005MysteryGuest, IsTheRegisteredRuleOfItsCode) {
  const Rule* rule = rule_by_code("QV005");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->name(), "mystery-guest");
  EXPECT_TRUE(rule->default_enabled());
}

}  // namespace
}  // namespace quorvel
