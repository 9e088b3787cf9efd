// No Qt header may come into this file: glib's headers use `signals` as an identifier.
#include "SecretServiceBackend.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Matched by name as well as by attributes, so items another program happens to file under the
// same attribute names are never read or replaced.
const SecretSchema kSchema = {
    "com.orvel.tarnwick.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Cancels the call in flight once the time-out passes. libsecret's synchronous calls honour the
// cancellable even while the bus connection is still authenticating, which is where a bus that
// accepts but never answers would otherwise hold the caller forever.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : m_cancellable(g_cancellable_new())
        , m_watch([this, timeout] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, timeout, [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_watch.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch; // last: starts once everything it uses exists
};

// Errors are dropped unread: their texts are not needed and nothing here may log.
void discard(GError* error)
{
    if (error)
        g_error_free(error);
}

} // namespace

namespace SecretServiceBackend {

Lookup lookup(const std::string& service, const std::string& account, std::chrono::milliseconds timeout)
{
    Deadline deadline(timeout);
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
    if (!secrets) {
        discard(error);
        return {Access::missing, std::nullopt};
    }
    GHashTable* attributes =
        secret_attributes_build(&kSchema, "service", service.c_str(), "account", account.c_str(), nullptr);
    // Searched without unlocking first: a locked collection still answers which item matches, and
    // only that tells "locked" apart from "absent".
    GList* items =
        secret_service_search_sync(secrets, &kSchema, attributes, SECRET_SEARCH_NONE, deadline.cancellable(), &error);
    g_hash_table_unref(attributes);
    if (error) {
        discard(error);
        g_object_unref(secrets);
        return {Access::missing, std::nullopt};
    }
    if (!items) {
        g_object_unref(secrets);
        return {Access::reachable, std::nullopt};
    }

    Lookup out{Access::reachable, std::nullopt};
    auto* item = static_cast<SecretItem*>(items->data);
    bool locked = secret_item_get_locked(item);
    if (locked) {
        GList* toUnlock = g_list_append(nullptr, item);
        // Prompts the user; a refused prompt, or one no prompter could show, leaves the item locked.
        // The answer counts what was unlocked: the item's own property is only refreshed later.
        locked = secret_service_unlock_sync(secrets, toUnlock, deadline.cancellable(), nullptr, &error) < 1;
        g_list_free(toUnlock);
        discard(std::exchange(error, nullptr));
    }
    if (locked) {
        out.access = Access::locked;
    } else if (!secret_item_load_secret_sync(item, deadline.cancellable(), &error)) {
        const bool isLocked = error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
        discard(error);
        out.access = isLocked ? Access::locked : Access::missing;
    } else if (SecretValue* value = secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        out.bytes.emplace(bytes ? bytes : "", bytes ? length : 0);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(secrets);
    return out;
}

bool store(const std::string& service, const std::string& account, const std::string& secret,
           std::chrono::milliseconds timeout)
{
    Deadline deadline(timeout);
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // The label is what keyring managers show; the account name is no secret.
    const gboolean stored = secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, account.c_str(),
                                                              value, deadline.cancellable(), &error, "service",
                                                              service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    discard(error);
    return stored;
}

void clear(const std::string& service, const std::string& account, std::chrono::milliseconds timeout)
{
    Deadline deadline(timeout);
    GError* error = nullptr;
    secret_password_clear_sync(&kSchema, deadline.cancellable(), &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    discard(error);
}

} // namespace SecretServiceBackend
