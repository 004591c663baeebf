// The updater's pure logic: endpoints, versions, release descriptions and
// minisign signatures.
#include <gtest/gtest.h>

#include "minisign_fixture.h"
#include "shell/updater_core.h"

namespace quenby::shell {
namespace {

using testing::b64;
using testing::TestKey;

// The second case mixes %7B and %7b, so an escaped brace has to match in either hex case. The last
// URL has no placeholder and must come back unchanged.
TEST(UpdateEndpoint, PlaceholdersPlainAndEscaped) {
  // The fields are filled by position: target, arch, running version, bundle type. Swapping two of
  // them would still compile and put the wrong text in the URL.
  UpdateTarget t{"windows", "x86_64", "2.1.5", "nsis"};
  EXPECT_EQ(fill_endpoint("https://u.example/tillwright/update/{{target}}/{{arch}}/{{current_version}}", t),
            "https://u.example/tillwright/update/windows/x86_64/2.1.5");
  EXPECT_EQ(fill_endpoint("https://u.example/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D", t),
            "https://u.example/windows/x86_64/2.1.5");
  EXPECT_EQ(fill_endpoint("https://u.example/{{bundle_type}}/latest.json", t), "https://u.example/nsis/latest.json");
  EXPECT_EQ(fill_endpoint("https://u.example/releases/latest/download/latest.json", t),
            "https://u.example/releases/latest/download/latest.json");
}

// Pre-release parts compare piece by piece: beta.2 is before beta.10 because numbers compare as
// numbers, rc is after beta as text, and a bare number such as 1 sorts before a word. A leading v
// and the +build part do not count.
TEST(UpdateVersion, OrderOfVersions) {
  struct Case {
    const char *a, *b;
    // The result is matched exactly, so compare_versions has to answer 1, 0 or -1 and not just a
    // value of the right sign.
    int order;
  } cases[] = {
      {"2.1.6", "2.1.5", 1},        {"2.1.5", "2.1.5", 0},       {"v2.1.5", "2.1.5", 0},
      {"2.1.4", "2.1.5", -1},       {"2.10.0", "2.9.9", 1},      {"3.0.0-beta.1", "3.0.0", -1},
      {"3.0.0-beta.2", "3.0.0-beta.10", -1}, {"3.0.0-rc.1", "3.0.0-beta.9", 1}, {"3.0.0-1", "3.0.0-alpha", -1},
      {"2.1.5+build.7", "2.1.5", 0},
  };
  for (const auto& c : cases) {
    auto r = compare_versions(c.a, c.b);
    ASSERT_TRUE(r) << c.a << " " << r.error();
    EXPECT_EQ(r.value(), c.order) << c.a << " vs " << c.b;
  }
  // A version needs all three numbers. 2.1 is an error rather than being read as 2.1.0, and one
  // bad side is enough to fail the comparison.
  EXPECT_FALSE(compare_versions("2.1", "2.1.5"));
  EXPECT_FALSE(compare_versions("latest", "2.1.5"));
}

// A release comes either with url and signature at the top level or with a platforms map. The map
// is searched by target and arch joined with a dash, here linux-x86_64.
TEST(ReleaseDescription, DynamicAndStaticForms) {
  UpdateTarget t{"linux", "x86_64", "2.1.5", "unknown"};
  auto dynamic = parse_release(R"({"version":"2.2.0","notes":"n","url":"https://h/p.exe","signature":"s"})", t);
  ASSERT_TRUE(dynamic) << dynamic.error();
  EXPECT_EQ(dynamic->version, "2.2.0");
  EXPECT_EQ(dynamic->notes, "n");
  EXPECT_EQ(dynamic->url, "https://h/p.exe");

  // The Windows entry comes first, so taking the first platform would give w.exe and fail. Leaving
  // out notes yields an empty string, not an error.
  auto fixed = parse_release(R"({"version":"v2.2.0","pub_date":"2025-01-01T00:00:00Z","platforms":{
      "windows-x86_64":{"url":"https://h/w.exe","signature":"w"},
      "linux-x86_64":{"url":"https://h/l.bin","signature":"l"}}})", t);
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_EQ(fixed->url, "https://h/l.bin");
  EXPECT_EQ(fixed->signature, "l");
  EXPECT_EQ(fixed->notes, "");
  EXPECT_EQ(*fixed->pub_date, "2025-01-01T00:00:00Z");

