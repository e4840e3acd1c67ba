// cli_runner: runs the quarzel binary on one case file and checks what it did.
//
//   cli_runner QUARZEL_BINARY CASE_FILE
//
// Exit code 0 when the case passes, 1 when it fails (with a report on the
// standard output), 2 when the case file itself is malformed or the run
// could not be set up.
//
// Case file format. A line beginning with "@@" starts a section; the body of
// a section is every following line up to the next "@@" line, each line with
// its newline. Lines beginning with "@@#" are comments, wherever they stand.
//
//   @@ args ARG ...           arguments after the program name, split on
//                             blanks (required, no body)
//   @@ file NAME [FLAGS]      body is written to NAME in the case's fresh
//                             working directory (subdirectories are made)
//   @@ fill NAME COUNT TEXT   TEXT (the rest of the line, escapes always
//                             interpreted) written COUNT times to NAME
//   @@ link EXISTING NEW      NEW becomes a hard link to EXISTING
//   @@ exit N                 expected exit code (required, no body)
//   @@ stdout [FLAGS]         expected standard output; absent = empty
//   @@ stderr [FLAGS]         expected standard error; absent = empty
//   @@ out NAME [FLAGS]       expected contents of a file left by the run
//   @@ absent NAME            NAME must not exist after the run
//
// FLAGS: "noeol" drops the body's final newline; "escaped" interprets
// \n \r \t \0 \\ and \xHH in the body; "prefix" (stdout and stderr only)
// asks only that the actual text begin with the body.
// Several "file" and "fill" sections naming the same file append to it in the
// order they are given. Files are made before links, links before the run.
//
// The binary runs with the working directory as its current directory,
// standard input from /dev/null, standard output and error captured to files
// beside the working directory, and a time limit. The temporary directory is
// removed after a pass and kept (its path printed) after a failure.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutSeconds = 20;
constexpr std::size_t kFullListingLines = 60; // longer texts are shown as a window
constexpr std::size_t kShownLineChars = 240;  // longer lines are shortened in reports

struct CaseError {
  std::string message;
};

struct Expected {
  bool given = false;
  bool prefix = false;
  std::string text;
};

struct NamedText {
  std::string name;
  std::string text;
};

struct Case {
  bool has_args = false;
  std::vector<std::string> args;
  std::vector<NamedText> files; // in order of first mention, contents appended
  std::vector<std::pair<std::string, std::string>> links;
  bool has_exit = false;
  int exit_code = 0;
  Expected out_stdout;
  Expected out_stderr;
  std::vector<NamedText> outs;
  std::vector<std::string> absents;
};

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(const std::string& s, int line_no) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      r += s[i];
      continue;
    }
    if (i + 1 >= s.size())
      throw CaseError{"line " + std::to_string(line_no) + ": backslash at end of escaped text"};
    char e = s[++i];
    switch (e) {
    case 'n': r += '\n'; break;
    case 'r': r += '\r'; break;
    case 't': r += '\t'; break;
    case '0': r += '\0'; break;
    case '\\': r += '\\'; break;
    case 'x': {
      int hi = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
      if (hi < 0 || lo < 0)
        throw CaseError{"line " + std::to_string(line_no) + ": \\x needs two hex digits"};
      r += static_cast<char>(hi * 16 + lo);
      i += 2;
      break;
    }
    default:
      throw CaseError{"line " + std::to_string(line_no) + ": unknown escape \\" +
                      std::string(1, e)};
    }
  }
  return r;
}

bool safe_relative(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& part : fs::path(name))
    if (part == "..") return false;
  return true;
}

NamedText& file_entry(Case& c, const std::string& name) {
  for (auto& f : c.files)
    if (f.name == name) return f;
  c.files.push_back({name, ""});
  return c.files.back();
}

// One section header with its body lines, as read from the case file.
struct Section {
  int line_no = 0;
  std::string kind;
  std::string rest; // header text after the kind, blanks kept
  std::string body;
};

struct Flags {
  bool noeol = false;
  bool escaped = false;
  bool prefix = false;
};

Flags take_flags(const std::vector<std::string>& words, std::size_t from, bool allow_prefix,
                 int line_no) {
  Flags f;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (words[i] == "noeol") f.noeol = true;
    else if (words[i] == "escaped") f.escaped = true;
    else if (words[i] == "prefix" && allow_prefix) f.prefix = true;
    else throw CaseError{"line " + std::to_string(line_no) + ": unknown flag " + words[i]};
  }
  return f;
}

