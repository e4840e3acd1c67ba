// Hostile input: whatever the bytes, quarzel converts or fails with a message and exit
// code 1. It never crashes, hangs, or writes a broken scene file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "scene_check.h"

namespace fs = std::filesystem;

namespace {

// What one run of the program left behind, filled in by run() from the child's wait status and
// from the files in the work directory. An empty pov can mean a missing scene file or an empty
// one, and pov_written tells the two apart.
struct Result {
  int exit_code = -1; // -1: ended by a signal or timed out
  std::string err;
  std::string pov;
  bool pov_written = false;
};

// The static's initializer makes the directory on the first call, and later calls return the same
// path. The process id in the name keeps test processes that run side by side from overwriting one
// another's in.wrl, err.txt and out.pov. Files stay between runs, so what one test writes here can
// still be read by a later one in the same process.
fs::path work_dir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quarzel-hostile-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Binary mode keeps NUL bytes and line ends as they are. A file that cannot be opened gives an
// empty string rather than an error, so callers that care must check for the file themselves, as
// run() does for out.pov.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs quarzel on `input` (written to in.wrl beside a small part.wrl) with `args` before
// the file names.
Result run(const std::string& input, std::vector<std::string> args = {}) {
  fs::path dir = work_dir();
  // The unnamed stream closes at the end of this statement, so the whole input is on disk before
  // the fork. A named stream could still hold bytes in its buffer when the child starts to read.
  std::ofstream(dir / "in.wrl", std::ios::binary) << input;
  // Drops the scene of the run before. If it stayed, a run that fails after one that succeeded
  // would seem to have written a scene file. Removing a file that does not exist is no error.
  fs::remove(dir / "out.pov");
  pid_t pid = fork();
  if (pid == 0) {
    // The names in.wrl, out.pov and err.txt are relative, so the child must move here first. This
    // also means that a relative QUARZEL_BINARY would be looked up from the work directory and not
    // from where the tests were started.
    chdir(dir.c_str());
    int null = open("/dev/null", O_RDWR);
    // O_TRUNC empties the messages of the run before, so an empty err in the Result means that
    // this run said nothing.
    int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Opened for reading and writing because it serves as both standard input and standard output:
    // a read ends at once instead of waiting for a terminal, and normal output is dropped. Only
    // the standard error is kept.
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    // A pending alarm survives execv, and SIGALRM ends a process that does not handle it. A run
    // that hangs is thus cut off after 20 seconds and shows up as ended by a signal; without this
    // the waitpid below would block for as long as the child hangs.
    alarm(20);
    // Builds the null-terminated array that execv needs. With args {"-k"} it becomes
    // QUARZEL_BINARY, -k, in.wrl, out.pov, nullptr. The pointers into args stay valid because args
    // is not changed after they are taken.
    std::vector<char*> argv{const_cast<char*>(QUARZEL_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(const_cast<char*>("in.wrl"));
    argv.push_back(const_cast<char*>("out.pov"));
    argv.push_back(nullptr);
    execv(QUARZEL_BINARY, argv.data());
    // Reached only when execv fails. _exit keeps the forked copy from returning into the tests and
    // running them a second time, and from flushing buffers it shares with the parent. The code
    // 127 is neither 0 nor 1, so expect_sound reports it.
    _exit(127);
  }
  int status = 0;
  // Waits for the child to end, since err.txt and out.pov are complete only then.
  waitpid(pid, &status, 0);
  Result r;
  // After a crash or the alarm WIFEXITED is false, and exit_code keeps its -1.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.err = read_file(dir / "err.txt");
  r.pov_written = fs::exists(dir / "out.pov");
  if (r.pov_written) r.pov = read_file(dir / "out.pov");
  return r;
}

// Runs the input and accepts two outcomes: exit code 1 with a message and no scene file, or exit
// code 0 with a well-formed one. `what` names the input in the failure text. A failed ASSERT
// leaves only this function, so a loop in the calling test goes on to its next input.
void expect_sound(const std::string& input, const std::string& what,
                  std::vector<std::string> args = {}) {
  Result r = run(input, args);
  ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1)
      << what << ": ended by a signal or an exit code " << r.exit_code << "\n"
      << r.err;
  // The ASSERT above has already ruled out codes other than 0 and 1, so the else branch stands for
  // success.
  if (r.exit_code == 1) {
    EXPECT_FALSE(r.err.empty()) << what << ": failed without a message";
    EXPECT_FALSE(r.pov_written) << what << ": a failed run left a scene file";
  } else {
    // Must come before the look at the text: a missing file leaves r.pov empty, and
    // scene_well_formed accepts an empty text, because its depth and comment counts both end at 0.
    ASSERT_TRUE(r.pov_written) << what;
    EXPECT_TRUE(scene_well_formed(r.pov)) << what << ": broken scene file\n" << r.pov;
  }
}

// Three scenes in VRML text and two in X3D's XML, which together use PROTO, EXTERNPROTO, IS,
// Inline, ROUTE and several geometry nodes. They are cut at each byte, so a scene costs one run of
// the program more than it has bytes; keep additions short.
const char* const valid_scenes[] = {
    R"(#VRML V2.0 utf8
WorldInfo { title "t" info [ "a" ] }
DEF V Viewpoint { position 0 1 5 description "v" }
PROTO P [ field SFFloat r 1 field MFNode kids [ ] ] { Transform { scale 1 2 1 children IS kids } }
P { kids [ Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } }
  geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }
    coordIndex [ 0 1 2 3 -1 ] creaseAngle 1 color Color { color [ 1 0 0, 0 1 0 ] }
    colorPerVertex FALSE } } ] }
