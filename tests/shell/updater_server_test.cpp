// The updater against a loopback HTTPS update server (our own test CA and
// test signing key), through the shell's operation entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "minisign_fixture.h"
#include "operations_fixture.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawnp so that the script
// runs with the test's own environment.
extern char** environ;

namespace quenby::shell {
namespace {

namespace fs = std::filesystem;
using namespace quenby::shell::testing;
using Json = nlohmann::json;

// The server script, started for this test and stopped by its process id.
class UpdateServer {
 public:
  // Starts the script with its standard output on a pipe and waits for a first line such as "PORT
  // 40123". Any failure on the way leaves port_ at 0, which SetUp takes as a reason to skip.
  explicit UpdateServer(const fs::path& folder) : folder_(folder) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // argv wants writable char pointers, so both strings are named locals that live until the
    // spawn call has returned.
    std::string script = QUENBY_UPDATE_SERVER, dir = folder.string();
    char* argv[] = {const_cast<char*>("python3"), script.data(), dir.data(), nullptr};
    // posix_spawnp returns its error and may leave the pid unset, so it is put back to -1 to keep
    // the destructor from signalling some other process.
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The loop below stops at a newline or at end of file. End of file can come only because our
    // copy of the write end was closed just above; otherwise a script that died early would leave
    // the read waiting for good.
    std::string line;
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // Five characters are skipped, so "PORT 40123" gives 40123. Any other first line, such as an
    // empty one, keeps the port at 0.
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  }
  // Waiting after the signal reaps the child and makes sure it is gone before TearDown deletes the
  // folder it works in.
  ~UpdateServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  // Replaces the whole table, so a path missing from the new one is no longer served. The
  // temporary stream closes at the end of the statement, which puts the full text on disk before
  // the next request.
  void routes(const Json& r) const { std::ofstream(folder_ / "routes.json") << r.dump(); }
  void file(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  // Reads one JSON object per line, in the order logged. A missing log reads as no requests, which
  // is the case after forget_requests or when the updater never connected.
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::ifstream in(folder_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  void forget_requests() const { fs::remove(folder_ / "requests.jsonl"); }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = built_context();
    root = fresh_folder("updates");
    server = std::make_unique<UpdateServer>(root);
    if (server->port() == 0) GTEST_SKIP() << "python3 with ssl and openssl are needed for the update server";
  }
  // Operations was given references to ctx and host and a callback that reads root, so it goes
  // first. The server stops before its folder is removed. After a skipped SetUp ops is still null
  // and the reset does nothing.
  void TearDown() override {
    ops.reset();
    server.reset();
    fs::remove_all(root);
  }
  // Our program at 2.1.5, pointed at the loopback server through the
  // test-only CA setting.
  void start(const std::string& pubkey) {
    UpdaterSettings s;
    // The order matters: the first endpoint is the primary and the second is the fallback, asked
    // when the primary fails.
    s.endpoints = {server->url("/tillwright/update/{{target}}/{{arch}}/{{current_version}}"),
                   server->url("/releases/latest/download/latest.json")};
    s.pubkey = pubkey;
    s.target = this_platform("2.1.5");
    s.test_ca_file = (root / "ca.pem").string();
    ops = std::make_unique<Operations>(
        *ctx, [this]() -> Result<fs::path> { return root / "com.brackmoor.quenby"; }, host, std::move(s));
  }
  // The first endpoint with its placeholders filled by hand, for example
  // /tillwright/update/linux/x86_64/2.1.5. The version here has to stay the same as the one in
  // start().
  std::string primary_path() const {
    UpdateTarget t = this_platform("2.1.5");
    return "/tillwright/update/" + t.target + "/" + t.arch + "/2.1.5";
  }
  // A release of `version` whose package and signature are served.
  void offer(const std::string& version, const std::string& package, const std::string& signature,
             const std::string& path) {
    // Nothing here checks that the signature fits the package, so tests can offer mismatched
    // pairs. The path decides whether the primary or the fallback endpoint answers.
    server->file("pkg.bin", package);
    server->file("release.json", Json{{"version", version},
                                      {"notes", "Fixes."},
                                      {"pub_date", "2025-03-07T09:00:00Z"},
                                      {"url", server->url("/pkg.bin")},
                                      {"signature", b64(signature)}}
                                     .dump());
    server->routes({{path, {{"status", 200}, {"file", "release.json"}}},
                    {"/pkg.bin", {{"status", 200}, {"file", "pkg.bin"}}}});
  }
  // Success with null means there is no newer release; success with an object means one is
  // offered. With no argument the headers go out as JSON null.
  Result<Json> check(Json headers = nullptr) {
    return call(*ops, from("main"), "plugin:updater|check", {{"timeout", 10000}, {"headers", headers}});
  }

  std::unique_ptr<ShellContext> ctx;
  fs::path root;
  std::unique_ptr<UpdateServer> server;
  RecordingHost host;
  std::unique_ptr<Operations> ops;
  TestKey key = TestKey::make(3);
  const std::string comment = "timestamp:1741338000\tfile:Quenby_2.2.0_x64-setup.exe";
};

TEST_F(Updates, ANewerSignedReleaseIsOfferedDownloadedAndVerified) {
  start(key.setting());
  // A body this large may arrive in several pieces, so the Progress events are added up below
  // instead of being counted.
  const std::string package(300000, 'Q');
  offer("2.2.0", package, key.sign(package, comment), primary_path());

  auto found = check({{"X-Tillwright-Channel", "beta"}});
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found.value().is_object());
  EXPECT_EQ(found.value().at("version"), "2.2.0");
  EXPECT_EQ(found.value().at("currentVersion"), "2.1.5");
  EXPECT_EQ(found.value().at("body"), "Fixes.");
  // Signing the same bytes again gives the same text because Ed25519 signatures are deterministic.
  EXPECT_EQ(found.value().at("rawJson").at("signature"), b64(key.sign(package, comment)));
  auto requests = server->requests();
  // A single request shows that the check neither fetched the package nor went on to the fallback.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at("path"), primary_path());
  EXPECT_EQ(requests[0].at("channel"), "beta");

