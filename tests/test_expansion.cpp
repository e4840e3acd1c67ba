// PROTO expansion: equal instances share one expansion as USE shares a node, a copy of a
// body keeps its USEs, and the nodes that expansions make are bounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "parser.h"

namespace {

std::string write_scene(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "expansion_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << text;
  return path;
}

Scene read_scene(ParserObject& p, const std::string& name, const std::string& text) {
  EXPECT_EQ(p.parse(write_scene(name, text).c_str()), 0) << text;
  return p.scene();
}

fieldType* value(SFNode* n, const char* field) {
  for (int32_t i = 0; i < n->fields.n_items(); ++i)
    if (is(n->fields.at(i)->name, field)) return n->fields.at(i)->value;
  return nullptr;
}

SFNode* child(SFNode* n, int i) { return static_cast<MFNode*>(value(n, "children"))->values[i]; }

// The nodes below (and with) `n`, each once, and how many times the tree places `n`'s
// subtree: the count of nodes a walk that copies every use would meet.
void distinct(SFNode* n, std::set<SFNode*>& seen) {
  if (!seen.insert(n).second) return;
  for (int32_t i = 0; i < n->fields.n_items(); ++i) {
    fieldType* v = n->fields.at(i)->value;
    if (v && v->type == SFNODE) distinct(static_cast<SFNode*>(v), seen);
    if (v && v->type == MFNODE)
      for (int k = 0; k < static_cast<MFNode*>(v)->count; ++k)
        distinct(static_cast<MFNode*>(v)->values[k], seen);
  }
}

double placed(SFNode* n, std::map<SFNode*, double>& known) {
  auto found = known.find(n);
  if (found != known.end()) return found->second;
  double count = 1;
  for (int32_t i = 0; i < n->fields.n_items(); ++i) {
    fieldType* v = n->fields.at(i)->value;
    if (v && v->type == SFNODE) count += placed(static_cast<SFNode*>(v), known);
    if (v && v->type == MFNODE)
      for (int k = 0; k < static_cast<MFNode*>(v)->count; ++k)
        count += placed(static_cast<MFNode*>(v)->values[k], known);
  }
  return known[n] = count;
}

// PROTOs each body of which holds two instances of the PROTO before, whose arguments
// are `first` and `second`, with the names A and B when `named`.
std::string doubling_protos(int levels, const std::string& first, const std::string& second,
                            bool named = false) {
  std::string text = "PROTO P0 [ field SFFloat r 1 field SFFloat s 2 ] {\n"
                     "  Cylinder { radius IS r height IS s } }\n";
  for (int k = 1; k < levels; ++k) {
    std::string before = std::to_string(k - 1);
    text.append("PROTO P").append(std::to_string(k));
    text.append(" [ field SFFloat r 1 field SFFloat s 2 ] { Group { children [ ");
    text.append(named ? "DEF A P" : "P").append(before);
    text.append(" { ").append(first).append(named ? " } DEF B P" : " } P").append(before);
    text.append(" { ").append(second).append(" } ] } }\n");
  }
  return text.append("P").append(std::to_string(levels - 1)).append(" { }\n");
}

TEST(Expansion, ThirtyLevelsOfTwoEqualInstancesAreThirtyNodes) {
  ParserObject p;
  Scene s = read_scene(p, "doubling.wrl", doubling_protos(30, "r IS r s IS s", "r IS r s IS s"));
  ASSERT_EQ(s.nodes.size(), 1u);
  std::set<SFNode*> seen;
  distinct(s.nodes[0], seen);
  EXPECT_EQ(seen.size(), 30u) << "29 Groups and the Cylinder";
  std::map<SFNode*, double> known;
  EXPECT_EQ(placed(s.nodes[0], known), std::ldexp(1.0, 30) - 1);
  SFNode* group = s.nodes[0];
  EXPECT_EQ(child(group, 0), child(group, 1));
  EXPECT_TRUE(child(group, 0)->reused);
}

// Equal instances in the scene are one expansion: the ROUTEs of its body join its nodes
// once. An instance with a DEF name of its own, or other arguments, is an expansion of
// its own with its own ROUTEs.
TEST(Expansion, EqualInstancesShareTheirExpansionAndItsRoutes) {
  ParserObject p;
  Scene s =
      read_scene(p, "spin.wrl",
                 "PROTO Spin [ field SFTime period 4 ] {\n"
                 "  DEF X Transform { children Shape { geometry Box { } } }\n"
                 "  DEF T TimeSensor { loop TRUE cycleInterval IS period }\n"
                 "  DEF O OrientationInterpolator { key [ 0 1 ] keyValue [ 0 1 0 0, 0 1 0 3 ] }\n"
                 "  ROUTE T.fraction_changed TO O.set_fraction\n"
                 "  ROUTE O.value_changed TO X.set_rotation\n"
                 "}\n"
                 "Spin { } Spin { period 4 } DEF S Spin { } Spin { period 2 } Spin { }\n");
  ASSERT_EQ(s.nodes.size(), 5u);
  EXPECT_EQ(s.nodes[0], s.nodes[1]);
  EXPECT_EQ(s.nodes[0], s.nodes[4]);
  EXPECT_NE(s.nodes[2], s.nodes[0]);
  EXPECT_NE(s.nodes[3], s.nodes[0]);
  ASSERT_EQ(s.routes.size(), 6u) << "three expansions, two routes each";
  EXPECT_EQ(s.routes[1].to, s.nodes[0]);
  EXPECT_EQ(s.routes[3].to, s.nodes[2]);
  EXPECT_EQ(s.routes[5].to, s.nodes[3]);
}

// An argument that nothing in the body is bound to makes no difference; a standard node
// that an EXTERNPROTO names takes all its arguments.
TEST(Expansion, OnlyTheArgumentsTheBodyUsesTellInstancesApart) {
  ParserObject p;
  Scene s = read_scene(p, "used.wrl",
                       "PROTO Label [ field SFString note \"\" field SFFloat r 1 ] {\n"
                       "  Sphere { radius IS r } }\n"
                       "EXTERNPROTO S [ field SFFloat radius ] \"urn:web3d:vrml97:node:Sphere\"\n"
                       "Label { note \"a\" } Label { note \"b\" } Label { r 2 }\n"
                       "S { radius 1 } S { radius 2 } S { radius 1 }\n");
  ASSERT_EQ(s.nodes.size(), 6u);
  EXPECT_EQ(s.nodes[0], s.nodes[1]);
  EXPECT_NE(s.nodes[0], s.nodes[2]);
  EXPECT_NE(s.nodes[3], s.nodes[4]);
  EXPECT_EQ(s.nodes[3], s.nodes[5]);
}

// What no argument and no ROUTE of the body reaches is one copy for every instance, in
// the scene and inside other bodies alike; an Inline there reads its file once. What the
// ROUTEs reach is each instance's own.
TEST(Expansion, WhatNothingOfTheInstanceReachesIsOneCopyForAll) {
  write_scene("part.wrl", "Shape { geometry Cone { } }\n");
  ParserObject p;
  Scene s = read_scene(
      p, "alike.wrl",
      "PROTO Spin [ field SFTime period 4 field SFVec3f at 0 0 0 ] {\n"
      "  DEF X Transform { translation IS at children [ Shape { geometry Box { } }\n"
      "    Inline { url \"expansion_" +
          std::to_string(::getpid()) +
          "_part.wrl\" } ] }\n"
          "  DEF T TimeSensor { loop TRUE cycleInterval IS period }\n"
          "  DEF O OrientationInterpolator { key [ 0 1 ] keyValue [ 0 1 0 0, 0 1 0 3 ] }\n"
          "  ROUTE T.fraction_changed TO O.set_fraction\n"
          "  ROUTE O.value_changed TO X.set_rotation\n"
          "}\n"
          "Spin { at 1 0 0 } Spin { at 2 0 0 period 2 }\n"
          "PROTO Pair [ ] { Group { children [ Spin { at 3 0 0 } ] } }\n"
          "Pair { }\n");
  ASSERT_EQ(s.nodes.size(), 3u);
  SFNode* third = child(s.nodes[2], 0);
  EXPECT_NE(s.nodes[0], s.nodes[1]);
  EXPECT_EQ(child(s.nodes[0], 0), child(s.nodes[1], 0)) << "the Shape";
  EXPECT_EQ(child(s.nodes[0], 0), child(third, 0));
  EXPECT_EQ(child(s.nodes[0], 1), child(s.nodes[1], 1)) << "the Inline";
  ASSERT_EQ(s.routes.size(), 6u);
  EXPECT_EQ(s.routes[1].to, s.nodes[0]);
  EXPECT_EQ(s.routes[3].to, s.nodes[1]);
  EXPECT_EQ(s.routes[5].to, third);
  EXPECT_NE(s.routes[0].to, s.routes[2].to) << "each instance's interpolator";
  EXPECT_NE(s.routes[2].to, s.routes[4].to);
}

// A USE inside a body stays a USE in each copy: the copy reaches one node twice.
TEST(Expansion, EachCopyOfABodyKeepsItsUses) {
  ParserObject p;
  Scene s = read_scene(p, "uses.wrl",
                       "PROTO Pair [ field SFColor c 1 0 0 ] { Group { children [\n"
                       "  DEF S Shape { appearance Appearance { material Material {\n"
                       "    diffuseColor IS c } } geometry Box { } }\n"
                       "  Transform { translation 2 0 0 children USE S } ] } }\n"
                       "Pair { c 0 1 0 } Pair { c 0 0 1 }\n"
                       "PROTO Outer [ ] { Group { children Pair { } } }\n"
                       "Outer { }\n");
  ASSERT_EQ(s.nodes.size(), 3u);
  for (SFNode* pair : {s.nodes[0], s.nodes[1], child(s.nodes[2], 0)}) {
    EXPECT_EQ(child(pair, 0), child(child(pair, 1), 0));
    EXPECT_TRUE(child(pair, 0)->reused);
  }
  EXPECT_NE(child(s.nodes[0], 0), child(s.nodes[1], 0));
}

// Inside a body, instances whose arguments are passed on to the same argument share a
// copy; each instance of the outer PROTO gets its own, with its own value.
TEST(Expansion, InstancesInsideABodyShareWithTheirArguments) {
  ParserObject p;
  Scene s =
      read_scene(p, "inner.wrl",
                 "PROTO Ball [ field SFFloat r 1 ] { Shape { geometry Sphere { radius IS r } } }\n"
                 "PROTO Two [ field SFFloat r 1 ] { Group { children [\n"
                 "  Ball { r IS r } Ball { r IS r } Ball { r 5 } ] } }\n"
                 "Two { r 2 } Two { r 3 }\n");
  ASSERT_EQ(s.nodes.size(), 2u);
  auto radius = [](SFNode* shape) {
    auto* sphere = static_cast<SFNode*>(value(shape, "geometry"));
    return static_cast<SFFloat*>(value(sphere, "radius"))->value;
  };
  for (int i = 0; i < 2; ++i) {
    SFNode* two = s.nodes[i];
    EXPECT_EQ(child(two, 0), child(two, 1));
    EXPECT_NE(child(two, 0), child(two, 2));
    EXPECT_EQ(radius(child(two, 0)), 2.0 + i);
    EXPECT_EQ(radius(child(two, 2)), 5.0);
  }
}

// Instances whose arguments change places from body to body: an instance whose copy
// would be large waits in the body until the body's instance is made, and there the
// instances with equal values share: the nodes of thirty levels are tens of thousands
// (the bodies copied in full up to the size at which instances wait, for each order of
// the two values) for the 2^30 - 1 that the tree places.
TEST(Expansion, SwappedArgumentsWaitAndShareByValue) {
  ParserObject p;
  Scene s = read_scene(p, "swap.wrl", doubling_protos(30, "r IS r s IS s", "r IS s s IS r"));
  ASSERT_EQ(s.nodes.size(), 1u);
  std::set<SFNode*> seen;
  distinct(s.nodes[0], seen);
  EXPECT_LT(seen.size(), 100000u);
  std::map<SFNode*, double> known;
  EXPECT_EQ(placed(s.nodes[0], known), std::ldexp(1.0, 30) - 1);
  // The first child all the way down has the values as given; the second at the last
  // step has them swapped.
  SFNode* n = s.nodes[0];
  for (int k = 0; k < 28; ++k) n = child(n, 0);
  auto number = [](SFNode* node, const char* field) {
    return static_cast<SFFloat*>(value(node, field))->value;
  };
  EXPECT_EQ(number(child(n, 0), "radius"), 1.0);
  EXPECT_EQ(number(child(n, 0), "height"), 2.0);
  EXPECT_EQ(number(child(n, 1), "radius"), 2.0);
  EXPECT_EQ(number(child(n, 1), "height"), 1.0);
}

// An instance whose body has ROUTEs waits too (Q's copy is 16,385 nodes): its ROUTEs are
// made with its expansion, between its own nodes.
TEST(Expansion, AWaitingInstanceMakesItsRoutesWithItsExpansion) {
  ParserObject p;
  std::string levels = doubling_protos(13, "r IS r s IS s", "r IS s s IS r");
  levels.erase(levels.rfind("P12 { }"));
  Scene s = read_scene(
      p, "waiting_routes.wrl",
      levels + "PROTO Q [ field SFVec3f at 0 0 0 field SFFloat r 1 field SFFloat s 2 ] {\n"
               "  DEF X Transform { translation IS at children [\n"
               "    P12 { r IS r s IS s } P12 { r IS s s IS r } ] }\n"
               "  DEF T TimeSensor { }\n"
               "  DEF O PositionInterpolator { key [ 0 1 ] keyValue [ 0 0 0, 1 1 1 ] }\n"
               "  ROUTE T.fraction_changed TO O.set_fraction\n"
               "  ROUTE O.value_changed TO X.set_translation\n"
               "}\n"
               "PROTO W [ ] { Group { children [ Q { at 1 0 0 } Q { at 2 0 0 } ] } }\n"
               "W { }\n");
  ASSERT_EQ(s.nodes.size(), 1u);
  ASSERT_EQ(s.routes.size(), 4u);
  EXPECT_EQ(s.routes[1].to, child(s.nodes[0], 0));
  EXPECT_EQ(s.routes[3].to, child(s.nodes[0], 1));
  EXPECT_EQ(s.routes[0].to, s.routes[1].from);
  EXPECT_EQ(s.routes[2].to, s.routes[3].from);
  EXPECT_NE(s.routes[0].to, s.routes[2].to);
}

// Instances that cannot share (each has a DEF name of its own, and everything in the body
// is bound to the arguments) pass the bound: the file is refused at the instance whose
// expansion would pass it.
TEST(Expansion, TheBoundRefusesAtTheInstance) {
  setenv("QUARZEL_TEST_EXPANSION_BOUND", "100000", 1);
  ParserObject p;
  std::string path =
      write_scene("bound.wrl", doubling_protos(30, "r IS r s IS s", "r IS s s IS r", true));
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.parse(path.c_str()), 1);
  std::string said = testing::internal::GetCapturedStderr();
  unsetenv("QUARZEL_TEST_EXPANSION_BOUND");
  // The instances that wait in the bodies are counted with the scene's instance of P29,
  // before any is expanded: its 2^30 - 1 nodes would pass 100000.
  EXPECT_NE(said.find(path + " line 33 column 1: this instance of PROTO P29 would make PROTO "
                             "expansion pass its bound of 100000 nodes\n"),
            std::string::npos)
      << said;
}

#ifndef __SANITIZE_ADDRESS__
// The bound holds what the memory the process may use holds, when that is less.
TEST(Expansion, TheBoundIsLowerUnderAMemoryLimit) {
  pid_t child = fork();
  if (child == 0) {
    struct rlimit r = {4ll << 30, 4ll << 30};
    setrlimit(RLIMIT_DATA, &r);
    _exit(expansion_bound() == (4ll << 30) / 400 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LE(expansion_bound(), 100000000);
}
#endif

} // namespace
