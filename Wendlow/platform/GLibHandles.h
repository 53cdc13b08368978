#pragma once

// The one family of owning handles for what GLib, GObject and JSON-GLib hand out: each handle
// holds one reference (or the memory) and gives it back when it goes, on every path. Free of
// GTK, for every layer. Function-local C-style code may use g_autoptr/g_autofree instead.

#include <glib-object.h>
#include <json-glib/json-glib.h>

#include <memory>

namespace wendlow {

// One reference to a GObject, released with g_object_unref.
struct GObjectRelease {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <typename T>
GObjectPtr<T> adoptObject(T* object) {
    return GObjectPtr<T>(object);
}

// Takes a reference of our own; a floating reference (a fresh widget) is sunk.
template <typename T>
GObjectPtr<T> retainObject(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr<T>(object);
}

// How each other type is given back; a type without a release here cannot be held.
template <typename T>
struct GLibRelease;
template <>
struct GLibRelease<char> {
    void operator()(char* text) const { g_free(text); }
};
template <>
struct GLibRelease<GVariant> {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
template <>
struct GLibRelease<GSource> {
    void operator()(GSource* source) const { g_source_unref(source); }
};
template <>
struct GLibRelease<GBytes> {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
template <>
struct GLibRelease<GUri> {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
template <>
struct GLibRelease<GError> {
    void operator()(GError* error) const { g_error_free(error); }
};
template <>
struct GLibRelease<GKeyFile> {
    void operator()(GKeyFile* keyFile) const { g_key_file_unref(keyFile); }
};
template <>
struct GLibRelease<JsonNode> {
    void operator()(JsonNode* node) const { json_node_unref(node); }
};

template <typename T>
using GLibPtr = std::unique_ptr<T, GLibRelease<T>>;

// Takes over what the caller owns: memory from g_malloc, a reference from a "new" or "ref".
template <typename T>
GLibPtr<T> adoptGLib(T* owned) {
    return GLibPtr<T>(owned);
}

}  // namespace wendlow
