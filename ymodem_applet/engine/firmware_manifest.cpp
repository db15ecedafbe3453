// The manifest is read line by line as sha256sum --check reads it: blank
// lines and '#' comments are skipped, a trailing CR is dropped, and a line
// that begins with '\' holds a name with "\\", "\n" and "\r" escaped. The
// manifest is opened only when it is a regular file, so that a pipe in its
// place is refused rather than waited on. A UTF-8 byte-order mark at its
// start, which some Windows editors write, is no part of its first line.
#include "ymodem_applet/engine/firmware_manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <string_view>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/firmware_files.h"
#include "ymodem_applet/engine/qtext.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MANIFEST = "SHA256SUMS";
constexpr std::size_t DIGEST_HEX_DIGITS = 64;
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Far above any real set's manifest (a line is 66 bytes and a name), far
// below what would hurt to hold in memory.
constexpr qint64 MANIFEST_BOUND_BYTES = 1024 * 1024;
constexpr std::size_t MANIFEST_LINE_BOUND_BYTES = 4 * 1024;

// The reasons, each naming the file at fault and what to do.
std::string not_matching(const std::string& name) {
  return name + " does not match its checksum: the firmware set is damaged, download it again";
}
std::string not_listed(const std::string& name) {
  return name + " is not listed in SHA256SUMS: the firmware set is incomplete or mixed, download it again";
}
// Where letter case counts in names, a listed FW.BIN is no "*.bin" file.
std::string not_sent(const std::string& name) {
#ifdef _WIN32
  constexpr const char* letters = "";
#else
  constexpr const char* letters = " in lower case";
#endif
  const std::string why = name.starts_with('.') ? std::string("names beginning with a dot are not sent")
                                                : std::string("only names ending in .bin or .sfb") + letters + " are";
  return name + " is listed in SHA256SUMS but would not be sent, since " + why +
         ": the firmware set is mixed, download it again";
}
std::string missing(const std::string& name) {
  return name + " is listed in SHA256SUMS but missing from the firmware folder: download the firmware set again";
}
std::string malformed(int line) {
  return "SHA256SUMS line " + std::to_string(line) + " is malformed: the firmware set is damaged, download it again";
}
std::string outside_folder(int line, const std::string& name) {
  return "SHA256SUMS line " + std::to_string(line) + " lists " + name +
         ", which is not in the firmware folder: the firmware set is damaged, download it again";
}
std::string too_large() {
  return "SHA256SUMS is larger than 1 MiB, which no firmware set's manifest is: the firmware set is damaged, "
         "download it again";
}
std::string line_too_long(int line) {
  return "SHA256SUMS line " + std::to_string(line) +
         " is longer than 4 KiB, which no checksum line is: the firmware set is damaged, download it again";
}
std::string unreadable(const std::string& name, const std::string& cause) {
  return name + " could not be read to check it: " + cause;
}

// A manifest line's fields, as written.
struct Fields {
  std::string name;    // with escapes undone
  std::string digest;  // lower-case hex
};

std::string utf8_name(const fs::path& path) { return ymodem::utf8_text(path.filename()); }

std::optional<std::string> lower_hex_digest(std::string_view text) {
  if (text.size() != DIGEST_HEX_DIGITS) return std::nullopt;
  std::string digest;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digest.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return digest;
}

// "<hex> <' ' or '*'><name>"
std::optional<Fields> parse_untagged(std::string_view line) {
  constexpr std::size_t name_start = DIGEST_HEX_DIGITS + 2;
  if (line.size() <= name_start || line[DIGEST_HEX_DIGITS] != ' ') return std::nullopt;
  if (line[DIGEST_HEX_DIGITS + 1] != ' ' && line[DIGEST_HEX_DIGITS + 1] != '*') return std::nullopt;
  auto digest = lower_hex_digest(line.substr(0, DIGEST_HEX_DIGITS));
  if (!digest) return std::nullopt;
  return Fields{std::string(line.substr(name_start)), std::move(*digest)};
}

// "SHA256 (<name>) = <hex>"; the name is taken up to the last ") = ".
std::optional<Fields> parse_tagged(std::string_view line) {
  constexpr std::string_view prefix = "SHA256 (";
  constexpr std::string_view separator = ") = ";
  if (!line.starts_with(prefix) || line.size() <= prefix.size() + separator.size() + DIGEST_HEX_DIGITS) {
    return std::nullopt;
  }
  const std::size_t hex_start = line.size() - DIGEST_HEX_DIGITS;
  if (line.substr(hex_start - separator.size(), separator.size()) != separator) return std::nullopt;
  auto digest = lower_hex_digest(line.substr(hex_start));
  if (!digest) return std::nullopt;
  const std::size_t name_size = hex_start - separator.size() - prefix.size();
  return Fields{std::string(line.substr(prefix.size(), name_size)), std::move(*digest)};
}

std::optional<std::string> unescape(std::string_view name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      plain.push_back(name[i]);
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\': plain.push_back('\\'); break;
      case 'n': plain.push_back('\n'); break;
      case 'r': plain.push_back('\r'); break;
      default: return std::nullopt;
    }
  }
  return plain;
}

std::optional<Fields> parse_fields(std::string_view line) {
  const bool escaped = line.starts_with('\\');
  if (escaped) line.remove_prefix(1);
  std::optional<Fields> fields = line.starts_with("SHA256 (") ? parse_tagged(line) : parse_untagged(line);
  if (fields && escaped) {
    std::optional<std::string> name = unescape(fields->name);
    if (!name) return std::nullopt;
    fields->name = std::move(*name);
  }
  return fields;
}