  // The rid is the handle for this found update; download and install take it in place of a URL or
  // version.
  const Json rid = found.value().at("rid");
  auto got = call(*ops, from("main"), "plugin:updater|download", {{"rid", rid}, {"onEvent", "dl/1"}});
  ASSERT_TRUE(got) << got.error();
  // The recorded events are shared with the code that reports them, so they are read under the
  // host's mutex.
  std::lock_guard lk(host.mu);
  ASSERT_GE(host.events.size(), 3u);
  EXPECT_EQ(host.events.front().first, "main dl/1");
  EXPECT_EQ(host.events.front().second.at("event"), "Started");
  EXPECT_EQ(host.events.front().second.at("data").at("contentLength"), package.size());
  EXPECT_EQ(host.events.back().second.at("event"), "Finished");
  std::size_t sum = 0;
  // Skips Started and Finished: with five events it visits 1 to 3. Writing i + 1 on the left
  // avoids the wrap that size() - 1 would give on an empty list.
  for (size_t i = 1; i + 1 < host.events.size(); ++i) {
    EXPECT_EQ(host.events[i].second.at("event"), "Progress");
    sum += host.events[i].second.at("data").at("chunkLength").get<std::size_t>();
  }
  EXPECT_EQ(sum, package.size());
}

TEST_F(Updates, TheInstallStepIsRefusedHereWithAClearText) {
  start(key.setting());
  const std::string package = "installer";
  // The false asks for the form that is not prehashed, so the path through the server covers that
  // form too.
  offer("2.2.0", package, key.sign(package, comment, false), primary_path());
  auto found = check();
  ASSERT_TRUE(found) << found.error();
  const Json rid = found.value().at("rid");
  auto early = call(*ops, from("main"), "plugin:updater|install", {{"rid", rid}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "the update has not been downloaded");
  // Getting this text rather than the one above shows that the download and its signature check
  // went through first.
  auto both = call(*ops, from("main"), "plugin:updater|download_and_install", {{"rid", rid}});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), kInstallUnavailable);
}

TEST_F(Updates, OlderOrEqualVersionsAreNotOffered) {
  start(key.setting());
  for (const char* version : {"2.1.5", "v2.1.5", "2.1.4", "2.0.9", "2.1.5-beta.1"}) {
    // Every one of these releases is properly signed, so the version is the sole reason to turn it
    // down. 2.1.5-beta.1 counts as older than 2.1.5.
    offer(version, "p", key.sign("p", comment), primary_path());
    auto found = check();
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_TRUE(found.value().is_null()) << version;
  }
  // Status 204 has no body to parse and must also count as no update rather than as a failure.
  server->routes({{primary_path(), {{"status", 204}}}});
  EXPECT_TRUE(check().value().is_null());
}