  struct Bad {
    const char* body;
    // A fragment of the error text. Each body is broken in one way, so the fragment shows which
    // check refused it.
    const char* says;
  } bad[] = {
      {"not json", "not a JSON object"},
      {R"({"url":"https://h/p","signature":"s"})", "no version"},
      {R"({"version":"soon","url":"https://h/p","signature":"s"})", "not a version"},
      {R"({"version":"2.2.0","url":"http://h/p","signature":"s"})", "not https"},
      {R"({"version":"2.2.0","platforms":{"windows-x86_64":{"url":"https://h","signature":"s"}}})",
       "no package for linux-x86_64"},
      {R"({"version":"2.2.0","url":"https://h/p","signature":""})", "no signature"},
  };
  for (const auto& b : bad) {
    auto r = parse_release(b.body, t);
    ASSERT_FALSE(r) << b.body;
    EXPECT_NE(r.error().find(b.says), std::string::npos) << r.error();
  }
}

TEST(ReleaseDescription, NestingPastTheCapIsRefusedBeforeItIsRead) {
  UpdateTarget t{"linux", "x86_64", "2.1.5", "unknown"};
  // Wraps the number 1 in the given count of arrays or objects: two array levels give
  // "extra":[[1]]. The surrounding description adds one level, so 511 makes 512 and passes, while
  // 512 makes 513 and is refused.
  auto with_extra = [](std::size_t levels, bool objects) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
      open += objects ? R"({"a":)" : "[";
      close += objects ? "}" : "]";
    }
    return R"({"version":"2.2.0","url":"https://h/p","signature":"s","extra":)" + open + "1" + close + "}";
  };
  // The description itself is the first of the 512 levels.
  for (bool objects : {false, true}) {
    auto at_cap = parse_release(with_extra(511, objects), t);
    ASSERT_TRUE(at_cap) << at_cap.error();
    EXPECT_EQ(at_cap->version, "2.2.0");
    // One level too many and a million too many must give the same message, so the answer does not
    // depend on how far past the cap the text goes.
    for (std::size_t levels : {512, 1'000'000}) {
      auto r = parse_release(with_extra(levels, objects), t);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "JSON nested deeper than 512 levels in the release description");
    }
  }
}

// Two signature forms times two encodings make four rounds. The parser has to tell plain minisign
// text from its base64 wrapping by itself, and the trusted comment must survive with its tab.
TEST(Minisign, GoodSignaturesVerifyInBothFormsAndEncodings) {
  TestKey key = TestKey::make(7);
  auto pub = parse_minisign_pubkey(key.setting());
  ASSERT_TRUE(pub) << pub.error();
  const std::string file = "installer bytes \x01\x02\x03";
  for (bool prehashed : {true, false}) {
    std::string text = key.sign(file, "timestamp:1\tfile:Quenby_2.2.0_x64-setup.exe", prehashed);
    for (const std::string& given : {text, b64(text)}) {
      auto sig = parse_minisign_signature(given);
      ASSERT_TRUE(sig) << sig.error();
      EXPECT_EQ(sig->prehashed, prehashed);
      EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:Quenby_2.2.0_x64-setup.exe");
      EXPECT_TRUE(verify_minisign(*pub, *sig, file)) << prehashed;
    }
  }
}

TEST(Minisign, RefusesAnotherKeyATamperedCommentOrFile) {
  // Two calls of make(7) share a key id but give different keys, which is what the impostor case
  // below needs.
  TestKey ours = TestKey::make(7), theirs = TestKey::make(9), same_id = TestKey::make(7);
  auto pub = parse_minisign_pubkey(ours.setting());
  ASSERT_TRUE(pub);
  const std::string file = "installer";
  const std::string comment = "timestamp:1\tfile:Quenby_2.2.0_x64-setup.exe";

  auto other = parse_minisign_signature(theirs.sign(file, comment));
  // Parsing looks at the form alone, so a stranger's signature parses well and is refused at the
  // verify step.
  ASSERT_TRUE(other);
  EXPECT_FALSE(verify_minisign(*pub, *other, file));
  // Same key id, another key: caught by the signature itself.
  auto impostor = parse_minisign_signature(same_id.sign(file, comment));
  ASSERT_TRUE(impostor);
  EXPECT_FALSE(verify_trusted_comment(*pub, *impostor));

  std::string text = ours.sign(file, comment);
  std::string tampered = text;
  // The replacement has the same length and leaves the base64 lines alone, so the text still
  // parses and just the signed comment differs.
  tampered.replace(tampered.find("2.2.0"), 5, "9.9.9");
  auto t = parse_minisign_signature(tampered);
  ASSERT_TRUE(t);
  auto r = verify_trusted_comment(*pub, *t);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("trusted comment"), std::string::npos);
  // The file's own signature is intact: only the comment check can refuse,
  // and install's re-check relies on verify_minisign alone.
  auto whole = verify_minisign(*pub, *t, file);
  ASSERT_FALSE(whole);
  // Equal texts prove that verify_minisign stopped at the comment and not at the file's bytes.
  EXPECT_EQ(whole.error(), r.error());

  auto good = parse_minisign_signature(text);
  ASSERT_TRUE(good);
  // The comment check needs no file, so it passes here. One extra byte in the file is then enough
  // for the full check to fail.
  EXPECT_TRUE(verify_trusted_comment(*pub, *good));
  EXPECT_FALSE(verify_minisign(*pub, *good, file + "x"));
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  TestKey key = TestKey::make(1);
  // The cases fail at successive stages: nothing to read, not base64, no comment line, a key line
  // that decodes to three bytes, and a real key cut short.
  for (const std::string& bad : {std::string(""), std::string("   "), std::string("not base64!"),
                                 b64("no comment line\nRWQ\n"), b64("untrusted comment: x\nAAAA\n"),
                                 key.setting().substr(0, 100)})
    EXPECT_FALSE(parse_minisign_pubkey(bad)) << bad;
  // The third text has all four lines but AAAA is just three bytes, too short for a signature. The
  // last one is good base64 around text that is no signature.
  for (const std::string& bad :
       {std::string(""), std::string("untrusted comment: x\n"), std::string("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
        b64("hello")})
    EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
}

}  // namespace
}  // namespace quenby::shell
