// The finished scene, as the reader hands it to the writer: the top-level nodes with
// everything below them (PROTOs expanded, defaults filled in, Inline files in place), the
// ROUTEs between their events, and the files that were read.
#pragma once

#include <sys/types.h>
#include <unordered_map>
#include <vector>

struct SFNode;

// The identity of a file that was read, so that the output never overwrites one.
struct FileId {
  dev_t device;
  ino_t inode;
};

// ROUTE from.event_out TO to.event_in, between nodes of the finished tree.
struct Route {
  SFNode* from;
  const char* event_out;
  SFNode* to;
  const char* event_in;
};

// Where a DEF'd node was first met again through USE.
struct UseSite {
  const char* file;
  int line, column;
  const char* name;
};

struct Scene {
  std::vector<SFNode*> nodes;
  std::vector<Route> routes;
  std::vector<FileId> files_read;
  const std::unordered_map<const SFNode*, UseSite>* first_use = nullptr; // the reader's
  bool verbose = false;
};
