// Small foundations every module shares: ending the program, messages on the console
// streams, the number form, and the allocation of scene records.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

// Ends the program with the given exit code. Every place that stops the run at once
// (internal errors, exhausted memory) goes through here.
[[noreturn]] void quit(int code);
struct QuitRun {
  int code;
};
// Called by quit() first: the writer takes back a file it has not finished.
extern void (*quit_cleanup)();

// Whether two words are the same text. The same address is the same text (the catalogue's
// names are kept by the nodes, and the program's own words are stored once); most words
// that differ differ in their first character, which is compared before the call.
inline bool is(const char* a, const char* b) {
  if (a == b) return true;
  if (a[0] != b[0]) return false;
  return a[0] == 0 || std::strcmp(a + 1, b + 1) == 0;
}

// Writes the %g form of v with the given significant digits into buf (at least 32 bytes)
// and returns the length. Arithmetic on extreme input can overflow; the text never holds
// an infinity or a NaN, which POV-Ray cannot read: they become the largest finite value
// and 0.
inline int format_number(char* buf, double v, int precision = 6) {
  if (!std::isfinite(v)) v = std::isnan(v) ? 0.0 : std::copysign(1.79769e308, v);
  auto r = std::to_chars(buf, buf + 32, v, std::chars_format::general, precision);
  return static_cast<int>(r.ptr - buf);
}

// Message text assembled from pieces: strings, characters and numbers.
class Msg {
public:
  Msg& operator<<(std::string_view s) {
    text.append(s);
    return *this;
  }
  Msg& operator<<(const char* s) {
    text.append(s ? s : "");
    return *this;
  }
  Msg& operator<<(char c) {
    text.push_back(c);
    return *this;
  }
  Msg& operator<<(int v) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, v);
    text.append(b, r.ptr);
    return *this;
  }
  Msg& operator<<(long long v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    text.append(b, r.ptr);
    return *this;
  }
  Msg& operator<<(double v) {
    char b[32];
    text.append(b, format_number(b, v));
    return *this;
  }
  std::string text;
};

// One message on a console stream, written at once.
template <typename... A> void say(FILE* stream, const A&... parts) {
  Msg m;
  (m << ... << parts);
  std::fwrite(m.text.data(), 1, m.text.size(), stream);
  if (stream == stderr) std::fflush(stderr);
}
template <typename... A> void err(const A&... parts) { say(stderr, parts...); }
template <typename... A> void out_msg(const A&... parts) { say(stdout, parts...); }

// A block of `size` bytes for the arena, freed with std::free; null when there is no
// memory. A large block asks for the system's large pages: the records of a scene fill
// it in order and are walked again and again, and large pages take fewer faults and
// fewer misses of the address cache.
void* arena_block(size_t size);

// The arena holds every record that reading builds: nodes, fields, values, names. They
// live until the arena is released at the end of the run.
class Arena {
public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { release(); }

  void* alloc(size_t n, size_t align = alignof(std::max_align_t)) {
    size_t p = (used + align - 1) & ~(align - 1);
    if (!block || p + n > size) {
      new_block(n + align);
      p = (used + align - 1) & ~(align - 1);
    }
    used = p + n;
    return block + p;
  }

  template <typename T> T* array(size_t n) {
    if (n == 0) return nullptr;
    return static_cast<T*>(alloc(sizeof(T) * n, alignof(T)));
  }

  char* copy(std::string_view s) {
    char* p = static_cast<char*>(alloc(s.size() + 1, 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
  }

  // A new object; those with a destructor are destroyed when the arena is released, but
  // for those whose type says that all they hold lies in the arena (`in_arena_only`).
  template <typename T, typename... A> T* make(A&&... args) {
    T* t = new (alloc(sizeof(T), alignof(T))) T(static_cast<A&&>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T> && !requires { T::in_arena_only; }) {
      auto* d = static_cast<Dtor*>(alloc(sizeof(Dtor), alignof(Dtor)));
      d->obj = t;
      d->destroy = [](void* o) { static_cast<T*>(o)->~T(); };
      d->next = dtors;
      dtors = d;
    }
    return t;
  }

  // A block from malloc that is freed with the arena.
  void adopt(void* p) {
    auto* d = static_cast<Dtor*>(alloc(sizeof(Dtor), alignof(Dtor)));
    d->obj = p;
    d->destroy = [](void* o) { std::free(o); };
    d->next = dtors;
    dtors = d;
  }

  void release() {
    for (Dtor* d = dtors; d; d = d->next) d->destroy(d->obj);
    dtors = nullptr;
    while (block) {
      char* prev;
      std::memcpy(&prev, block, sizeof prev);
      std::free(block);
      block = prev;
    }
    used = size = 0;
  }

private:
  struct Dtor {
    void* obj;
    void (*destroy)(void*);
    Dtor* next;
  };

  void new_block(size_t need) {
    size_t sz = need + 64 > block_size ? need + 64 : block_size;
    char* b = static_cast<char*>(arena_block(sz));
    if (!b) {
      std::fputs("Ran out of memory\n", stderr);
      quit(1);
    }
    std::memcpy(b, &block, sizeof block); // the blocks form a chain for release()
    block = b;
    size = sz;
    used = 64;
    if (block_size < (size_t(16) << 20)) block_size *= 2;
  }

  char* block = nullptr;
  size_t used = 0;
  size_t size = 0;
  size_t block_size = 64 * 1024;
  Dtor* dtors = nullptr;
};

// The arena of the current run.
Arena& arena();