Inline { url [ "part.wrl" ] }
Shape { geometry Extrusion { spine [ 0 0 0, 0 1 0, 1 2 0 ] creaseAngle 1 } }
)",
    R"(#VRML V2.0 utf8
Transform { rotation 0 0 0 0 children [
  Shape { appearance Appearance { material Material { emissiveColor 0 1 0 } }
    geometry IndexedLineSet { coord Coordinate { point [ 0 0 0, 1 1 1, 2 0 0 ] }
      coordIndex [ 0 1 2 -1 ] } }
  Shape { geometry PointSet { coord Coordinate { point [ 0 0 0 1 1 1 ] }
    color Color { color [ 1 0 0, 0 0 1 ] } } }
  Shape { geometry Cylinder { top FALSE } } Shape { geometry Cone { } }
  ROUTE a.b TO c.d Fog { color 1 0 0 } Script { url "x{" }
] }
)",
    R"(#VRML V2.0 utf8
EXTERNPROTO B [ field SFFloat radius ] [ "part.wrl" "urn:web3d:vrml97:node:Sphere" ]
EXTERNPROTO G [ field SFNode n ] "gone.wrl"
PROTO T [ field SFFloat r 1 ] { Group { children [ B { radius IS r } G { } ] } }
T { r 2 } G { n B { } } Shape { geometry B { } }
)",
    R"(<?xml version="1.0"?>
<X3D profile="Immersive"><head><meta name="a" content="b"/></head><Scene>
<ProtoDeclare name="P"><ProtoInterface><field accessType="initializeOnly" type="MFNode"
 name="kids"/></ProtoInterface><ProtoBody><Transform scale="1 2 1"><IS><connect
 nodeField="children" protoField="kids"/></IS></Transform></ProtoBody></ProtoDeclare>
<ProtoInstance name="P"><fieldValue name="kids"><Shape><Appearance><Material diffuseColor="1 0 0"/>
</Appearance><IndexedFaceSet coordIndex="0 1 2 3 -1"><Coordinate point="0 0 0, 1 0 0, 1 1 0"/>
</IndexedFaceSet></Shape></fieldValue></ProtoInstance><Inline url='"part.wrl"'/>
<TimeSensor DEF="T" loop="true"/><ROUTE fromNode="T" fromField="isActive" toNode="T"
 toField="set_loop"/></Scene></X3D>
)",
    // Long number values, read again from the file, cut anywhere; a Script's fields bound
    // by IS.
    R"(<?xml version="1.0" encoding="UTF-8"?>
<X3D><Scene><ProtoDeclare name="C"><ProtoInterface><field accessType="initializeOnly"
 type="SFFloat" name="s" value="1"/></ProtoInterface><ProtoBody><Script><field
 accessType="initializeOnly" type="SFFloat" name="r"><IS><connect nodeField="r" protoField="s"/>
