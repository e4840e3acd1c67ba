/*
 * Pins down the cursor rules that users of the list depend on. Adding puts the cursor on the new
 * item, next() wraps from the last item to the first, and remove() steps back to the item before.
 * The list holds pointers to the caller's variables, which outlive their removal.
 */
#include <gtest/gtest.h>

#include "dllist.h"

namespace {

// Counts items instead of waiting for a null, because next() wraps around and a null can be a
// stored item.
std::vector<int> pass(DLList<int>& l) {
  std::vector<int> seen;
  for (int k = 0; k < l.n_items(); ++k, l.next()) seen.push_back(*l.current());
  return seen;
}

TEST(DLList, NewListIsEmpty) {
  DLList<int> l;
  l.start();
  l.next();
  EXPECT_EQ(l.n_items(), 0);
  EXPECT_EQ(l.current(), nullptr);
}

TEST(DLList, PassBeginsAtCursorUnlessStarted) {
  int a = 1, b = 2, c = 3;
  DLList<int> l;
  l.add(&a);
  l.add(&b);
  l.add(&c);
  EXPECT_EQ(l.current(), &c);
  EXPECT_EQ(pass(l), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(l.current(), &c) << "a full pass leaves the cursor where it began";
  l.start();
  EXPECT_EQ(pass(l), (std::vector<int>{1, 2, 3}));
}

TEST(DLList, RemoveMovesCursorBack) {
  int a = 1, b = 2, c = 3;
  DLList<int> l;
  l.add(&a);
  l.add(&b);
  l.add(&c);
  l.start();
  l.remove(); // the head
  EXPECT_EQ(l.current(), &c) << "the cursor wraps to the last item";
  l.next();
  EXPECT_EQ(l.current(), &b) << "the former second item is the head";
  l.start();
  EXPECT_EQ(pass(l), (std::vector<int>{2, 3}));
}

TEST(DLList, ActsAsStack) {
  int p = 1, q = 2;
  DLList<int> l;
  l.add(&p);
  l.add(&q);
  l.remove();
  EXPECT_EQ(l.current(), &p);
  l.remove();
  EXPECT_EQ(l.n_items(), 0);
  l.add(&q);
  EXPECT_EQ(l.current(), &q);
  EXPECT_EQ(l.n_items(), 1);
}

TEST(DLList, WalkWithRemovalContinues) {
  int v[5] = {0, 1, 2, 3, 4};
  DLList<int> l;
  for (int& x : v) l.add(&x);
  l.start();
  std::vector<int> kept;
  // The count is fixed at 5 because n_items() shrinks on the way. Removing 1 puts the cursor back
  // on 0, and next() then reaches 2, so nothing is skipped.
  for (int k = 0; k < 5; ++k) {
    if (*l.current() % 2) l.remove();
    l.next();
  }
  l.start();
  EXPECT_EQ(pass(l), (std::vector<int>{0, 2, 4}));
}

TEST(DLList, RemoveOnEmptyWarnsEachTime) {
  DLList<int> l;
  testing::internal::CaptureStderr();
  l.remove();
  l.remove();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning! Tried to remove() from an empty list!\n"
            "Warning! Tried to remove() from an empty list!\n");
  EXPECT_EQ(l.n_items(), 0);
}

TEST(DLList, NullItemsAndEmpty) {
  int a = 7;
  DLList<int> l;
  l.add(nullptr);
  EXPECT_EQ(l.n_items(), 1);
  EXPECT_EQ(l.current(), nullptr);
  l.add(&a);
  l.empty();
  EXPECT_EQ(l.n_items(), 0);
  EXPECT_EQ(a, 7);
  l.add(&a);
  EXPECT_EQ(l.current(), &a);
}

} // namespace
