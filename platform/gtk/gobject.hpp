// Owning references to GObject instances and to reference-counted boxed types, so every path
// releases what it holds and the release order is visible in the code.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tarp::gtk {

// Owns one reference of a reference-counted value. `Unref` releases it, `Ref` adds one.
template <typename T, void (*Unref)(T*), T* (*Ref)(T*)>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller already holds (a "transfer full" result).
  static Owned adopt(T* value) { return Owned(value); }
  // Adds a reference of its own to a borrowed value.
  static Owned share(T* value) { return Owned(value ? Ref(value) : nullptr); }

  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  ~Owned() { reset(); }

  void reset() {
    if (value_) Unref(std::exchange(value_, nullptr));
  }
  T* get() const { return value_; }
  T* release() { return std::exchange(value_, nullptr); }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  explicit Owned(T* value) : value_(value) {}
  T* value_ = nullptr;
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

// A string that GLib allocated and the caller must g_free.
class GlibString {
 public:
  explicit GlibString(char* text) : text_(text) {}
  GlibString(const GlibString&) = delete;
  GlibString& operator=(const GlibString&) = delete;
  ~GlibString() { g_free(text_); }
  const char* get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  char* text_;
};

}  // namespace tarp::gtk