</IS></field></Script></ProtoBody></ProtoDeclare><C/><Shape><IndexedFaceSet coordIndex="0 1 2 -1
 1 2 3 -1 2 3 4 -1 3 4 5 -1 4 5 6 -1 5 6 7 -1 6 7 8 -1 7 8 9 -1 8 9 0 -1 9 0 1 -1 0 2 4 -1
 1 3 5 -1 2 4 6 -1 3 5 7 -1 4 6 8 -1 5 7 9 -1 6 8 0 -1 7 9 1 -1 8 0 2 -1 9 1 3 -1 0 3 6 -1
 1 4 7 -1 2 5 8 -1 3 6 9 -1 4&#55;0 -1"><Coordinate point="0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 0 1,
 1 0 1, 1 1 1, 0 1 1, 0.5 0.5 2, 0.5 0.5 -1, 0.25 0.25 0.25, 0.75 0.75 0.75, 0.5 0 0.5,
 0.5 1 0.5, 0 0.5 0.5, 1 0.5 0.5, 0.5 0.5 0, 0.5 0.5 1, 2 2 2, -1 -1 -1"/></IndexedFaceSet>
</Shape></Scene></X3D>
)",
};

TEST(Hostile, EveryPrefixOfValidFiles) {
  // The scenes name part.wrl in Inline and EXTERNPROTO, and run() does not write it, so it must be
  // here before the first run. It lies in the work directory, where the child looks for relative
  // names.
  std::ofstream(work_dir() / "part.wrl") << "#VRML V2.0 utf8\nShape { geometry Sphere { } }\n";
  for (const char* scene : valid_scenes) {
    std::string s = scene;
    // Both ends count: n = 0 is the empty file and n = s.size() the whole scene, so a scene of 300
    // bytes gives 301 runs.
    for (size_t n = 0; n <= s.size(); ++n)
      expect_sound(s.substr(0, n), "prefix " + std::to_string(n));
  }
}

TEST(Hostile, RandomBytesAndMutations) {
  // A fixed seed gives the same inputs each time, so the number in a failure message is enough to
  // find the input again. The standard fixes the sequence of mt19937, and the values are taken
  // from it with % and & rather than through a distribution, whose results may differ between
  // libraries.
  std::mt19937 rng(20261222);
  for (int k = 0; k < 150; ++k) {
    // The header line stays whole, and 0 to 399 random bytes follow it.
    std::string s = "#VRML V2.0 utf8\n";
    size_t n = rng() % 400;
    // The low eight bits give values from 0 to 255, NUL and line ends included; push_back keeps a
    // NUL as an ordinary character.
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(rng() & 0xff));
    expect_sound(s, "random bytes " + std::to_string(k));
  }
  // Whole words, so that the soup tests the order of tokens more than their spelling. Some entries
  // are meant to meet: USE A can refer to DEF A, even from inside that node, and url followed by
  // "in.wrl" makes the file inline itself. A # hides what follows until a line end comes up.
  const std::string tokens[] = {"{",
                                "}",
                                "[",
                                "]",
                                "\"",
                                "Shape",
                                "Transform",
                                "children",
                                "DEF A",
                                "USE A",
                                "geometry",
                                "Box",
                                "IndexedFaceSet",
                                "coordIndex",
                                "-1",
                                "1e308",
                                "-2",
                                "NULL",
                                "IS",
                                "PROTO",
                                "#",
                                "\n",
                                "0.5",
                                "Inline",
                                "url",
                                "\"in.wrl\"",
                                "EXTERNPROTO",
                                "\"urn:web3d:vrml97:node:Box\"",
                                "coord Coordinate { point [ 0 0 0 1 0 0 0 1 0 ] }"};
  for (int k = 0; k < 200; ++k) {
    std::string s = "#VRML V2.0 utf8\n";
    // From 1 to 40 tokens. The space after a token keeps neighbours such as -1 and 0.5 from
    // running together into one word.
    int n = 1 + rng() % 40;
    for (int i = 0; i < n; ++i) s += tokens[rng() % std::size(tokens)] + " ";
    expect_sound(s, "token soup " + std::to_string(k) + ": " + s);
  }
}

