// The signed update manifest: manifests signed by scripts/sign-manifest with
// the test key (tests/keys/update-test-key.pem) are checked here against the
// program's reading of the signed form, natively through OpenSSL and under
// Wine through CNG. Any change to a signed manifest must be refused; a
// valid one is offered only for this product and a newer version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/unt_updatemanifest.h"

namespace {

const base::EcP256PublicKey kTestKey = {
#include "app/keys/update_test_key.inc"
};
const base::EcP256PublicKey kReleaseKey = {
#include "app/keys/update_release_key.inc"
};
const std::vector<base::EcP256PublicKey> kTestOnly = {kTestKey};
const std::vector<base::EcP256PublicKey> kAsShipped = {kReleaseKey};

// scripts/sign-manifest --key tests/keys/update-test-key.pem --package P --version 9.1.0 ...
const std::string kNewer =
    "product=Tarvolen-Merrowick\n"
    "version=9.1.0\n"
    "notes=更稳定，更快\n"
    "installer=/Tarvolen-Merrowick-9.1.0.msi\n"
    "sha256=a9f52d389992a5c19182d544457a9af07c8a045bbb27547fee14bb906ca024d7\n"
    "size=15\n"
    "signature=36f573d16757edaa335a1d57f828c593e38d8d9de478ca7f55482472432f8709"
    "b96d2066782ffb352081ad5b531bfcf4ac56556f18f2e9a887100b43cd58ef07\n";
// The same package published as 1.7.6.
const std::string kOlder =
    "product=Tarvolen-Merrowick\n"
    "version=1.7.6\n"
    "notes=\n"
    "installer=/Tarvolen-Merrowick-1.7.6.msi\n"
    "sha256=a9f52d389992a5c19182d544457a9af07c8a045bbb27547fee14bb906ca024d7\n"
    "size=15\n"
    "signature=9fb23dccfa8aa581039d19951655bda4648c194c3bda3250d2ffe1f6331b0902"
    "8344d11365a30acf81f29cd69f6fc162f1d4ab2e59c083885c16aee9b9ac5489\n";
// Signed with the same key for another product.
const std::string kOtherProduct =
    "product=Tarvolen-Other\n"
    "version=9.1.0\n"
    "notes=\n"
    "installer=/o.msi\n"
    "sha256=a9f52d389992a5c19182d544457a9af07c8a045bbb27547fee14bb906ca024d7\n"
    "size=15\n"
    "signature=363b15d04d00e8ba2a3122f89bc4e3f68afdc79fd2a76231e4503067202f8c5f"
    "3f220052c11f3a0ebaf010012c3e209e94720506b373f3a85dd16c490b3e1c94\n";

app::VersionCheckResult::Outcome Judge(const std::string& text, std::string_view running = "1.7.6",
                                       const std::vector<base::EcP256PublicKey>& keys = kTestOnly) {
  return app::JudgeVersionReply(text, running, keys).outcome;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at + 1));
    at = end + 1;
  }
  return lines;
}

TEST(UpdateManifest, SignedFormAndAValidSignatureOffersTheNewerVersion) {
  std::string why;
  const auto m = app::ParseSignedManifest(kNewer, &why);
  ASSERT_TRUE(m) << why;
  EXPECT_EQ(m->signedBytes, kNewer.substr(0, kNewer.find("signature=")));
  const auto r = app::JudgeVersionReply(kNewer, "1.7.6", kTestOnly);
  ASSERT_EQ(r.outcome, app::VersionCheckResult::Newer) << r.error;
  EXPECT_EQ(r.newest.product, "Tarvolen-Merrowick");
  EXPECT_EQ(r.newest.version, "9.1.0");
  EXPECT_EQ(r.newest.notes, "更稳定，更快");
  EXPECT_EQ(r.newest.installer, "/Tarvolen-Merrowick-9.1.0.msi");
  EXPECT_EQ(r.newest.sha256, "a9f52d389992a5c19182d544457a9af07c8a045bbb27547fee14bb906ca024d7");
  EXPECT_EQ(r.newest.size, 15u);

  // Line ends are not signed: CR LF lines, no end on the last line, and the
  // signature line anywhere read the same.
  std::string crlf;
  for (const auto& line : Lines(kNewer)) crlf += line.substr(0, line.size() - 1) + "\r\n";
  EXPECT_EQ(Judge(crlf), app::VersionCheckResult::Newer);
  EXPECT_EQ(Judge(kNewer.substr(0, kNewer.size() - 1)), app::VersionCheckResult::Newer);
  const auto lines = Lines(kNewer);
  std::string signatureFirst = lines.back();
  for (size_t i = 0; i + 1 < lines.size(); ++i) signatureFirst += lines[i];
  EXPECT_EQ(Judge(signatureFirst), app::VersionCheckResult::Newer);
}

