// One file of a batch, opened and checked before the batch starts: its
// header block is made and its stream held open, so that a file that cannot
// be read or named is found before the receiver has seen a byte.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "ymodem/blocks.h"
#include "ymodem/sha256.h"

namespace ymodem {

struct FileToSend;

class BatchFile {
 public:
  // Throws BatchFailure, naming the file, when it cannot be opened, its size
  // cannot be taken or is not the size checked, or its name does not fit a
  // header block.
  explicit BatchFile(const FileToSend& file);

  const FileInfo& info() const { return _info; }
  const Bytes& header() const { return _header; }
  // Data blocks of the file; an empty file still counts one, its end.
  int packets() const;
  // Fills `chunk` with the file's next bytes; throws BatchFailure when the
  // file ends or fails before them.
  void read_next(std::span<std::uint8_t> chunk);
  // Once every byte was read: throws BatchFailure when they do not hash to
  // the digest checked, as when the file was overwritten meanwhile.
  void confirm_content();

 private:
  FileInfo _info;
  Bytes _header;
  std::ifstream _stream;
  std::optional<Sha256Digest> _checked_sha256;
  Sha256 _sent_sha256;
};

}  // namespace ymodem