TEST(Hostile, XmlElementSoup) {
  std::mt19937 rng(20270101);
  // Start and end tags are separate entries, so a random order leaves elements unclosed or closed
  // by the wrong tag. The names A, P and x recur across entries, which lets USE, ROUTE,
  // ProtoInstance and connect find a partner in some of the inputs.
  const std::string tokens[] = {"<Scene>",
                                "</Scene>",
                                "<Shape>",
                                "</Shape>",
                                "<Box size='1 2 3'/>",
                                "<Transform DEF='A'>",
                                "</Transform>",
                                "<Group USE='A'/>",
                                "<Group containerField='geometry'>",
                                "</Group>",
                                "<ProtoDeclare name='P'>",
                                "<ProtoInterface>",
                                "</ProtoInterface>",
                                "<field accessType='initializeOnly' type='MFNode' name='x'>",
                                "</field>",
                                "<ProtoBody>",
                                "</ProtoBody>",
                                "</ProtoDeclare>",
                                "<ProtoInstance name='P'>",
                                "</ProtoInstance>",
                                "<fieldValue name='x' value='1'/>",
                                "<IS><connect nodeField='children' protoField='x'/></IS>",
                                "<ROUTE fromNode='A' fromField='a' toNode='A' toField='b'/>",
                                "<![CDATA[}]]>",
                                "&amp;",
                                "<",
                                ">",
                                "'",
                                "\"",
                                "{",
                                "]"};
  for (int k = 0; k < 150; ++k) {
    std::string s = "<X3D><Scene>";
    int n = 1 + rng() % 40;
    for (int i = 0; i < n; ++i) s += tokens[rng() % std::size(tokens)] + " ";
    // About half of the documents get their closing tags, and the rest break off after the last
    // token. The draw comes after the tokens, so moving it would change the later inputs for this
    // seed.
    if (rng() % 2) s += "</Scene></X3D>";
    expect_sound(s, "element soup " + std::to_string(k) + ": " + s);
  }
}