// The listed name as a path, or nothing when it is not UTF-8 or holds a NUL
// that would cut the name short when the file is opened.
std::optional<fs::path> as_path(const std::string& name) {
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
  if (decode.hasError() || text.contains(QChar(u'\0'))) return std::nullopt;
  return fs::path(text.toStdU16String());
}

// sha256sum keeps the "./" of the names it was given; any other folder part,
// a root or ".." would have a manifest line reach outside the firmware folder.
bool is_in_folder(const fs::path& name) {
  return !name.empty() && name == name.filename() && name != "." && name != "..";
}

std::string strip_dot_slash(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

// Adds the line's entry to `entries`; the reason when the line is refused.
std::optional<std::string> read_line(std::string_view line, int number, std::vector<ManifestEntry>& entries) {
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  if (line.empty() || line.starts_with('#')) return std::nullopt;
  std::optional<Fields> fields = parse_fields(line);
  if (!fields) return malformed(number);
  std::string name = strip_dot_slash(fields->name);
  std::optional<fs::path> file = as_path(name);
  if (!file) return malformed(number);
  if (!is_in_folder(*file)) return outside_folder(number, fields->name);
  entries.push_back(ManifestEntry{std::move(name), std::move(fields->digest), std::move(*file)});
  return std::nullopt;
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The whole manifest, which is small: its bound keeps a stray huge file from
// costing its size in memory. One byte more than the bound is asked for, so
// that a file grown since its size was taken is refused too.
std::optional<std::string> read_manifest_text(const fs::path& file, QByteArray& text) {
  QFile in;
  if (auto cause = open_regular_file(file, in)) return unreadable(std::string(MANIFEST), *cause);
  if (in.size() <= MANIFEST_BOUND_BYTES) text = in.read(MANIFEST_BOUND_BYTES + 1);
  if (in.error() != QFileDevice::NoError) return unreadable(std::string(MANIFEST), in.errorString().toStdString());
  if (in.size() > MANIFEST_BOUND_BYTES || text.size() > MANIFEST_BOUND_BYTES) return too_large();
  return std::nullopt;
}

std::optional<std::string> read_manifest(const fs::path& file, std::vector<ManifestEntry>& entries) {
  QByteArray bytes;
  if (auto reason = read_manifest_text(file, bytes)) return reason;
  std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (text.starts_with(UTF8_BYTE_ORDER_MARK)) text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = without_line_end(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.size() > MANIFEST_LINE_BOUND_BYTES) return line_too_long(number);
    if (auto reason = read_line(line, number, entries)) return reason;
  }
  return std::nullopt;
}

bool is_listed(const std::vector<ManifestEntry>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(), [&](const ManifestEntry& e) { return e.name == name; });
}

std::optional<std::string> find_unlisted(const std::vector<ManifestEntry>& entries, const std::vector<fs::path>& batch) {
  for (const fs::path& file : batch) {
    const std::string name = utf8_name(file);
    if (!is_listed(entries, name)) return not_listed(name);
  }
  return std::nullopt;
}

bool is_in_batch(const std::vector<fs::path>& batch, const std::string& name) {
  return std::any_of(batch.begin(), batch.end(), [&](const fs::path& file) { return utf8_name(file) == name; });
}

bool would_be_sent(const std::string& name) {
  return std::any_of(BINS.begin(), BINS.end(), [&](const std::string& pattern) { return matches_pattern(name, pattern); });
}

// Every listed name must be sent: a listed file that stays behind would
// leave the remote with part of a release and the tool saying it is done.
std::optional<std::string> find_left_behind(const std::vector<ManifestEntry>& entries, const fs::path& directory,
                                            const std::vector<fs::path>& batch) {
  for (const ManifestEntry& entry : entries) {
    if (is_in_batch(batch, entry.name)) continue;
    if (!would_be_sent(entry.name) && QFileInfo(path_as_qstring(directory / entry.file)).isFile()) {
      return not_sent(entry.name);
    }
    return missing(entry.name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_firmware_manifest(const fs::path& directory, const std::vector<fs::path>& batch,
                                                  std::vector<ManifestEntry>& entries) {
  entries.clear();
  const fs::path manifest = directory / MANIFEST;
  std::error_code error;  // a folder that cannot be looked into is found out when the manifest is read
  // Anything there but a missing name, even a broken link, is a manifest that must be read.
  if (fs::symlink_status(manifest, error).type() == fs::file_type::not_found) return std::nullopt;
  if (auto reason = read_manifest(manifest, entries)) return reason;
  if (auto reason = find_unlisted(entries, batch)) return reason;
  return find_left_behind(entries, directory, batch);
}

// A name listed twice must match both lines, as it must for sha256sum.
std::optional<std::string> find_digest_mismatch(const std::vector<ManifestEntry>& entries,
                                                const std::vector<fs::path>& batch,
                                                const std::vector<ymodem::CheckedContent>& contents) {
  for (std::size_t i = 0; i < batch.size() && i < contents.size(); ++i) {
    const std::string name = utf8_name(batch[i]);
    const std::string digest = ymodem::to_hex(contents[i].sha256);
    for (const ManifestEntry& entry : entries) {
      if (entry.name == name && entry.digest != digest) return not_matching(name);
    }
  }
  return std::nullopt;
}
