// The checks every written scene passes: braces balance outside comments and strings,
// every string ends on its line, and no number is infinite or NaN.
#pragma once

#include <string>

inline bool scene_well_formed(const std::string& t) {
  long depth = 0;
  int block = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i], d = i + 1 < t.size() ? t[i + 1] : 0;
    if (c == '/' && d == '*') {
      ++block, ++i;
    } else if (block && c == '*' && d == '/') {
      --block, ++i;
    } else if (block) {
      continue;
    } else if (c == '/' && d == '/') {
      while (i < t.size() && t[i] != '\n') ++i;
    } else if (c == '"') {
      for (++i; i < t.size() && t[i] != '"'; ++i) {
        if (t[i] == '\n') return false;
        if (t[i] == '\\') ++i;
      }
      if (i >= t.size()) return false;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth < 0) return false;
    } else if (t.compare(i, 3, "nan") == 0 || t.compare(i, 3, "inf") == 0) {
      return false;
    }
  }
  return depth == 0 && block == 0;
}