// Inputs chosen by hand for one difficulty at a time. The long ones are generated first, and the
// table then names them beside the short ones.
TEST(Hostile, Table) {
  const std::string h = "#VRML V2.0 utf8\n";
  // std::string rather than const char*, because some inputs contain NUL bytes. Those are built
  // with an explicit length, as a plain literal would end at its first NUL.
  struct Case {
    std::string what, input;
  };
  std::string deep_open, deep_close;
  // The comma lets one loop grow both texts, so the 5000 openings get exactly 5000 closings and
  // the "deep nesting" input is balanced.
  for (int i = 0; i < 5000; ++i) deep_open += "Group { children [ ", deep_close += "] } ";
  std::string deep_sf;
  // Nested through a field that takes a single node instead of a list, and left open, so the input
  // ends 3000 Shapes deep.
  for (int i = 0; i < 3000; ++i) deep_sf += "Shape { appearance ";
  // Fifty PROTOs, each body an instance of P0 whose argument is 990 Groups deep around
  // an instance of the PROTO before: the depth waits in copies made inside the bodies.
  std::string deep_bodies = "PROTO P0 [ field MFNode s [ ] ] { Group { children IS s } }\n"
                            "PROTO P1 [ ] { Group { } }\n";
  // No body nests more than 990 of these Groups in the text, but the instances chain: P50 holds
  // P49, and so on down to P1. Written out, the 49 bodies from P2 to P50 come to 49 * 990 = 48510
  // nested Groups, so a depth limit applied only while reading the text would not see it.
  for (int k = 2; k <= 50; ++k) {
    const std::string name = std::to_string(k), inner = std::to_string(k - 1);
    deep_bodies.append("PROTO P").append(name).append(" [ ] { P0 { s [ ");
    for (int i = 0; i < 990; ++i) deep_bodies.append("Group { children [ ");
    deep_bodies.append("P").append(inner).append(" { }");
    for (int i = 0; i < 990; ++i) deep_bodies.append(" ] }");
    deep_bodies.append(" ] } }\n");
  }
  deep_bodies += "P50 { }\n";
  // Thirty PROTOs, each body two instances of the one before: equal instances share one
  // expansion, so that each body is read into one node more than the body before.
  std::string doubling = "PROTO P0 [ ] { Box { } }\n";
  // Without sharing, the number of Boxes doubles with k: P1 has 2, P2 has 4, and P29 would have
  // 2^29 = 536870912.
  for (int k = 1; k < 30; ++k) {
    const std::string before = std::string("P").append(std::to_string(k - 1));
    doubling.append("PROTO P").append(std::to_string(k)).append(" [ ] { Group { children [ ");
    doubling.append(before).append(" { } ").append(before).append(" { } ] } }\n");
  }
  doubling += "P29 { }\n";
  // The same with arguments that change places, with and without DEF names: instances
  // whose copies would be large wait in the bodies until the scene's instance is made.
  std::string swapped[2];
  // The first pass leaves the instances unnamed, and the second puts DEF A and DEF B before them.
  for (int named = 0; named < 2; ++named) {
    swapped[named] = "PROTO P0 [ field SFFloat r 1 field SFFloat s 2 ] { Cylinder { radius IS r "
                     "height IS s } }\n";
    // The second instance swaps r and s, so the two in a body are not equal: P1 { } gives a
    // Cylinder of radius 1 and height 2 and another of radius 2 and height 1. Swapping twice
    // restores the first order, so only two different pairs of arguments occur at a level.
    for (int k = 1; k < 30; ++k) {
      const std::string before = std::string("P").append(std::to_string(k - 1));
      swapped[named].append("PROTO P").append(std::to_string(k));
      swapped[named].append(" [ field SFFloat r 1 field SFFloat s 2 ] { Group { children [ ");
      swapped[named].append(named ? "DEF A " : "").append(before).append(" { r IS r s IS s } ");
      swapped[named].append(named ? "DEF B " : "").append(before).append(" { r IS s s IS r } ");
      swapped[named].append("] } }\n");
    }
    swapped[named] += "P29 { }\n";
  }
  // Many numbers sit at a limit. 65536 * 65536 is 2^32, which wraps to 0 in 32 bits; 2147483647 is
  // the largest 32-bit int; nested scales of 1e300 multiply to more than a double can hold. The
  // name in.wrl is the input itself, gone.wrl is a file the tests do not create, and /dev/zero has
  // no end, so reading it whole would hang. Inputs that start with XML or need CR line ends leave
  // out h, which ends in a newline.
  const Case cases[] = {
      {"NUL bytes", h + std::string("Shape { geometry\0 Box { } }", 27)},
      {"XML element name running into an equals sign",
       "<X3D><Scene>\n<Shape=\"1 2 3\"/>\n</Scene></X3D>\n"},
      {"XML long value cut by the document's end",
       "<X3D><Scene><Coordinate point='" + std::string(3000, '1') + " 2 3 4"},
      {"NUL in a string", h + std::string("WorldInfo { title \"a\0b\" }", 26)},
      {"CR-only line ends", "#VRML V2.0 utf8\rShape {\rgeometry Box { }\r}\r"},
      {"word at the limit", h + "Box { size " + std::string(8191, '1') + " 1 1 }"},
      {"word over the limit", h + std::string(9000, 'x')},
      {"string over the limit", h + "WorldInfo { title \"" + std::string(20000, 's') + "\" }"},
      {"deep nesting", h + deep_open + deep_close},
      {"deep unclosed", h + deep_sf},
      {"depth in the copies of PROTO bodies", h + deep_bodies},
      {"PROTO bodies of equal instances doubling", h + doubling},
      {"PROTO bodies of swapped arguments doubling", h + swapped[0]},
      {"PROTO bodies of named instances doubling", h + swapped[1]},
      {"huge image", h + "PROTO I [ field SFImage i 100000 100000 1 ] { Box { } } I { }"},
      {"image count overflow",
       h + "PROTO I [ field SFImage i 65536 65536 1 1 2 ] { Box { } } I { }"},
      {"negative image", h + "PROTO I [ field SFImage i -5 3 1 ] { Box { } } I { }"},
      {"indexes far out of range",
       h + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 1 0 0 0 1 0 ] } "
           "coordIndex [ 0 1 2147483647 -1 0 1 2 ] } }"},
      {"negative indexes",
       h + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 1 0 0 0 1 0 ] } "
           "coordIndex [ 0 -5 2 -1 ] colorIndex [ -3 ] color Color { color [ 1 0 0 ] } } }"},
      {"line indexes out of range",
       h + "Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } } geometry "
           "IndexedLineSet { coord Coordinate { point [ 0 0 0 1 0 0 ] } coordIndex [ 0 -7 1 99 ] } "
           "}"},
      {"numbers out of range", h + "Transform { translation 1e999 0 0 scale 1e308 1e308 1e308 "
                                   "children Shape { geometry Sphere { radius 1e308 } } }"},
      {"huge products", h + "Transform { scale 1e300 1e300 1e300 children Transform { scale 1e300 "
                            "1e300 1e300 children Shape { geometry Box { size 1e300 1 1 } } } }"},
      {"singular viewpoint", h + "Transform { scale 0 0 0 children Viewpoint { } }"},
      {"file inlines itself", h + "Inline { url \"in.wrl\" } Shape { geometry Box { } }"},
      {"wrong node in a slot", h + "Shape { appearance Appearance { material Box { } } geometry "
                                   "IndexedFaceSet { coord Color "
                                   "{ } } }"},
      {"degenerate extrusion", h + "Shape { geometry Extrusion { spine [ 0 0 0, 0 0 0, 0 0 0 ] "
                                   "scale [ 0 0 ] orientation [ 0 0 0 0 ] creaseAngle 3 } }"},
      {"empty mesh", h + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 0 0 "
                         "0 0 0 0 ] } coordIndex [ 0 1 2 -1 ] } }"},
      {"non-convex polygons at the ends of the number range",
       h + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1e300 0 0, "
           "1e300 1e300 0, 1e-300 1e-300 0, 0 1e300 0, 1e-320 0 0, 1.7e308 1 0, 1e200 1e200 1e200 "
           "] "
           "} coordIndex [ 0 1 2 3 4 -1 0 3 5 1 -1 6 0 1 2 -1 0 0 0 0 -1 7 0 4 3 2 1 ] "
           "convex FALSE creaseAngle 3 } }"},
      {"cyclic USE", h + "DEF A Group { children [ USE A ] }"},
      {"PROTO recursion", h + "PROTO A [ ] { Group { children A { } } } A { }"},
      {"EXTERNPROTO of itself", h + "EXTERNPROTO A [ ] [ \"in.wrl#A\" \"#A\" ] A { }"},
      {"EXTERNPROTO of a directory and a device",
       h + "EXTERNPROTO A [ field SFNode n ] [ \"/\" \"/dev/zero\" ] A { n A { } }"},
      {"EXTERNPROTO at odds with its node",
       h + "EXTERNPROTO A [ field MFNode radius eventIn SFBool radius ] "
           "\"urn:web3d:vrml97:node:Sphere\" A { radius [ ] } Shape { geometry A { } }"},
      {"left-out nodes everywhere",
       h + "EXTERNPROTO G [ field SFNode n ] \"gone.wrl\" PROTO P [ field MFNode m [ G { } ] ] { "
           "Group { children IS m } } DEF X G { n G { } } P { } Shape { geometry USE X } "
           "Transform { children [ USE X G { } ] } PROTO Q [ ] { G { } } Q { }"},
      {"text of every kind",
       h +
           "Shape { geometry Text { string [ \"}{ \\\" \\\\ inf nan /* // \" \"\t\r\x01\x7f\" "
           "\"\xff\xc0\xed\xa0\x80\xf4\x90\xe2\x82\" \"" +
           std::string(1000, '{') +
           "\" ] fontStyle FontStyle { justify [ \"END\" \"MIDDLE\" ] } "
           "maxExtent 1e-300 length [ 1e308 0 1e-300 ] } }"},
      {"vertical text",
       h + "Shape { geometry Text { string [ \"" + std::string(600, 'y') +
           "\" \"\\\"\" ] length [ 0 1e308 ] maxExtent 1e-300 fontStyle FontStyle { "
           "horizontal FALSE size 1e308 spacing 1e308 } } }"},
      {"billboards in every frame",
       h + "Transform { scale 0 1 1 children Billboard { children Shape { geometry Box { } } } } "
           "Billboard { axisOfRotation 0 0 0 children Billboard { axisOfRotation 1e308 1e308 0 "
           "children Shape { geometry Box { } } } } Transform { translation 0 0 10 children "
           "Billboard { axisOfRotation 0 0 0 children Shape { geometry Sphere { } } } }"},
      {"textures at the ends of the number range",
       h + "Shape { appearance Appearance { texture ImageTexture { url [ \"/dev/zero\" \".\" "
           "\"in.wrl\" ] } } geometry Sphere { } } "
           "DEF A Appearance { texture PixelTexture { image 1 1 1 0x80 } "
           "textureTransform TextureTransform { scale 1e308 1e-308 rotation 1e308 } } "
           "Shape { appearance Appearance { texture PixelTexture { image 1 1 4 0xffffffff } "
           "textureTransform TextureTransform { scale 1e-7 1e7 translation 1e308 -1e308 } } "
           "geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 1e308 0 0 0 1e-308 0 ] } "
           "coordIndex [ 0 1 2 ] texCoord TextureCoordinate { point [ 1e308 -1e308 ] } "
           "texCoordIndex [ 0 0 0 ] } } "
           "Shape { appearance Appearance { texture PixelTexture { image 1 1 3 0xff } } geometry "
           "IndexedFaceSet { coord Coordinate { point [ 0 0 0 1 0 0 0 1 0 ] } coordIndex [ 0 1 2 ] "
           "texCoord TextureCoordinate { point [ 0 0 ] } texCoordIndex [ 2147483647 -2147483648 0 "
           "] "
           "} } Shape { appearance USE A geometry Box { size 1e308 0 1e-308 } } "
           "Shape { appearance USE A geometry Cone { height 1e-308 } } "
           "Shape { appearance USE A geometry Extrusion { crossSection [ 0 0 ] spine [ 0 0 0 0 1 0 "
           "] } } "
           "Shape { appearance USE A geometry ElevationGrid { xDimension 2 zDimension 2 "
           "height [ 0 0 0 0 ] texCoord TextureCoordinate { point [ 0 0 ] } } }"},
      {"background images of every bad kind",
       h +
           "Background { frontUrl [ \"/dev/zero\" \".\" \"in.wrl\" ] backUrl \"file:///dev/stdin\" "
           "leftUrl \"x\ny.png\" rightUrl \"\" topUrl \"urn:x\" bottomUrl \"" +
           std::string(5000, 'a') + "\" skyColor [ 1e308 -1 0 ] }"},
      {"huge pixel textures",
       h + "Shape { appearance Appearance { texture PixelTexture { image 2147483647 2147483647 4 "
           "0xff } } geometry Box { } }"},
      {"switches out of range",
       h + "Switch { whichChoice 2147483647 choice Box { } } Switch { whichChoice -2147483648 } "
           "LOD { level [ LOD { level [ Switch { whichChoice 0 choice Shape { geometry Text { "
           "string \"x\" } } } ] } ] }"},
  };
  for (const Case& c : cases) expect_sound(c.input, c.what);
  // These two stand outside the table because a Case has no place for options.
  expect_sound(h + "Viewpoint { } Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 "
                   "0 0 1 0 0 0 1 0 ] } coordIndex [ 0 1 2 ] } }",
               "culling", {"-b"});
  // A scale of 0 0 0 cannot be inverted, so the Viewpoint's frame has no way back from the world.
  // The -1e999 adds a number beyond the range of a double on the command line.
  expect_sound(h + "Transform { scale 0 0 0 children Viewpoint { } }", "singular culling",
               {"-b", "-h", "-1e999"});
}

