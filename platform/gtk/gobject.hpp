// Owners of GObject instances, reference-counted boxed types and the GLib values a caller must
// free, so every path releases what it holds and the release order is visible in the code.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <utility>

namespace tarp::gtk {

// A value with one owner and no reference count, freed with `Free`.
template <typename T, void (*Free)(T*)>
class Unique {
 public:
  Unique() = default;
  // Takes over a value the caller owns (a "transfer full" result).
  explicit Unique(T* value) : value_(value) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  ~Unique() { reset(); }

  void reset() {
    if (value_) Free(std::exchange(value_, nullptr));
  }
  T* get() const { return value_; }
  T* release() { return std::exchange(value_, nullptr); }
  // For the out-parameters that GLib fills (`GError**`, `gchar**`): frees what is held first.
  T** out() {
    reset();
    return &value_;
  }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  T* value_ = nullptr;
};

// Owns one reference of a reference-counted value. `Unref` releases it, `Ref` adds one.
template <typename T, void (*Unref)(T*), T* (*Ref)(T*)>
class Owned : public Unique<T, Unref> {
 public:
  Owned() = default;
  // Takes over a reference the caller already holds (a "transfer full" result).
  static Owned adopt(T* value) { return Owned(value); }
  // Adds a reference of its own to a borrowed value.
  static Owned share(T* value) { return Owned(value ? Ref(value) : nullptr); }

 private:
  explicit Owned(T* value) : Unique<T, Unref>(value) {}
};

template <typename T>
void object_unref(T* value) {
  g_object_unref(value);
}
template <typename T>
T* object_ref(T* value) {
  return static_cast<T*>(g_object_ref(value));
}

// A GObject reference. A floating reference handed to `adopt` is sunk first, so the owner
// always holds a full reference.
template <typename T>
using ObjectRef = Owned<T, object_unref<T>, object_ref<T>>;

template <typename T>
ObjectRef<T> adopt_object(T* value) {
  if (value && g_object_is_floating(value)) g_object_ref_sink(value);
  return ObjectRef<T>::adopt(value);
}

// Reference-counted GLib and WebKit values that are not GObjects.
using BytesRef = Owned<GBytes, g_bytes_unref, g_bytes_ref>;
using HashTableRef = Owned<GHashTable, g_hash_table_unref, g_hash_table_ref>;
using MainContextRef = Owned<GMainContext, g_main_context_unref, g_main_context_ref>;
using VariantRef = Owned<GVariant, g_variant_unref, g_variant_ref>;

// A GVariant whose floating reference (a constructor's result) is sunk first, so the owner
// always holds a full reference.
inline VariantRef adopt_variant(GVariant* value) {
  if (value && g_variant_is_floating(value)) g_variant_ref_sink(value);
  return VariantRef::adopt(value);
}

// Copies `size` bytes into a new GBytes.
inline BytesRef make_bytes(const void* data, std::size_t size) {
  return BytesRef::adopt(g_bytes_new(data, size));
}

// The reference-counted boxed types of WebKit.
using UserScriptRef = Owned<WebKitUserScript, webkit_user_script_unref, webkit_user_script_ref>;
using ScriptReplyRef = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref,
                             webkit_script_message_reply_ref>;

inline void free_string(gchar* text) {
  g_free(text);
}

// A string that GLib allocated and the caller must g_free.
using GlibString = Unique<gchar, free_string>;

// A GError that the caller must free.
class GlibError : public Unique<GError, g_error_free> {
 public:
  // The error's message, or `fallback` when there is no error.
  const char* message(const char* fallback = "") const { return get() ? get()->message : fallback; }
};

}  // namespace tarp::gtk
