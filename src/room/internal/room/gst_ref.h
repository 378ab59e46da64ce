// One owner for a GStreamer or GLib reference: the reference is given back when the holder goes,
// on every path out, so no unref has to be paired by hand. Move-only, like the reference itself.
#pragma once

#include <gst/gst.h>

#include <string>
#include <utility>

namespace talvenne::room {

namespace unref {
struct Object {  // GstObject and its kinds (elements, pads, clocks, transceivers, channels)
  void operator()(gpointer p) const { gst_object_unref(p); }
};
struct PlainObject {  // a plain GObject, not one of GStreamer's
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct MiniObject {  // caps, events, messages, buffers
  void operator()(gpointer p) const { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
};
struct Error {
  void operator()(GError* e) const { g_error_free(e); }
};
}  // namespace unref

template <class T, class Unref = unref::Object>
class GstRef {
 public:
  GstRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return, a floating one sunk).
  explicit GstRef(T* owned) noexcept : p_(owned) {}
  ~GstRef() { reset(); }
  GstRef(GstRef&& other) noexcept : p_(other.release()) {}
  GstRef& operator=(GstRef&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GstRef(const GstRef&) = delete;
  GstRef& operator=(const GstRef&) = delete;

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Hands the reference on: the caller owns it now.
  [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }
  void reset(T* owned = nullptr) noexcept {
    if (T* old = std::exchange(p_, owned)) Unref{}(old);
  }
  // For an out parameter that returns a new reference (g_object_get, a GError**).
  T** out() noexcept {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

using CapsRef = GstRef<GstCaps, unref::MiniObject>;
using EventRef = GstRef<GstEvent, unref::MiniObject>;
using ErrorRef = GstRef<GError, unref::Error>;

// A new reference of our own to an object someone else holds.
template <class T>
GstRef<T> add_ref(T* borrowed) {
  return GstRef<T>(borrowed ? static_cast<T*>(gst_object_ref(borrowed)) : nullptr);
}

// A new object (floating, as a factory makes it) as ours.
template <class T>
GstRef<T> sink_ref(T* floating) {
  return GstRef<T>(floating ? static_cast<T*>(gst_object_ref_sink(floating)) : nullptr);
}

// The text of an error, or `otherwise` when there is none.
inline std::string error_text(const ErrorRef& error, const char* otherwise) {
  return error ? error->message : otherwise;
}

// A string GLib handed over (to be freed with g_free), as ours; "" for none.
inline std::string take_string(gchar* owned) {
  std::string out = owned ? owned : "";
  g_free(owned);
  return out;
}

}  // namespace talvenne::room
