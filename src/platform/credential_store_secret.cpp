// The credential store over the Secret Service (libsecret): one item per (service, user) pair.
#include <libsecret/secret.h>

#include "platform/credential_store.h"

namespace talvenne::platform {
namespace {

// With SECRET_SCHEMA_NONE, libsecret matches on the schema's name as well as the attributes, so
// changing either would leave items already stored unfound. The attribute with a null name ends
// the list.
const SecretSchema* schema() {
  static const SecretSchema value = {"org.velmora.Talvenne.Credential",
                                     SECRET_SCHEMA_NONE,
                                     {
                                         {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     },
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// The error's text, and the error freed.
AppError take_error(GError* error, const char* fallback) {
  // The message is copied before the error is freed. A failure may come without an error object;
  // the fallback text then serves.
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return error_from_text(std::move(text));
}

// Keeps only the two names, neither a connection nor the secret: each call finds the item anew by
// both attributes, and blocks its thread until the service has answered.
class SecretEntry final : public CredentialEntry {
 public:
  SecretEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  Result<std::string> read() override {
    GError* error = nullptr;
    // The trailing arguments are name and value pairs that must use the schema's attribute names
    // and end with a null pointer.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "username",
                                                user_.c_str(), nullptr);
    if (error) return take_error(error, "could not read the entry");
    // Null without an error means that nothing matched, as opposed to a lookup that failed.
    if (!secret) return error_from_static_text("no entry in the credential store");
    // Copied first, since libsecret owns the returned buffer's allocation and it must go back
    // through secret_password_free.
    std::string text(secret);
    secret_password_free(secret);
    return text;
  }

  Result<void> write(std::string_view secret) override {
    GError* error = nullptr;
    // libsecret takes zero-terminated text, which a string_view does not promise.
    const std::string text(secret);
    // For people to read, as in "service (user)"; lookups go by the attributes instead.
    const std::string label = service_ + " (" + user_ + ")";
    gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &error,
                                   "service", service_.c_str(), "username", user_.c_str(), nullptr);
    if (error || !stored) return take_error(error, "the credential store refused the entry");
    return {};
  }

  Result<void> remove() override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "username",
                                                  user_.c_str(), nullptr);
    if (error) return take_error(error, "could not delete the entry");
    // False with no error set means that no item matched.
    if (!removed) return error_from_static_text("no entry in the credential store");
    return {};
  }

 private:
  std::string service_;
  std::string user_;
};

class SecretStore final : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
    GError* error = nullptr;
    // Connecting here only shows that a service can be reached, so a missing one fails at open.
    // The reference is dropped at once because the entry's calls find the service themselves.
    SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!connection) return take_error(error, "no Secret Service on this session bus");
    g_object_unref(connection);
    return std::unique_ptr<CredentialEntry>(std::make_unique<SecretEntry>(std::string(service), std::string(user)));
  }
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() { return std::make_shared<SecretStore>(); }

}  // namespace talvenne::platform