// PROTO bodies each of which holds two instances of the PROTO before, each with a DEF
// name of its own and arguments that change places (and everything in the bodies bound
// to them), double the nodes that expansion makes from body to body: the file is
// refused at once at the instance that would pass the bound, and no scene file is
// written.
TEST(Hostile, ExpansionPastTheBound) {
  // The text equals the named doubling input of the Table test. There, either accepted outcome
  // passes; here the run must be refused, with the right place in the message.
  std::string file = "#VRML V2.0 utf8\n"
                     "PROTO P0 [ field SFFloat r 1 field SFFloat s 2 ] { Cylinder { radius IS r "
                     "height IS s } }\n";
  for (int k = 1; k < 30; ++k) {
    const std::string before = std::string("P").append(std::to_string(k - 1));
    file.append("PROTO P").append(std::to_string(k));
    file.append(" [ field SFFloat r 1 field SFFloat s 2 ] { Group { children [ DEF A ");
    file.append(before).append(" { r IS r s IS s } DEF B ").append(before);
    file.append(" { r IS s s IS r } ] } }\n");
  }
  file += "P29 { }\n";
  // Calls run() directly, since expect_sound would also accept a conversion.
  Result r = run(file);
  EXPECT_EQ(r.exit_code, 1);
  // The text compared stops before the bound's number, so the bound can change without a change
  // here.
  EXPECT_NE(r.err.find("in.wrl line 32 column 1: this instance of PROTO P29 would make PROTO "
                       "expansion pass its bound of "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(r.pov_written);
}

// What -k leaves out, cut anywhere and nested beyond any limit: a located error or a
// conversion, never a crash, a hang or a read past the input.
TEST(Hostile, KeepGoing) {
  // Mixes known nodes with unknown ones, unknown fields inside known nodes, and statements such as
  // IMPORT and UNIT. The strings "]" and "}{" would mislead a skip that counts brackets without
  // reading strings. L is defined inside KambiNavigationInfo and used twice outside it, so leaving
  // out a node also touches the names defined in it.
  const std::string scene = R"(#VRML V2.0 utf8
PROFILE Immersive COMPONENT NURBS : 1 META "a" "b\"" UNIT length km 1000
IMPORT I.Door AS D EXPORT X AS Y
KambiNavigationInfo { headlightNode DEF L DirectionalLight { } list [ 1 [ "]" ] { } ] }
Shape { appearance Appearance { material Material { mirror 0.5 } normalTexture USE L }
  geometry Box { size 1 1 1 alphaChannel "}{" tess 1 -2 .5 } flag TRUE none NULL }
PROTO P [ field SFFloat r 1 ] { Sphere { radius IS r glow IS r } LocalFog { } }
Shape { geometry P { r 2 shine DEF N Foo { x [ { ] } } } }
Group { children [ USE D USE L Foo { } Inline { url "old.wrl" } ] }
)";
  // A file with a VRML 1.0 header, for the Inline in the scene above and for the url tokens below.
  // It has to exist before the loop starts.
  std::ofstream(work_dir() / "old.wrl") << "#VRML V1.0 ascii\nCube { }\n";
  for (size_t n = 0; n <= scene.size(); ++n)
    expect_sound(scene.substr(0, n), "-k prefix " + std::to_string(n), {"-k"});
  const std::string h = "#VRML V2.0 utf8\n";
  std::string braces, brackets, alternating;
  // Neither kind of bracket is closed here. One step of alternating opens both a list and a node,
  // so 5000 steps reach 10000 levels.
  for (int i = 0; i < 5000; ++i) braces += "{ ", brackets += "[ ", alternating += "x [ Foo { ";
  // Openings without an end, the same with their closings, words and strings far longer than
  // usual, NUL bytes, and statements that break off after a keyword. The last input gives the name
  // A to three nodes, one inside another, and uses it between and after them.
  const std::string cases[] = {
      h + "Foo " + braces,
      h + "Foo { x " + brackets,
      h + "Shape { x " + alternating,
      h + "Foo " + braces + std::string(5000, '}'),
      h + "Shape { x [ " + std::string(5000, ']') + " }",
      h + "Shape { x \"" + std::string(20000, 's'),
      h + "Shape { x \"\\",
      h + std::string("Shape { x \"a\0\" }", 16),
      h + std::string("Shape { x 1 2\0 3 }", 18),
      h + "Shape { x " + std::string(9000, '1') + " }",
      h + "Foo { " + std::string(9000, 'y') + " }",
      h + "IMPORT",
      h + "EXPORT X AS",
      h + "META \"a",
      h + "COMPONENT",
      h + "DEF A Foo { } USE A DEF A Foo { DEF A Bar { } } Group { children USE A }",
  };
  // Only the first 60 characters go into the message, as some of these inputs run to tens of
  // thousands. The header takes 16 of them; a shorter input is shown whole.
  for (const std::string& c : cases) expect_sound(c, "-k: " + c.substr(0, 60), {"-k"});
  // The picks below use std::size, so a new entry needs no other edit, but it changes which inputs
  // the seed gives. "old.wrl" after Inline and url leads to the file written above.
  const std::string tokens[] = {
      "{",           "}",    "[",       "]",        "\"",   "Foo",      "Shape", "x",      "DEF A",
      "USE A",       "1",    "-2",      "TRUE",     "NULL", "IS",       "AS",    "EXPORT", "IMPORT",
      "META",        "UNIT", "PROFILE", "a:1",      ":",    "PROTO",    "P",     "Inline", "url",
      "\"old.wrl\"", "#",    "\n",      "geometry", "Box",  "COMPONENT"};
  std::mt19937 rng(20261231);
  for (int k = 0; k < 200; ++k) {
    std::string s = h;
    int n = 1 + rng() % 40;
    for (int i = 0; i < n; ++i) s += tokens[rng() % std::size(tokens)] + " ";
    // These inputs have at most 40 tokens, so the whole text goes into the message and a failure
    // can be replayed from it.
    expect_sound(s, "-k token soup " + std::to_string(k) + ": " + s, {"-k"});
  }
}

} // namespace