std::string body_text(const Section& s, const Flags& f) {
  std::string t = s.body;
  if (f.noeol) {
    if (t.empty() || t.back() != '\n')
      throw CaseError{"line " + std::to_string(s.line_no) + ": noeol on a body without lines"};
    t.pop_back();
  }
  if (f.escaped) t = unescape(t, s.line_no);
  return t;
}

void no_body(const Section& s) {
  for (char c : s.body)
    if (c != '\n')
      throw CaseError{"line " + std::to_string(s.line_no) + ": section @@ " + s.kind +
                      " takes no body"};
}

Case read_case(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CaseError{"cannot read case file " + path};
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();

  std::vector<Section> sections;
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < all.size()) {
    std::size_t nl = all.find('\n', pos);
    std::string line = nl == std::string::npos ? all.substr(pos) : all.substr(pos, nl - pos);
    pos = nl == std::string::npos ? all.size() : nl + 1;
    ++line_no;
    if (line.rfind("@@#", 0) == 0) continue;
    if (line.rfind("@@", 0) == 0) {
      Section s;
      s.line_no = line_no;
      std::string head = line.substr(2);
      std::size_t b = head.find_first_not_of(" \t");
      if (b == std::string::npos)
        throw CaseError{"line " + std::to_string(line_no) + ": section without a kind"};
      std::size_t e = head.find_first_of(" \t", b);
      s.kind = head.substr(b, e == std::string::npos ? std::string::npos : e - b);
      if (e != std::string::npos) {
        s.rest = head.substr(e + 1);
      }
      sections.push_back(s);
      continue;
    }
    if (sections.empty()) {
      if (!line.empty())
        throw CaseError{"line " + std::to_string(line_no) + ": text before the first section"};
      continue;
    }
    sections.back().body += line + "\n";
  }

  Case c;
  for (const Section& s : sections) {
    const std::vector<std::string> words = split_words(s.rest);
    const std::string at = "line " + std::to_string(s.line_no) + ": ";
    if (s.kind == "args") {
      no_body(s);
      if (c.has_args) throw CaseError{at + "second @@ args"};
      c.has_args = true;
      c.args = words;
    } else if (s.kind == "file") {
      if (words.empty() || !safe_relative(words[0])) throw CaseError{at + "@@ file needs a relative NAME"};
      file_entry(c, words[0]).text += body_text(s, take_flags(words, 1, false, s.line_no));
    } else if (s.kind == "fill") {
      no_body(s);
      // NAME and COUNT are the first two words; TEXT is everything after the
      // blank that follows COUNT, so that it may hold blanks of its own.
      std::size_t p = s.rest.find_first_not_of(" \t");
      std::size_t q = p == std::string::npos ? p : s.rest.find_first_of(" \t", p);
      std::size_t r = q == std::string::npos ? q : s.rest.find_first_not_of(" \t", q);
      std::size_t t = r == std::string::npos ? r : s.rest.find_first_of(" \t", r);
      if (t == std::string::npos) throw CaseError{at + "@@ fill needs NAME COUNT TEXT"};
      const std::string name = s.rest.substr(p, q - p);
      const std::string count_text = s.rest.substr(r, t - r);
      const std::string text = unescape(s.rest.substr(t + 1), s.line_no);
      char* end = nullptr;
      long count = std::strtol(count_text.c_str(), &end, 10);
      if (*end != '\0' || count < 0 || count > 100000000)
        throw CaseError{at + "bad COUNT " + count_text};
      if (!safe_relative(name) || text.empty()) throw CaseError{at + "bad @@ fill"};
      std::string& dest = file_entry(c, name).text;
      for (long i = 0; i < count; ++i) dest += text;
    } else if (s.kind == "link") {
      no_body(s);
      if (words.size() != 2 || !safe_relative(words[0]) || !safe_relative(words[1]))
        throw CaseError{at + "@@ link needs EXISTING NEW"};
      c.links.emplace_back(words[0], words[1]);
    } else if (s.kind == "exit") {
      no_body(s);
      if (c.has_exit || words.size() != 1) throw CaseError{at + "bad @@ exit"};
      char* end = nullptr;
      c.exit_code = static_cast<int>(std::strtol(words[0].c_str(), &end, 10));
      if (*end != '\0') throw CaseError{at + "bad exit code " + words[0]};
      c.has_exit = true;
    } else if (s.kind == "stdout" || s.kind == "stderr") {
      Expected& e = s.kind == "stdout" ? c.out_stdout : c.out_stderr;
      if (e.given) throw CaseError{at + "second @@ " + s.kind};
      Flags f = take_flags(words, 0, true, s.line_no);
      e.given = true;
      e.prefix = f.prefix;
      e.text = body_text(s, f);
    } else if (s.kind == "out") {
      if (words.empty() || !safe_relative(words[0])) throw CaseError{at + "@@ out needs a relative NAME"};
      c.outs.push_back({words[0], body_text(s, take_flags(words, 1, false, s.line_no))});
    } else if (s.kind == "absent") {
      no_body(s);
      if (words.size() != 1 || !safe_relative(words[0])) throw CaseError{at + "bad @@ absent"};
      c.absents.push_back(words[0]);
    } else {
      throw CaseError{at + "unknown section @@ " + s.kind};
    }
  }
  if (!c.has_args) throw CaseError{"missing @@ args"};
  if (!c.has_exit) throw CaseError{"missing @@ exit"};
  return c;
}

