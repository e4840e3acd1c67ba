// What PROTO expansion makes: instances that share one expansion, templates whose
// copies are alike for every instance, instances that wait in a body, and the bound on
// the nodes the expansions make.
//
// An instance without a DEF name of its own whose arguments equal those of an earlier
// instance of the same PROTO, made in the same place (the scene, or the same PROTO body
// being read), stands for the same nodes: it is that expansion again, as a USE is its
// node again. Nothing can tell the two apart: no ROUTE can name either (a ROUTE outside
// the body names no node inside it, and neither instance has a name), their ROUTEs
// inside the body join the same nodes, made once. Values are equal when they hold the
// same numbers, texts and nodes (nodes by identity); an argument passed on by IS inside
// a body, when it is passed on to the same argument. An argument that nothing in the
// body is bound to is not compared. An expansion that read an Inline file looking
// outside it is not shared.
//
// A template of a body that nothing binds to the arguments and no ROUTE of the body
// reaches is copied alike for every instance: all instances share one finished copy.
// An instance inside a body whose copy would be large waits there, as a stand-in, until
// the body's own instance is made in the scene; its arguments are then known, and equal
// ones share.
//
// The nodes that the expansions make count against a bound: the least of 100,000,000
// and what the memory this process may use holds. The outermost expansion in the scene
// counts, before it makes anything, what the instances waiting in it will make; an
// instance whose expansion would pass the bound is refused with an error at its place.
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "parser.h"

