// DLList: the one collection of the program, a ring of item pointers with one cursor.
//
// Behaviour is that of a circular doubly linked list whose links are appended before
// the head and removed at the cursor; it is stored as a growing array of item pointers
// with the cursor as an index, which keeps every cursor rule and costs no allocation per
// item. The list owns its storage, never its items; a list made with `in_arena` keeps its
// storage in the run's arena, which frees it with everything else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support.h"

struct InArena {};
constexpr InArena in_arena;

template <typename T> class DLList {
public:
  DLList() = default;
  explicit DLList(InArena) : arena_storage(true) {}
  DLList(const DLList&) = delete;
  DLList& operator=(const DLList&) = delete;
  ~DLList() {
    if (!arena_storage) std::free(items);
  }

  // The cursor goes back to the first item.
  void start() { cursor = 0; }

  // The cursor moves on one item, wrapping from the last to the first.
  void next() {
    if (count == 0) return;
    cursor = cursor + 1 == count ? 0 : cursor + 1;
  }

  T* current() const { return count == 0 ? nullptr : items[cursor]; }
  int32_t n_items() const { return count; }

  // Appends after the last item and makes the new item current.
  void add(T* item) {
    if (count == capacity) grow();
    items[count] = item;
    cursor = count;
    ++count;
  }

  // Room for `n` items in all, so that adding up to that many allocates nothing.
  void reserve(int32_t n) {
    if (n > capacity) grow(n);
  }

  // Removes the current item; the cursor moves to the item before it (wrapping to the
  // last item when the first one was removed), so a walk with next() goes on correctly.
  void remove() {
    if (count == 0) {
      std::fputs("Warning! Tried to remove() from an empty list!\n", stderr);
      return;
    }
    std::memmove(items + cursor, items + cursor + 1, sizeof(T*) * (count - cursor - 1));
    --count;
    cursor = cursor == 0 ? count - 1 : cursor - 1;
    if (count == 0) cursor = 0;
  }

  // Puts `item` in the place of the current item.
  void replace(T* item) {
    if (count > 0) items[cursor] = item;
  }

  // Forgets every item; the items themselves are not touched.
  void empty() {
    count = 0;
    cursor = 0;
  }

  // Direct access in list order (index 0 is the head), for callers that walk a whole
  // list from its first item without caring about the cursor.
  T* at(int32_t i) const { return items[i]; }
  int32_t cursor_index() const { return cursor; }
  void set_cursor(int32_t i) { cursor = i; }

private:
  void grow(int32_t least = 0) {
    int32_t cap = capacity ? capacity * 2 : 4;
    if (cap < least) cap = least;
    if (arena_storage) {
      T** p = arena().array<T*>(cap);
      if (count) std::memcpy(p, items, sizeof(T*) * count);
      items = p;
      capacity = cap;
      return;
    }
    void* p = std::realloc(items, sizeof(T*) * cap);
    if (!p) {
      std::fputs("Out of memory during TLink allocation\n", stderr);
      quit(1);
    }
    items = static_cast<T**>(p);
    capacity = cap;
  }

  T** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t cursor = 0;
  bool arena_storage = false;
};
