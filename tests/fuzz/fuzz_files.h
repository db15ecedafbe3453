// The fixed firmware files every fuzzed batch is drawn from. They are made
// once with known bytes, time and mode, so that each block the sender
// writes can be checked against exactly what it should hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ymodem/blocks.h"

namespace fuzz {

struct FuzzFile {
  std::string path;
  std::string name;
  ymodem::Bytes content;
  ymodem::Bytes header;  // the text of its header block 0, before the NUL padding

  int data_blocks() const { return static_cast<int>((content.size() + ymodem::LONG_BLOCK - 1) / ymodem::LONG_BLOCK); }
  // An empty file is still reported as one packet: its end.
  int packets() const { return data_blocks() > 0 ? data_blocks() : 1; }
};

class FileSet {
 public:
  // Writes the files into a new temporary directory, removed with the set.
  FileSet();
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // The batch a selection byte stands for: 0 to 4 of the files, taken in
  // one of their 24 orders. Selection 4 is all of them in their own order.
  std::vector<const FuzzFile*> batch(std::uint8_t selection) const;

 private:
  std::string _dir;
  std::vector<FuzzFile> _files;
};

}  // namespace fuzz
