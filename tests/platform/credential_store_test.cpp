/*
 * Runs store_login, read_stored_login and delete_stored_login against the real Secret Service on
 * the session bus. The fixture first probes for that service and skips the test when there is
 * none. It then gives the test a target name of its own and deletes that entry at the end, so
 * tests neither see nor leave each other's tokens. Entries from other programs are written through
 * libsecret directly, past the store's own checks, and then read back through the store.
 */
#include "platform/credential_store.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include <libsecret/secret.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// The static lives until the program ends, so libsecret may keep the pointer. The readable cases
// of ForeignBlobsReadAsNoToken pass only if the store's own lookup matches entries written with
// this schema name and its one attribute, target.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.tarnwick.launcher.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

bool secret_service_reachable() {
  // Checked first, so that without a bus address no connection is tried at all.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return false;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (service == nullptr) return false;
  // secret_service_get_sync hands the caller a reference, which the probe gives back.
  g_object_unref(service);
  return true;
}

// What another program might have left under our target.
void store_foreign(const std::string& target, const std::string& blob) {
  // The size is passed on its own, so a blob with a NUL in it is stored whole.
  SecretValue* value =
      secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/octet-stream");
  GError* error = nullptr;
  // An entry with the same target is replaced, so a test can call this repeatedly for one target.
  // The last nullptr ends the list of attribute pairs.
  secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, "other", value, nullptr, &error,
                                    "target", target.c_str(), nullptr);
  // Released before the assertion, which returns from the function when it fails.
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
}

class CredentialStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!secret_service_reachable())
      GTEST_SKIP() << "no Secret Service on the session bus; run the tests through scripts/run-with-keyring";
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, the counter the tests within
    // one: process 4242 gets Tarnwick/test-4242-0/refresh first, then
    // Tarnwick/test-4242-1/refresh.
    target_ = "Tarnwick/test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "/refresh";
  }
  void TearDown() override {
    // TearDown also runs after a skip. The target is then still empty and the absent service is
    // not called.
    if (!target_.empty()) (void)delete_stored_login(target_);
  }
  std::string target_;
};

TEST_F(CredentialStoreTest, RoundTripReplaceAndDelete) {
  ASSERT_TRUE(store_login(target_, "first-token"));
  auto read = read_stored_login(target_);
  // Two layers: the outer result says whether the call worked, the inner optional whether a token
  // is there.
  ASSERT_TRUE(read) << read.error().full_text();
  EXPECT_EQ(read->value_or("<none>"), "first-token");

  ASSERT_TRUE(store_login(target_, "second-token"));
  EXPECT_EQ(read_stored_login(target_)->value_or("<none>"), "second-token");

  // Another target is a separate entry.
  const std::string other = target_ + "-other";
  EXPECT_FALSE(read_stored_login(other)->has_value());

  ASSERT_TRUE(delete_stored_login(target_));
  auto gone = read_stored_login(target_);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

TEST_F(CredentialStoreTest, MissingEntryIsNoTokenAndDeletes) {
  auto read = read_stored_login(target_);
  ASSERT_TRUE(read) << read.error().full_text();
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(delete_stored_login(target_));
  EXPECT_TRUE(delete_stored_login(target_));
}

TEST_F(CredentialStoreTest, TokenLengthLimits) {
  // 2560 bytes is the longest token taken. The loop below tries both sides of the range, 0 and
  // 2561 bytes.
  const std::string largest(2560, 't');
  ASSERT_TRUE(store_login(target_, largest));
  EXPECT_EQ(read_stored_login(target_)->value_or(""), largest);

  for (const std::string& bad : {std::string(), std::string(2561, 't')}) {
    auto stored = store_login(target_, bad);
    ASSERT_FALSE(stored) << bad.size();
    EXPECT_EQ(stored.error().outermost(), "Die Anmeldebestätigung ist ungültig.");
    // Refused before the store is touched: the earlier token stays.
    EXPECT_EQ(read_stored_login(target_)->value_or(""), largest);
  }
}

TEST_F(CredentialStoreTest, ForeignBlobsReadAsNoToken) {
  struct Case {
    const char* what;
    std::string blob;
    bool readable;
  };
  // An unreadable blob must read as a missing token, not as an error. The last case gives its
  // length, 3, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"not UTF-8", std::string("tok\xff\xfe"), false},
      {"overlong encoding", std::string("\xc0\xaf"), false},
      {"3000 bytes", std::string(3000, 'a'), false},
      {"2560 multi-byte UTF-8",
       [] {
         // Two bytes a round reach exactly 2560 after 1280 rounds, so the limit counts bytes and
         // no character is cut.
         std::string s;
         while (s.size() < 2560) s += "\xc3\xa4";
         return s;
       }(),
       true},
      {"UTF-8 with NUL", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_foreign(target_, c.blob);
    auto read = read_stored_login(target_);
    ASSERT_TRUE(read) << read.error().full_text();
    if (c.readable)
      EXPECT_EQ(read->value_or("<none>"), c.blob);
    else
      EXPECT_FALSE(read->has_value());
  }
}

} // namespace
} // namespace tarnwick::platform
