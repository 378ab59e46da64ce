// What the engine request tests share: a vault in memory and a client signed in against the
// stand-in. Coroutines run to their end through the shared run_coroutine.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "auth/device_key.h"
#include "engine/engine_client.h"
#include "engine_stand_in.h"
#include "run_coroutine.h"

namespace talvenne::engine::testing {

// A vault in memory that can be told to refuse, and that lets a test look at each save.
class MemoryVault final : public platform::CredentialStore {
 public:
  std::optional<std::string> text;
  bool refuse_writes = false;
  int writes = 0;  // taken
  int tries = 0;   // taken or refused
  std::function<void(const std::string&)> on_write;

  Result<std::unique_ptr<platform::CredentialEntry>> open(std::string_view, std::string_view) override {
    return std::unique_ptr<platform::CredentialEntry>(std::make_unique<Entry>(*this));
  }

 private:
  struct Entry final : platform::CredentialEntry {
    explicit Entry(MemoryVault& vault) : vault(vault) {}
    Result<std::string> read() override {
      if (!vault.text) return error_from_static_text("no entry");
      return *vault.text;
    }
    Result<void> write(std::string_view secret) override {
      ++vault.tries;
      if (vault.refuse_writes) return error_from_static_text("the store is locked");
      if (vault.on_write) vault.on_write(std::string(secret));
      vault.text = std::string(secret);
      ++vault.writes;
      return {};
    }
    Result<void> remove() override {
      vault.text.reset();
      return {};
    }
    MemoryVault& vault;
  };
};

// Pairs a new key with the stand-in and returns the signed-in client.
struct SignedIn {
  std::shared_ptr<http::HttpClient> http;
  std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
  std::shared_ptr<EngineClient> client;
  records::Credentials credentials;
};

inline SignedIn sign_in(const test::EngineStandIn& engine, http::HttpClient::Options options = {}) {
  SignedIn out;
  out.http = std::make_shared<http::HttpClient>(options);
  auto key = auth::make_device_key();
  auto tokens = test::run_coroutine(pair_device(*out.http, engine.url(), "123456", "Talvenne on test", *key));
  EXPECT_TRUE(tokens.ok()) << (tokens ? "" : tokens.error().joined());
  out.credentials =
      records::Credentials{engine.url(), tokens->deviceId, tokens->kind, key->key_text(), tokens->refreshToken};
  out.client = new_engine_client(out.http, auth::TokenState::after_pairing(out.credentials, *tokens), out.vault);
  return out;
}

// Each request the program sent that carried a proof passed the stand-in's own check.
inline void expect_every_proof_good(const test::EngineStandIn& engine) {
  for (const auto& request : engine.requests()) {
    if (request.has_dpop) {
      EXPECT_TRUE(request.dpop_ok) << request.path << ": " << request.dpop_reason;
    }
  }
}

// Sets (or, given none, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name, std::optional<std::string>(value)) {}
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, std::optional<std::string>(value)) {}
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline int count_path(const std::vector<test::RecordedRequest>& requests, std::string_view path) {
  return static_cast<int>(
      std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; }));
}

}  // namespace talvenne::engine::testing