// ---------------------------------------------------------------- reporting

struct Line {
  std::string text;
  bool newline = false;
};

std::vector<Line> split_lines(const std::string& s) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t nl = s.find('\n', pos);
    if (nl == std::string::npos) {
      lines.push_back({s.substr(pos), false});
      break;
    }
    lines.push_back({s.substr(pos, nl - pos), true});
    pos = nl + 1;
  }
  return lines;
}

// The characters of a line with \r, \t, backslashes and other control bytes
// made visible; long lines are cut around `from`.
std::string visible(const std::string& s, std::size_t from = 0) {
  std::string r;
  std::size_t begin = from > 40 ? from - 40 : 0;
  std::size_t end = std::min(s.size(), begin + kShownLineChars);
  if (begin > 0) r += "[" + std::to_string(begin) + " chars]...";
  for (std::size_t i = begin; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r') r += "\\r";
    else if (c == '\t') r += "\\t";
    else if (c == '\\') r += "\\\\";
    else if (c == '"') r += "\\\"";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      r += buf;
    } else r += static_cast<char>(c);
  }
  if (end < s.size()) r += "...[" + std::to_string(s.size() - end) + " more chars]";
  return r;
}

std::string show_line(const std::vector<Line>& lines, std::size_t i, std::size_t from) {
  if (i >= lines.size()) return "(end of text)";
  std::string r(1, '"');
  r += visible(lines[i].text, from);
  r += '"';
  if (!lines[i].newline) r += " (no newline at end)";
  return r;
}

void list_text(std::ostream& os, const std::string& title, const std::vector<Line>& lines,
               std::size_t diff) {
  std::size_t first = 0, last = lines.size();
  if (lines.size() > kFullListingLines) {
    first = diff > 5 ? diff - 5 : 0;
    last = std::min(lines.size(), first + 20);
  }
  os << "  --- " << title << " (" << lines.size() << " lines";
  if (first > 0 || last < lines.size()) os << ", showing " << first + 1 << " to " << last;
  os << "; '$' marks a line end) ---\n";
  for (std::size_t i = first; i < last; ++i) {
    std::string v = visible(lines[i].text);
    os << "  " << (i == diff ? '>' : ' ') << (i + 1) << ": " << v
       << (lines[i].newline ? "$" : " [no newline at end]") << "\n";
  }
}

// Compares one text; on a difference writes the report and returns false.
bool check_text(std::ostream& os, const std::string& what, const std::string& expected,
                const std::string& actual_full, bool prefix) {
  const std::string actual =
      prefix ? actual_full.substr(0, std::min(actual_full.size(), expected.size())) : actual_full;
  if (actual == expected) return true;
  const std::vector<Line> e = split_lines(expected), a = split_lines(actual);
  std::size_t d = 0;
  while (d < e.size() && d < a.size() && e[d].text == a[d].text && e[d].newline == a[d].newline)
    ++d;
  std::size_t col = 0;
  if (d < e.size() && d < a.size())
    while (col < e[d].text.size() && col < a[d].text.size() && e[d].text[col] == a[d].text[col])
      ++col;
  os << what << (prefix ? " does not begin as expected" : " differs") << ": first difference at line "
     << d + 1;
  if (d < e.size() && d < a.size()) os << ", column " << col + 1;
  os << "\n    expected: " << show_line(e, d, col) << "\n    actual:   " << show_line(a, d, col)
     << "\n";
  list_text(os, "expected " + what, e, d);
  list_text(os, std::string("actual ") + what + (prefix ? " (its beginning)" : ""), a, d);
  return false;
}

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

