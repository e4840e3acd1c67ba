// The least work a conversion can do: read the file once, convert every number word
// once, and print as many numbers as the conversion printed, through one buffer.
//
//   leastwork --count FILE.pov        prints how many numbers FILE.pov holds
//   leastwork IN.wrl COUNT OUT        the least work for IN.wrl
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool separator(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ',' || c == '[' || c == ']' ||
         c == '{' || c == '}' || c == '<' || c == '>' || c == '(' || c == ')' || c == '*' ||
         c == '/' || c == '"';
}

// Calls `number(first, last)` for every number word of the file.
template <typename F> void scan(const char* path, F number) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  std::vector<char> buf(1 << 20);
  std::string carry;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    size_t i = 0;
    while (i < n) {
      while (i < n && separator(buf[i]) && carry.empty()) ++i;
      size_t start = i;
      while (i < n && !separator(buf[i])) ++i;
      if (i == n) { // the word goes on in the next block
        carry.append(buf.data() + start, i - start);
        break;
      }
      const char* w = buf.data() + start;
      size_t len = i - start;
      if (!carry.empty()) {
        carry.append(w, len);
        w = carry.data();
        len = carry.size();
      }
      if (len && ((w[0] >= '0' && w[0] <= '9') || w[0] == '-' || w[0] == '.')) number(w, w + len);
      carry.clear();
      ++i;
    }
  }
  std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
    long long count = 0;
    scan(argv[2], [&](const char* a, const char* b) {
      double v;
      if (std::from_chars(a, b, v).ec == std::errc()) ++count;
    });
    std::printf("%lld\n", count);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: leastwork --count FILE.pov | leastwork IN.wrl COUNT OUT\n");
    return 2;
  }
  std::vector<double> values;
  scan(argv[1], [&](const char* a, const char* b) {
    double v = 0;
    std::from_chars(a, b, v);
    values.push_back(v);
  });
  long long count = std::atoll(argv[2]);
  FILE* out = std::fopen(argv[3], "wb");
  std::vector<char> buf(1 << 20);
  size_t used = 0;
  for (long long i = 0; i < count; ++i) {
    if (used + 64 > buf.size()) {
      std::fwrite(buf.data(), 1, used, out);
      used = 0;
    }
    double v = values.empty() ? double(i) : values[i % values.size()];
    auto r =
        std::to_chars(buf.data() + used, buf.data() + buf.size(), v, std::chars_format::general, 6);
    used = r.ptr - buf.data();
    buf[used++] = ' ';
  }
  std::fwrite(buf.data(), 1, used, out);
  std::fclose(out);
  return 0;
}