TEST(UpdateManifest, AnyChangedByteMissingOrRepeatedLineIsRefused) {
  for (size_t i = 0; i < kNewer.size(); ++i) {
    for (const char bit : {'\x01', '\x80'}) {
      std::string changed = kNewer;
      changed[i] = static_cast<char>(changed[i] ^ bit);
      EXPECT_EQ(Judge(changed), app::VersionCheckResult::Refused) << "byte " << i << " ^ " << int(bit & 0xFF);
    }
  }
  const auto lines = Lines(kNewer);
  for (size_t drop = 0; drop < lines.size(); ++drop) {
    std::string without, twice;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i != drop) without += lines[i];
      twice += lines[i];
      if (i == drop) twice += lines[i];
    }
    EXPECT_EQ(Judge(without), app::VersionCheckResult::Refused) << "without " << lines[drop];
    EXPECT_EQ(Judge(twice), app::VersionCheckResult::Refused) << "twice " << lines[drop];
  }
  // A line added after signing, an empty line, a stray CR.
  EXPECT_EQ(Judge(kNewer + "mirror=https://elsewhere\n"), app::VersionCheckResult::Refused);
  EXPECT_EQ(Judge("\n" + kNewer), app::VersionCheckResult::Refused);
  EXPECT_EQ(Judge(kNewer + "\n"), app::VersionCheckResult::Refused);
  std::string cr = kNewer;
  cr.insert(cr.find("notes=") + 6, "\r");
  EXPECT_EQ(Judge(cr), app::VersionCheckResult::Refused);
  EXPECT_EQ(Judge(""), app::VersionCheckResult::Refused);
  EXPECT_EQ(Judge(std::string(app::kMaxManifestBytes + 1, 'a')), app::VersionCheckResult::Refused);
}

TEST(UpdateManifest, OnlyATrustedKeyThisProductAndANewerVersion) {
  // The program as shipped trusts the release key alone: the test key's
  // signature is worth nothing to it.
  const auto shipped = app::JudgeVersionReply(kNewer, "1.7.6", kAsShipped);
  EXPECT_EQ(shipped.outcome, app::VersionCheckResult::Refused);
  EXPECT_NE(shipped.error.find("签名无效"), std::string::npos);
  EXPECT_EQ(Judge(kNewer, "1.7.6", {}), app::VersionCheckResult::Refused);
  // A key of many and the right one among them.
  EXPECT_EQ(Judge(kNewer, "1.7.6", {kReleaseKey, kTestKey}), app::VersionCheckResult::Newer);
  // Keys or signatures that are not points or numbers of the curve.
  EXPECT_EQ(Judge(kNewer, "1.7.6", {base::EcP256PublicKey{}}), app::VersionCheckResult::Refused);
  std::string zero = kNewer.substr(0, kNewer.find("signature=")) + "signature=" + std::string(128, '0') + "\n";
  EXPECT_EQ(Judge(zero), app::VersionCheckResult::Refused);

  // Played back: a validly signed manifest of the running version (or an
  // older one) is never offered.
  EXPECT_EQ(Judge(kOlder, "1.7.6"), app::VersionCheckResult::NoNewer);
  EXPECT_EQ(Judge(kOlder, "1.8.0"), app::VersionCheckResult::NoNewer);
  EXPECT_EQ(Judge(kOlder, "1.7.5"), app::VersionCheckResult::Newer);  // the signature itself is good
  // Signed for another product.
  const auto other = app::JudgeVersionReply(kOtherProduct, "1.7.6", kTestOnly);
  EXPECT_EQ(other.outcome, app::VersionCheckResult::Refused);
  EXPECT_NE(other.error.find("Tarvolen-Other"), std::string::npos);
  // No reply at all.
  EXPECT_EQ(app::JudgeVersionReply(std::nullopt, "1.7.6", kTestOnly).outcome, app::VersionCheckResult::Failed);
}

TEST(UpdateManifest, HttpsOnlyExceptLoopback) {
  for (const char* ok : {"https://www.quorvel.com/version", "HTTPS://cdn.example/a.msi", "http://127.0.0.1/version",
                         "http://127.0.77.1:8077/version", "http://localhost:80/x"})
    EXPECT_TRUE(app::IsAllowedUpdateAddress(ok)) << ok;
#ifndef _WIN32
  // Wine's WinHttpCrackUrl reads the host of an IPv6 literal as "[": refused
  // there, which is safe (loopback http is for tests only).
  EXPECT_TRUE(app::IsAllowedUpdateAddress("http://[::1]:8080/version"));
#endif
  for (const char* refused : {"http://www.quorvel.com/version", "http://127.0.0.1.evil.com/version",
                              "http://127.0.0.1@evil.com/version", "http://evil.com\\@127.0.0.1/", "http://128.0.0.1/",
                              "http://127.0.0.256/", "http://127.1/", "ftp://127.0.0.1/", "file:///C:/x.msi",
                              "https://", "https://a b/", "//127.0.0.1/", "",
                              // Read as loopback by a naive parser, sent elsewhere by the platform's.
                              "http://127.0.0.1\\@evil.example/x.msi", "http://127.0.0.1:80#@evil/",
                              "http://[::1].evil.example/"})
    EXPECT_FALSE(app::IsAllowedUpdateAddress(refused)) << refused;
}

// The host judged is the cracker's, whatever the text seems to say.
TEST(UpdateManifest, JudgesTheHostTheCrackerYields) {
  auto says = [](std::string host, bool userInfo = false) {
    return [host, userInfo](std::string_view url) {
      return std::optional<app::CrackedUrl>(app::CrackedUrl{url.substr(0, 5) == "https", host, userInfo});
    };
  };
  EXPECT_FALSE(app::IsAllowedUpdateAddress("http://127.0.0.1/version", says("evil.example")));
  EXPECT_TRUE(app::IsAllowedUpdateAddress("http://127.0.0.1/version", says("127.0.0.1")));
  EXPECT_FALSE(app::IsAllowedUpdateAddress("https://quorvel.com/version", says("quorvel.com", true)));
  EXPECT_FALSE(app::IsAllowedUpdateAddress("https://quorvel.com/version", says("")));
  EXPECT_FALSE(app::IsAllowedUpdateAddress(
      "https://quorvel.com/version", [](std::string_view) { return std::optional<app::CrackedUrl>(); }));
}

}  // namespace