void write_file(const fs::path& p, const std::string& text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!o) throw CaseError{"cannot write " + p.string()};
}

// ---------------------------------------------------------------- running

struct RunResult {
  bool exited = false;
  int code = -1;
  std::string how; // description when the program did not exit normally
};

RunResult run(const std::string& binary, const std::vector<std::string>& args,
              const fs::path& workdir, const fs::path& out_path, const fs::path& err_path) {
  std::vector<std::string> argv_store;
  argv_store.push_back(binary);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_store) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw CaseError{std::string("fork failed: ") + std::strerror(errno)};
  if (pid == 0) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    if (chdir(workdir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    const char msg[] = "cli_runner: cannot execute the program\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(127);
  }
  setpgid(pid, pid);

  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) throw CaseError{"waitpid failed"};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.how = "killed after " + std::to_string(kTimeoutSeconds) + " s (time limit)";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) {
    r.exited = true;
    r.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.how = "terminated by signal " + std::to_string(WTERMSIG(status));
  } else {
    r.how = "stopped in an unknown way";
  }
  return r;
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found &&
         fs::symlink_status(p, ec).type() != fs::file_type::none;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cli_runner QUARZEL_BINARY CASE_FILE\n";
    return 2;
  }
  fs::path tmp;
  try {
    const std::string binary = fs::absolute(argv[1]).string();
    const std::string case_path = argv[2];
    const Case c = read_case(case_path);

    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quarzel-case-XXXXXX";
    if (!mkdtemp(templ.data())) throw CaseError{"cannot make a temporary directory"};
    tmp = templ;
    const fs::path work = tmp / "work";
    fs::create_directories(work);
    for (const auto& f : c.files) write_file(work / f.name, f.text);
    for (const auto& [from, to] : c.links) {
      if (fs::path(to).has_parent_path()) fs::create_directories((work / to).parent_path());
      fs::create_hard_link(work / from, work / to);
    }

    const RunResult r = run(binary, c.args, work, tmp / "stdout", tmp / "stderr");
    std::string out_text, err_text;
    read_file(tmp / "stdout", out_text);
    read_file(tmp / "stderr", err_text);

    std::ostringstream report;
    bool ok = true;
    if (!r.exited) {
      report << "the program was " << r.how << "; expected exit code " << c.exit_code << "\n";
      ok = false;
    } else if (r.code != c.exit_code) {
      report << "exit code: expected " << c.exit_code << ", actual " << r.code << "\n";
      ok = false;
    }
    ok &= check_text(report, "stdout", c.out_stdout.text, out_text, c.out_stdout.prefix);
    ok &= check_text(report, "stderr", c.out_stderr.text, err_text, c.out_stderr.prefix);
    for (const auto& o : c.outs) {
      std::string actual;
      const fs::path p = work / o.name;
      if (!fs::is_regular_file(p) || !read_file(p, actual)) {
        report << "file " << o.name << ": expected to exist, but it does not\n";
        ok = false;
        continue;
      }
      ok &= check_text(report, "file " + o.name, o.text, actual, false);
    }
    for (const auto& name : c.absents) {
      if (exists_no_follow(work / name)) {
        report << "file " << name << ": expected not to exist, but it does\n";
        ok = false;
      }
    }

    if (ok) {
      fs::remove_all(tmp);
      return 0;
    }
    std::cout << "FAIL " << case_path << "\n  args:";
    for (const auto& a : c.args) std::cout << " " << a;
    std::cout << "\n" << report.str() << "working directory kept: " << tmp.string() << "\n";
    return 1;
  } catch (const CaseError& e) {
    std::cout << "cli_runner: " << argv[2] << ": " << e.message << "\n";
  } catch (const std::exception& e) {
    std::cout << "cli_runner: " << argv[2] << ": " << e.what() << "\n";
  }
  if (!tmp.empty()) std::cout << "working directory kept: " << tmp.string() << "\n";
  return 2;
}