namespace {

constexpr long long most_expanded_nodes = 100000000;
// The memory a node of an expansion takes, with its fields and values, at the most that
// usual bodies need (a Transform or Shape with several fields of its own).
constexpr long long bytes_per_node = 400;

template <typename R> bool same_list(const fieldType* a, const fieldType* b) {
  auto* x = static_cast<const R*>(a);
  auto* y = static_cast<const R*>(b);
  if (x->count != y->count) return false;
  size_t n = size_t(x->count) * R::width;
  return n == 0 || std::memcmp(x->values, y->values, n * sizeof(*x->values)) == 0;
}

template <typename R> bool same_single(const fieldType* a, const fieldType* b) {
  return std::memcmp(&static_cast<const R*>(a)->value, &static_cast<const R*>(b)->value,
                     sizeof(R::value)) == 0;
}

bool same_strings(const MFString* x, const MFString* y) {
  if (x->count != y->count) return false;
  for (int i = 0; i < x->count; ++i)
    if (!is(x->values[i], y->values[i])) return false;
  return true;
}

bool same_image(const SFImage* x, const SFImage* y) {
  if (x->width != y->width || x->height != y->height || x->components != y->components)
    return false;
  long long n = static_cast<long long>(x->width) * x->height;
  return n <= 0 || std::memcmp(x->pixels, y->pixels, sizeof(*x->pixels) * size_t(n)) == 0;
}

bool same_x3d(const fieldType* a, const fieldType* b) {
  X3dTypeShape shape = x3d_type_shape(a->type);
  if (!shape.array)
    return std::memcmp(static_cast<const X3dSingle*>(a)->value,
                       static_cast<const X3dSingle*>(b)->value, shape.tuple * sizeof(double)) == 0;
  auto* x = static_cast<const X3dList*>(a);
  auto* y = static_cast<const X3dList*>(b);
  if (x->count != y->count) return false;
  size_t n = size_t(x->count) * shape.tuple;
  if (n == 0) return true;
  if (x->values && (!y->values || std::memcmp(x->values, y->values, n * sizeof(double)) != 0))
    return false;
  return !x->ints || (y->ints && std::memcmp(x->ints, y->ints, n * sizeof(int)) == 0);
}

// Whether two values hold the same: numbers bit for bit, texts, nodes by identity.
bool same_value(const fieldType* a, const fieldType* b) {
  if (a == b) return true;
  if (!a || !b || a->type != b->type) return false;
  switch (a->type) {
  case SFBOOL: return same_single<SFBool>(a, b);
  case SFINT32: return same_single<SFInt32>(a, b);
  case SFFLOAT: return same_single<SFFloat>(a, b);
  case SFTIME: return same_single<SFTime>(a, b);
  case SFCOLOR: return same_single<SFColor>(a, b);
  case SFVEC2F: return same_single<SFVec2f>(a, b);
  case SFVEC3F: return same_single<SFVec3f>(a, b);
  case SFROTATION: return same_single<SFRotation>(a, b);
  case MFCOLOR: return same_list<MFColor>(a, b);
  case MFFLOAT: return same_list<MFFloat>(a, b);
  case MFINT32: return same_list<MFInt32>(a, b);
  case MFROTATION: return same_list<MFRotation>(a, b);
  case MFTIME: return same_list<MFTime>(a, b);
  case MFVEC2F: return same_list<MFVec2f>(a, b);
  case MFVEC3F: return same_list<MFVec3f>(a, b);
  case MFNODE: return same_list<MFNode>(a, b);
  case SFSTRING:
    return is(static_cast<const SFString*>(a)->value, static_cast<const SFString*>(b)->value);
  case MFSTRING:
    return same_strings(static_cast<const MFString*>(a), static_cast<const MFString*>(b));
  case SFIMAGE: return same_image(static_cast<const SFImage*>(a), static_cast<const SFImage*>(b));
  default: return is_x3d_type(a->type) && same_x3d(a, b);
  }
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

uint64_t bytes_hash(uint64_t h, const void* p, size_t n) {
  const unsigned char* c = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = mix(h, c[i]);
  return h;
}

template <typename R> uint64_t list_hash(uint64_t h, const fieldType* v) {
  auto* m = static_cast<const R*>(v);
  return bytes_hash(mix(h, uint64_t(m->count)), m->values,
                    size_t(m->count) * R::width * sizeof(*m->values));
}

template <typename R> uint64_t single_hash(uint64_t h, const fieldType* v) {
  return bytes_hash(h, &static_cast<const R*>(v)->value, sizeof(R::value));
}

uint64_t text_hash(uint64_t h, const char* s) { return mix(bytes_hash(h, s, std::strlen(s)), 0); }

uint64_t x3d_hash(uint64_t h, const fieldType* v) {
  X3dTypeShape shape = x3d_type_shape(v->type);
  if (!shape.array)
    return bytes_hash(h, static_cast<const X3dSingle*>(v)->value, shape.tuple * sizeof(double));
  auto* m = static_cast<const X3dList*>(v);
  size_t n = size_t(m->count) * shape.tuple;
  h = mix(h, uint64_t(m->count));
  if (m->values) h = bytes_hash(h, m->values, n * sizeof(double));
  return m->ints ? bytes_hash(h, m->ints, n * sizeof(int)) : h;
}

// A hash of a value that equal values (same_value) share.
uint64_t value_hash(uint64_t h, const fieldType* v) {
  if (!v) return mix(h, 0);
  h = mix(h, uint64_t(v->type) + 1);
  switch (v->type) {
  case SFBOOL: return single_hash<SFBool>(h, v);
  case SFINT32: return single_hash<SFInt32>(h, v);
  case SFFLOAT: return single_hash<SFFloat>(h, v);
  case SFTIME: return single_hash<SFTime>(h, v);
  case SFCOLOR: return single_hash<SFColor>(h, v);
  case SFVEC2F: return single_hash<SFVec2f>(h, v);
  case SFVEC3F: return single_hash<SFVec3f>(h, v);
  case SFROTATION: return single_hash<SFRotation>(h, v);
  case MFCOLOR: return list_hash<MFColor>(h, v);
  case MFFLOAT: return list_hash<MFFloat>(h, v);
  case MFINT32: return list_hash<MFInt32>(h, v);
  case MFROTATION: return list_hash<MFRotation>(h, v);
  case MFTIME: return list_hash<MFTime>(h, v);
  case MFVEC2F: return list_hash<MFVec2f>(h, v);
  case MFVEC3F: return list_hash<MFVec3f>(h, v);
  case MFNODE: return list_hash<MFNode>(h, v);
  case SFNODE: return mix(h, uint64_t(uintptr_t(v)));
  case SFSTRING: return text_hash(h, static_cast<const SFString*>(v)->value);
  case MFSTRING: {
    auto* m = static_cast<const MFString*>(v);
    for (int i = 0; i < m->count; ++i) h = text_hash(h, m->values[i]);
    return h;
  }
  case SFIMAGE: {
    auto* im = static_cast<const SFImage*>(v);
    long long n = static_cast<long long>(im->width) * im->height;
    h = mix(mix(mix(h, uint64_t(im->width)), uint64_t(im->height)), uint64_t(im->components));
    return n > 0 ? bytes_hash(h, im->pixels, size_t(n) * sizeof(*im->pixels)) : h;
  }
  default: return is_x3d_type(v->type) ? x3d_hash(h, v) : h;
  }
}

// One expansion that later equal instances share, in the arena.
struct Expansion {
  const protoStatement* proto;
  const protoStatement* place; // the body being read, or null for the scene
  uint64_t hash;
  nodeVariable* arguments;
  int32_t n_arguments;
  SFNode* node;
  Expansion* next; // in its bucket
};

// Whether the body of the PROTO `proto` stands for binds anything to argument `name`: one
// that nothing is bound to makes no difference to the expansion.
bool bound(const protoStatement* proto, const char* name) {
  const DLList<interfaceDeclaration>& interface = proto->target->interface;
  for (int32_t i = 0; i < interface.n_items(); ++i)
    if (is(interface.at(i)->name, name)) return interface.at(i)->bound_in_body;
  return true;
}

uint64_t arguments_hash(const protoStatement* proto, const protoStatement* place,
                        DLList<nodeVariable>* arguments) {
  uint64_t h = mix(mix(1469598103934665603ull, uint64_t(uintptr_t(proto))), uintptr_t(place));
  for (int32_t i = 0; i < arguments->n_items(); ++i) {
    const nodeVariable* v = arguments->at(i);
    if (!bound(proto, v->name)) continue;
    h = v->passed_to ? bytes_hash(h, v->passed_to, std::strlen(v->passed_to))
                     : value_hash(h, v->value);
  }
  return h;
}

bool same_arguments(const Expansion* e, DLList<nodeVariable>* arguments) {
  if (e->n_arguments != arguments->n_items()) return false;
  for (int32_t i = 0; i < e->n_arguments; ++i) {
    const nodeVariable* v = arguments->at(i);
    const nodeVariable& k = e->arguments[i];
    if (!bound(e->proto, k.name)) continue;
    if (!is(k.name, v->name) || !k.passed_to != !v->passed_to) return false;
    if (k.passed_to ? !is(k.passed_to, v->passed_to) : !same_value(k.value, v->value)) return false;
  }
  return true;
}

bool holds_nodes(const fieldType* v) {
  return v && (v->type == SFNODE || (v->type == MFNODE && static_cast<const MFNode*>(v)->count));
}

// The nodes a copy of template `t` makes: `copied`, those it copies for the instance (each
// reached again through a node that may be reached more than once counted once, as the
// copy makes it once); `once`, those of templates alike in every copy, of which a copy is
// made once for all instances.
struct Sizes {
  ParserObject* p = nullptr;
  long long copied = 0, once = 0;
  std::vector<SFNode*> waiting;
  std::unordered_set<const SFNode*> seen;
};

void count_copy(const SFNode* t, Sizes& sizes);

void count_value(const fieldType* v, Sizes& sizes) {
  if (v && v->type == SFNODE) count_copy(static_cast<const SFNode*>(v), sizes);
  if (v && v->type == MFNODE)
    for (int j = 0; j < static_cast<const MFNode*>(v)->count; ++j)
      count_copy(static_cast<const MFNode*>(v)->values[j], sizes);
}

void count_below(const SFNode* t, Sizes& sizes) {
  for (int32_t i = 0; i < t->fields.n_items(); ++i) count_value(t->fields.at(i)->value, sizes);
  // A binding resolved in an earlier copy is copied; an argument's value is not.
  if (t->bindings)
    for (int32_t i = 0; i < t->bindings->n_items(); ++i) {
      const isBinding* b = t->bindings->at(i);
      if (!b->argument_name) count_value(b->value, sizes);
    }
}

// The nodes of a template alike in every copy (as all below it are), each once.
void count_alike(const SFNode* t, Sizes& sizes) {
  if (!sizes.seen.insert(t).second) return;
  ++sizes.once;
  if (t->waiting) sizes.waiting.push_back(const_cast<SFNode*>(t));
  count_below(t, sizes);
}

void count_copy(const SFNode* t, Sizes& sizes) {
  if (alike_in_copies(sizes.p, const_cast<SFNode*>(t))) return count_alike(t, sizes);
  if (t->reused && !sizes.seen.insert(t).second) return;
  ++sizes.copied;
  if (t->waiting) sizes.waiting.push_back(const_cast<SFNode*>(t));
  count_below(t, sizes);
}

// Marks the nodes of the body that its ROUTEs and event bindings reach, before the
// body's templates are first asked whether they are alike in every copy.
void mark_reached(protoStatement* proto) {
  for (const Route& r : proto->routes) r.from->alike_in_copies = r.to->alike_in_copies = 0;
  for (const EventBinding& b : proto->event_bindings) b.node->alike_in_copies = 0;
}

// The nodes an expansion of `proto` copies: its first node, and the body's other nodes
// when ROUTEs or event bindings need copies of them.
long long expansion_size(ParserObject* p, protoStatement* proto) {
  if (proto->expansion_size >= 0) return proto->expansion_size;
  mark_reached(proto);
  Sizes sizes;
  sizes.p = p;
  SFNode* first = proto->body.at(0);
  if (first->reused) sizes.seen.insert(first);
  sizes.copied = 1;
  count_below(first, sizes);
  if (!proto->routes.empty() || !proto->event_bindings.empty()) {
    for (SFNode* t : proto->hidden)
      if (!is_left_out(t)) count_copy(t, sizes);
    for (int32_t i = 1; i < proto->body.n_items(); ++i)
      if (!is_left_out(proto->body.at(i))) count_copy(proto->body.at(i), sizes);
  }
  proto->made_once = sizes.once;
  proto->waiting_inside = std::move(sizes.waiting);
  return proto->expansion_size = sizes.copied;
}

// A number in a file of the kernel's: -1 when it cannot be read or is "max".
long long number_in_file(const std::string& path) {
  std::ifstream f(path);
  long long v = -1;
  if (!(f >> v)) return -1;
  return v;
}

// The limit of the memory cgroup the process is in (version 2's memory.max, version 1's
// memory.limit_in_bytes); -1 for none.
long long cgroup_limit() {
  std::ifstream self("/proc/self/cgroup");
  std::string line;
  long long least = -1;
  auto take = [&least](long long v) {
    if (v > 0 && (least < 0 || v < least)) least = v;
  };
  while (std::getline(self, line)) {
    size_t colon = line.find(':'), second = line.find(':', colon + 1);
    if (colon == std::string::npos || second == std::string::npos) continue;
    std::string controllers = line.substr(colon + 1, second - colon - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      take(number_in_file("/sys/fs/cgroup" + path + "/memory.max"));
      take(number_in_file("/sys/fs/cgroup/memory.max"));
    } else if (controllers == "memory") {
      take(number_in_file("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
      take(number_in_file("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
    }
  }
  return least;
}

// The memory this process may use: the machine's, or less under a limit.
long long memory_limit() {
  long long limit = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  auto lower = [&limit](long long v) {
    if (v > 0 && (limit <= 0 || v < limit)) limit = v;
  };
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit r;
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
      lower(static_cast<long long>(r.rlim_cur));
  }
  lower(cgroup_limit());
  return limit;
}

} // namespace

struct FinishedKey {
  const SFNode* t;
  bool x3d;
  bool operator==(const FinishedKey& o) const { return t == o.t && x3d == o.x3d; }
};
struct FinishedKeyHash {
  size_t operator()(const FinishedKey& k) const {
    return std::hash<const void*>()(k.t) ^ size_t(k.x3d);
  }
};

// An instance waiting in a body, with its arguments as the body gave them.
struct Waiting {
  WaitingInstance instance;
  nodeVariable* arguments;
  int32_t n_arguments;
};

struct Expansions {
  std::unordered_map<const SFNode*, Waiting> waiting;
  // The finished copies made once of templates alike in every copy.
  std::unordered_map<FinishedKey, SFNode*, FinishedKeyHash> finished;
  // The expansions kept, chained in buckets by their hash.
  std::vector<Expansion*> buckets = std::vector<Expansion*>(64);
  size_t kept = 0;
  long long made = 0; // the nodes made by expansions
  long long bound = -1;

  Expansion*& bucket(uint64_t hash) { return buckets[hash & (buckets.size() - 1)]; }
  void add(Expansion* e) {
    if (++kept > buckets.size()) {
      std::vector<Expansion*> old(buckets.size() * 2);
      old.swap(buckets);
      for (Expansion* chain : old)
        while (chain) {
          Expansion* next = chain->next;
          chain->next = bucket(chain->hash);
          bucket(chain->hash) = chain;
          chain = next;
        }
    }
    e->next = bucket(e->hash);
    bucket(e->hash) = e;
  }
};

namespace {

Expansions& expansions(ParserObject* p) {
  if (!p->expansions) p->expansions = arena().make<Expansions>();
  return *p->expansions;
}

const protoStatement* place_of(ParserObject* p, bool finished) {
  return finished || p->reading_protos.empty() ? nullptr : p->reading_protos.back();
}

} // namespace

long long expansion_bound() {
  long long bound = std::min(most_expanded_nodes, memory_limit() / bytes_per_node);
  // Tests reach the bound in little time with a lower one.
  if (const char* lower = std::getenv("QUARZEL_TEST_EXPANSION_BOUND")) {
    long long v = std::atoll(lower);
    if (v > 0 && v < bound) bound = v;
  }
  return bound;
}

SFNode* shared_expansion(ParserObject* p, protoStatement* proto, DLList<nodeVariable>* arguments,
                         bool finished) {
  if (!p->expansions) return nullptr;
  const protoStatement* place = place_of(p, finished);
  uint64_t hash = arguments_hash(proto, place, arguments);
  for (Expansion* e = p->expansions->bucket(hash); e; e = e->next)
    if (e->hash == hash && e->proto == proto && e->place == place && same_arguments(e, arguments))
      return e->node;
  return nullptr;
}

void keep_expansion(ParserObject* p, protoStatement* proto, DLList<nodeVariable>* arguments,
                    bool finished, SFNode* node) {
  const protoStatement* place = place_of(p, finished);
  int32_t n = arguments->n_items();
  auto* e =
      arena().make<Expansion>(Expansion{proto, place, arguments_hash(proto, place, arguments),
                                        arena().array<nodeVariable>(size_t(n)), n, node, nullptr});
  for (int32_t i = 0; i < n; ++i) e->arguments[i] = *arguments->at(i);
  expansions(p).add(e);
}

namespace {

// What the expansions of the instances waiting in an expansion in the scene will make,
// counted before any is made: each that would share an expansion made or counted
// already counts nothing; one with a DEF name of its own counts each time, its count
// found once for equal arguments. The count stops past `room`.
struct Prediction {
  ParserObject* p;
  long long room;
  std::unordered_multimap<uint64_t, std::pair<Expansion*, long long>> counted;
};

long long predict_instance(Prediction& pr, protoStatement* proto, DLList<nodeVariable>* arguments,
                           bool named);

long long predict_waiting(Prediction& pr, protoStatement* target, DLList<nodeVariable>* arguments) {
  std::vector<SFNode*> waiting = target->waiting_inside;
  if (target->body.at(0)->waiting) waiting.push_back(target->body.at(0));
  long long n = 0;
  for (SFNode* w : waiting) {
    DLList<nodeVariable> resolved;
    WaitingInstance instance;
    if (!waiting_instance(pr.p, w, arguments, true, resolved, instance)) continue;
    n += predict_instance(pr, instance.proto, &resolved, instance.named || w == target->body.at(0));
    if (n > pr.room) break;
  }
  return n;
}

long long predict_instance(Prediction& pr, protoStatement* proto, DLList<nodeVariable>* arguments,
                           bool named) {
  if (!named && shared_expansion(pr.p, proto, arguments, true)) return 0;
  uint64_t hash = arguments_hash(proto, nullptr, arguments) + named;
  auto range = pr.counted.equal_range(hash);
  for (auto e = range.first; e != range.second; ++e)
    if (e->second.first->proto == proto && same_arguments(e->second.first, arguments))
      return named ? e->second.second : 0;
  int32_t k = arguments->n_items();
  auto* e = arena().make<Expansion>(
      Expansion{proto, nullptr, hash, arena().array<nodeVariable>(size_t(k)), k, nullptr, nullptr});
  for (int32_t i = 0; i < k; ++i) e->arguments[i] = *arguments->at(i);
  long long n = expansion_size(pr.p, proto->target);
  if (n <= pr.room) n += predict_waiting(pr, proto->target, arguments);
  pr.counted.emplace(hash, std::make_pair(e, n));
  return n;
}

} // namespace

bool expansion_fits(ParserObject* p, protoStatement* proto, DLList<nodeVariable>* arguments,
                    const char* file, Place at, bool finished) {
  Expansions& all = expansions(p);
  if (all.bound < 0) all.bound = expansion_bound();
  protoStatement* target = proto->target;
  long long size = expansion_size(p, target);
  // The first finished expansion makes the copies that later ones share.
  if (finished) size += std::exchange(target->made_once, 0);
  // The outermost expansion in the scene counts what the instances waiting in it make.
  if (finished && p->expanding_in_scene == 0) {
    Prediction pr{p, all.bound - all.made - size, {}};
    size += predict_waiting(pr, target, arguments);
  }
  if (all.made + size <= all.bound) return true;
  err(file, " line ", at.line, " column ", at.column, ": this instance of PROTO ", proto->name,
      " would make PROTO expansion pass its bound of ", all.bound, " nodes\n");
  return false;
}

void count_expanded_node(ParserObject* p) { ++expansions(p).made; }

bool alike_in_copies(ParserObject* p, SFNode* t) {
  if (t->alike_in_copies >= 0) return t->alike_in_copies;
  bool alike = true;
  // A waiting instance is alike in every copy when nothing of it is passed on by IS.
  if (t->waiting) {
    const Waiting& w = p->expansions->waiting.at(t);
    alike = !w.instance.named;
    for (int32_t i = 0; i < w.n_arguments && alike; ++i) alike = !w.arguments[i].passed_to;
  }
  if (t->bindings)
    for (int32_t i = 0; i < t->bindings->n_items() && alike; ++i) {
      const isBinding* b = t->bindings->at(i);
      alike = !b->argument_name && !holds_nodes(b->value);
    }
  for (int32_t i = 0; i < t->fields.n_items() && alike; ++i) {
    fieldType* v = t->fields.at(i)->value;
    if (v && v->type == SFNODE) alike = alike_in_copies(p, static_cast<SFNode*>(v));
    if (v && v->type == MFNODE)
      for (int j = 0; j < static_cast<MFNode*>(v)->count && alike; ++j)
        alike = alike_in_copies(p, static_cast<MFNode*>(v)->values[j]);
  }
  t->alike_in_copies = alike;
  return alike;
}

SFNode* finished_copy_made(ParserObject* p, const SFNode* t) {
  if (!p->expansions) return nullptr;
  auto found = p->expansions->finished.find({t, x3d_catalogue_in_force()});
  return found == p->expansions->finished.end() ? nullptr : found->second;
}

void keep_finished_copy(ParserObject* p, const SFNode* t, SFNode* copy) {
  expansions(p).finished.emplace(FinishedKey{t, x3d_catalogue_in_force()}, copy);
}

namespace {

// An instance inside a body whose copy makes more nodes than this waits.
constexpr long long copied_in_bodies_at_most = 10000;

// The ROUTEs of the body the instance stands in reach its events through the events of
// its body bound by IS, which an expansion made later would not give them; its own
// ROUTEs are made with its expansion.
bool may_wait(ParserObject* p, protoStatement* target, DLList<nodeVariable>* arguments,
              bool named) {
  if (named && !target->event_bindings.empty()) return false;
  for (int32_t i = 0; i < arguments->n_items(); ++i)
    if (holds_nodes(arguments->at(i)->value)) return false;
  return expansion_size(p, target) > copied_in_bodies_at_most;
}

nodeVariable* find_argument(DLList<nodeVariable>* arguments, const char* name) {
  for (int32_t i = 0; i < arguments->n_items(); ++i)
    if (is(arguments->at(i)->name, name)) return arguments->at(i);
  return nullptr;
}

} // namespace

bool wait_instance(ParserObject* p, SFNode* node, protoStatement* proto,
                   DLList<nodeVariable>* arguments, const char* file, Place at, bool named) {
  if (!may_wait(p, proto->target, arguments, named)) return false;
  SFNode* first = proto->target->body.at(0);
  node->type_name = first->type_name;
  node->height = first->height;
  node->waiting = true;
  int32_t n = arguments->n_items();
  Waiting w{{proto, arena().copy(file), at, named}, arena().array<nodeVariable>(size_t(n)), n};
  for (int32_t i = 0; i < n; ++i) w.arguments[i] = *arguments->at(i);
  expansions(p).waiting[node] = w;
  count_expanded_node(p);
  if (p->verbose) out_msg("Instance of PROTO ", proto->name, " waits for its body's instance\n");
  return true;
}

bool waiting_instance(ParserObject* p, const SFNode* waiting, DLList<nodeVariable>* arguments,
                      bool finished, DLList<nodeVariable>& resolved, WaitingInstance& instance) {
  const Waiting& w = p->expansions->waiting.at(waiting);
  instance = w.instance;
  for (int32_t i = 0; i < w.n_arguments; ++i) {
    auto* v = arena().make<nodeVariable>(w.arguments[i]);
    if (v->passed_to) {
      const nodeVariable* outer = find_argument(arguments, v->passed_to);
      if (!outer) {
        err("Internal error: argument ", v->passed_to, " not found in passed argument list!\n");
        return false;
      }
      v->value = outer->value;
      v->passed_to = finished ? nullptr : outer->passed_to;
    }
    resolved.add(v);
  }
  return true;
}
