// One file of a batch, opened and checked before the batch starts: its
// header block is made and its stream held open, so that a file that cannot
// be read or named is found before the receiver has seen a byte.
#pragma once

#include <filesystem>
#include <fstream>
#include <span>

#include "ymodem/blocks.h"

namespace ymodem {

class BatchFile {
 public:
  // Throws BatchFailure, naming the file, when it cannot be opened, its size
  // cannot be taken or its name does not fit a header block.
  explicit BatchFile(const std::filesystem::path& path);

  const FileInfo& info() const { return _info; }
  const Bytes& header() const { return _header; }
  // Data blocks of the file; an empty file still counts one, its end.
  int packets() const;
  // Fills `chunk` with the file's next bytes; throws BatchFailure when the
  // file ends or fails before them.
  void read_next(std::span<std::uint8_t> chunk);

 private:
  FileInfo _info;
  Bytes _header;
  std::ifstream _stream;
};

}  // namespace ymodem
