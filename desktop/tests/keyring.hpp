// gnome-keyring on the test's own session bus (the test runs under dbus-run-session), with its files in the test's
// home ($HOME, $XDG_DATA_HOME and $XDG_RUNTIME_DIR set by the test before).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

#include "child.hpp"

namespace varkolin::test {

// Asked without starting anything: a bus-activated keyring would take the name from the test's own.
inline bool secret_service_on_bus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

inline bool default_collection_ready() {
    if (!secret_service_on_bus()) return false;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (service == nullptr) return false;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    const bool ready = collection != nullptr && !secret_collection_get_locked(collection);
    if (collection != nullptr) g_object_unref(collection);
    g_object_unref(service);
    return ready;
}

// Starts the daemon with a login keyring made and unlocked with `password`; null when it did not come up. `env`
// entries go to the daemon's environment.
inline std::unique_ptr<Child> start_keyring(const std::string& password, const std::vector<std::string>& env = {}) {
    // libsecret keeps one connection to the service per process: one to a daemon an earlier test ended is dropped.
    secret_service_disconnect();
    auto daemon = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        env);
    if (!daemon->started()) return nullptr;
    daemon->write_stdin(password);  // makes and unlocks the login keyring with this password
    daemon->close_stdin();
    // Ready once the login keyring exists and is the default collection; before that a store would prompt.
    for (int i = 0; i < 100; ++i) {
        if (default_collection_ready()) return daemon;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// Locks the login keyring, as after a screen lock or a log-in that did not unlock it; false when it could not.
inline bool lock_default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (service == nullptr) return false;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    bool locked = false;
    if (collection != nullptr) {
        GList* list = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, list, nullptr, nullptr, nullptr) == 1;
        g_list_free(list);
        g_object_unref(collection);
    }
    g_object_unref(service);
    return locked;
}

}  // namespace varkolin::test
