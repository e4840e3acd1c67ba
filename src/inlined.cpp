// Inline files read once: the nodes of a file that an Inline reads are kept, and a later
// Inline of the same file places the very same nodes again instead of reading it anew.
//
// An Inline's file is read in the tables of names of the file that inlines it: it may
// USE a name defined before the Inline node, and the names it defines are known after
// it. A reading stands for later ones only when it depended on nothing outside the file
// (and the files it inlines): no name entered before the reading began, no name that was
// not found (it might be defined by then), no file further up the chain refused as being
// read already, and no EXPORTs, through which IMPORTs could tell the placements apart.
// Placing it again enters its names in the tables in force once more, in the order the
// reading made them, and counts again what -k left out of it; its ROUTEs, between the
// same nodes, are not made twice.
#include <sys/stat.h>
#include <unordered_map>

#include "parser.h"

namespace {

// The file and the directory that holds it, to which its relative urls are resolved.
struct Key {
  FileId file, dir;
  bool operator==(const Key& o) const {
    return file.device == o.file.device && file.inode == o.file.inode &&
           dir.device == o.dir.device && dir.inode == o.dir.inode;
  }
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<uint64_t>()(uint64_t(k.file.inode) * 31 + uint64_t(k.file.device) * 7 +
                                 uint64_t(k.dir.inode));
  }
};

constexpr int n_kinds = static_cast<int>(LeftOut::kinds);

// A finished reading that later Inlines of its file stand on.
struct Reading {
  MFNode* children;
  std::vector<nodeStatement*> defs;
  std::vector<protoStatement*> protos;
  long left_out[n_kinds];
};

// A reading under way.
struct Frame {
  uint64_t start; // name_clock when it began
  bool outside = false;
  DefTable* defs;
  size_t defs_from;
  ProtoTable* protos;
  size_t protos_from;
  long left_out[n_kinds];
};

bool stat_id(const std::string& path, FileId& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

bool directory_id(const std::string& path, FileId& id) {
  size_t slash = path.rfind('/');
  return stat_id(slash == std::string::npos ? "." : path.substr(0, slash + 1), id);
}

} // namespace

struct InlineFiles {
  std::unordered_map<Key, Reading, KeyHash> readings;
  std::vector<Frame> frames;
};

namespace {

InlineFiles& files(ParserObject* p) {
  if (!p->inline_files) p->inline_files = arena().make<InlineFiles>();
  return *p->inline_files;
}

template <typename T> void enter_again(NameTable<T>& table, const std::vector<T*>& entries) {
  for (T* e : entries) table.add(e);
}

} // namespace

MFNode* inline_read_before(ParserObject* p, const std::string& path) {
  if (!p->inline_files || p->inline_files->readings.empty()) return nullptr;
  Key key;
  if (!stat_id(path, key.file) || !directory_id(path, key.dir)) return nullptr;
  auto found = p->inline_files->readings.find(key);
  if (found == p->inline_files->readings.end()) return nullptr;
  const Reading& r = found->second;
  enter_again(*p->current_defs, r.defs);
  enter_again(*p->current_protos, r.protos);
  for (int k = 0; k < n_kinds; ++k) p->left_out[k] += r.left_out[k];
  // The writer meets these nodes once for each Inline that places them.
  for (int i = 0; i < r.children->count; ++i) r.children->values[i]->reused = true;
  return r.children;
}

void begin_inline_reading(ParserObject* p) {
  Frame f{name_clock(),
          false,
          p->current_defs,
          p->current_defs->journal.size(),
          p->current_protos,
          p->current_protos->journal.size(),
          {}};
  std::copy(p->left_out, p->left_out + n_kinds, f.left_out);
  files(p).frames.push_back(f);
}

void end_inline_reading(ParserObject* p, const std::string& path, FileId file, MFNode* children,
                        bool keep) {
  InlineFiles& all = files(p);
  Frame f = all.frames.back();
  all.frames.pop_back();
  Key key{file, {}};
  if (!keep || f.outside || !children || !directory_id(path, key.dir)) return;
  Reading r{children, {}, {}, {}};
  const auto& defs = f.defs->journal;
  r.defs.assign(defs.begin() + static_cast<std::ptrdiff_t>(f.defs_from), defs.end());
  const auto& protos = f.protos->journal;
  r.protos.assign(protos.begin() + static_cast<std::ptrdiff_t>(f.protos_from), protos.end());
  for (int k = 0; k < n_kinds; ++k) r.left_out[k] = p->left_out[k] - f.left_out[k];
  all.readings.emplace(key, std::move(r));
}

void note_name_used(ParserObject* p, uint64_t serial) {
  if (!p->inline_files) return;
  auto& frames = p->inline_files->frames;
  // The readings begun after the name was entered (all of them for a name not found).
  for (auto f = frames.rbegin(); f != frames.rend() && (serial == 0 || serial <= f->start); ++f) {
    if (!f->outside) ++p->outside_lookups;
    f->outside = true;
  }
}

void note_outside_dependence(ParserObject* p) { note_name_used(p, 0); }