TEST_F(Updates, TheFallbackIsAskedWhenThePrimaryFails) {
  start(key.setting());
  // Only the fallback path gets a route, so the primary request fails and the log must show both,
  // primary first.
  offer("2.2.0", "p", key.sign("p", comment), "/releases/latest/download/latest.json");
  auto found = check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found.value().at("version"), "2.2.0");
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].at("path"), primary_path());
  EXPECT_EQ(requests[0].at("channel"), nullptr);
  EXPECT_EQ(requests[1].at("path"), "/releases/latest/download/latest.json");

  // With no routes left both endpoints fail, and the error has to carry the HTTP status.
  server->routes(Json::object());
  auto none = check();
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("status 404"), std::string::npos) << none.error();
}

TEST_F(Updates, APackageOfAnotherKeyOrATamperedCommentIsRefused) {
  start(key.setting());
  TestKey other = TestKey::make(3);  // even with the same key id
  const std::string package = "installer";

  // Signed by another key: the check already refuses the trusted comment.
  offer("2.2.0", package, other.sign(package, comment), primary_path());
  EXPECT_FALSE(check());

  // A tampered trusted comment: refused before anything is downloaded.
  std::string tampered = key.sign(package, comment);
  tampered.replace(tampered.find("2.2.0"), 5, "2.3.0");
  // The offered version is raised to match the altered comment, so the two agree and the comment's
  // signature is what gives it away.
  offer("2.3.0", package, tampered, primary_path());
  auto r = check();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("trusted comment"), std::string::npos) << r.error();

  // A good comment over a package that was swapped: the download is
  // refused, nothing is kept, and Finished never comes.
  offer("2.2.0", package, key.sign(package, comment), primary_path());
  // The check can pass here because it has seen just the signed comment; the package bytes are not
  // tested until they are downloaded.
  auto found = check();
  ASSERT_TRUE(found) << found.error();
  server->file("pkg.bin", "installer, swapped");
  server->forget_requests();
  const Json rid = found.value().at("rid");
  auto got = call(*ops, from("main"), "plugin:updater|download", {{"rid", rid}, {"onEvent", "dl"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the update's signature does not verify");
  {
    // The inner block releases the mutex before the next operation, which may need it to report
    // events.
    std::lock_guard lk(host.mu);
    for (const auto& [w, e] : host.events) EXPECT_NE(e.at("event"), "Finished");
  }
  // The handle is still known, yet install answers as if no download had been tried: the refused
  // bytes were dropped.
  auto install = call(*ops, from("main"), "plugin:updater|install", {{"rid", rid}});
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), "the update has not been downloaded");
}

TEST_F(Updates, WithoutAValidKeyUpdatesAreOff) {
  for (const std::string& pubkey : {std::string(), std::string("not a key")}) {
    start(pubkey);
    // A good, newer release is being served, so the key setting alone explains the refusal.
    offer("2.2.0", "p", key.sign("p", comment), primary_path());
    auto r = check();
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix, so the message must begin with these words.
    EXPECT_EQ(r.error().rfind("updates are off: ", 0), 0u) << r.error();
    // The page asks before it promises a look for updates.
    auto configured = call(*ops, from("main"), "plugin:updater|configured", Json::object());
    ASSERT_TRUE(configured) << configured.error();
    EXPECT_EQ(configured.value(), false);
    ops.reset();
  }
  // Neither round may have reached the server: the key is judged before any request goes out.
  EXPECT_TRUE(server->requests().empty());
  start(key.setting());
  auto configured = call(*ops, from("main"), "plugin:updater|configured", Json::object());
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured.value(), true);
}

TEST_F(Updates, HeadersThatWouldAddLinesAreRefused) {
  start(key.setting());
  // Sent as it stands, this value would end its header line and start a second one named X-Other.
  // It has to be refused before a connection is made, hence the empty log.
  auto r = check({{"X-Tillwright-Channel", "beta\r\nX-Other: 1"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not a valid header"), std::string::npos);
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace quenby::shell
