#include "app/layout_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "varnlib/strip/bounded_read.h"

namespace kelvane {

// Without a web address until the project has one of its own.
const char kNewerVersionMessage[] =
    "You need a newer version of this program to open this layout file";
const char kInvalidLayoutMessage[] = "This is not a valid Dotcode layout file";

namespace {

constexpr size_t kHeaderLength = sizeof(kLayoutHeader) - 1;  // 35

// The largest file this program writes: version byte, header, and twelve records of a slot
// byte, three strings of 255 bytes with their terminators and a print flag.
constexpr size_t kLargestLayoutFile = 1 + kHeaderLength + kCardCount * (1 + 3 * kFieldSize + 1);

// The file's bytes one at a time, EOF past the end, as the format is read.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Next() { return at_ < size_ ? data_[at_++] : EOF; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Reads one zero-terminated string into field, keeping at most 255 bytes. false when the
// file ended before the terminator.
bool ReadField(Bytes& in, char (&field)[kFieldSize]) {
  size_t n = 0;
  for (;;) {
    const int c = in.Next();
    if (c == EOF) {
      field[n] = '\0';
      return false;
    }
    if (c == 0) break;
    if (n < kFieldSize - 1) field[n++] = static_cast<char>(c);
  }
  field[n] = '\0';
  return true;
}

}  // namespace

std::string LayoutFolderOf(const std::string& path) {
  // A layout reached through a link is the file it points to, with its strips beside it.
  int fdNumber = -1;
  const std::string real = platform::FollowLinks(path, fdNumber);
  std::error_code ec;
  // Without a current folder (deleted while we run) a relative path has no folder to give.
  const std::filesystem::path absolute = std::filesystem::absolute(real, ec);
  if (ec) return std::string();
  const std::string normal = absolute.lexically_normal().string();
  const size_t slash = normal.rfind('/');
  return slash == std::string::npos ? std::string() : normal.substr(0, slash + 1);
}

namespace {

// name without doubled separators and "." parts, which name no other file; ".." parts stay,
// since through a link they lead elsewhere than the text says.
std::string WithoutEmptyParts(std::string_view name) {
  std::string out;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    const bool last = end == name.size();
    if (!part.empty() && part != ".") {
      out += part;
      if (!last) out += '/';
    } else if (at == 0 && !last) {
      out += '/';  // the root of an absolute name
    }
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string ShortenStripName(std::string_view name, const std::string& layoutPath) {
  const std::string folder = LayoutFolderOf(layoutPath);
  if (folder.empty() || name.empty() || name.front() != '/') return std::string(name);
  // What remains must be a relative name that, opened in the folder, is the same path.
  const std::string tidy = WithoutEmptyParts(name);
  if (tidy.size() <= folder.size() || tidy.compare(0, folder.size(), folder) != 0)
    return std::string(name);
  return tidy.substr(folder.size());
}

LayoutLoadResult LoadLayoutFile(PrintLayout& layout, const std::string& path, std::string* why) {
  // Whole and bounded, never blocking on a FIFO or device.
  std::vector<uint8_t> bytes(kLargestLayoutFile + 1);
  const varn::BoundedRead read =
      varn::ReadBoundedFile(path.c_str(), bytes.data(), kLargestLayoutFile);
  if (read.failure != varn::BoundedReadFailure::None) {
    if (why != nullptr) {
      *why = read.failure == varn::BoundedReadFailure::TooLong
                 ? "longer than any layout file (" + std::to_string(kLargestLayoutFile) +
                       " bytes at most)"
                 : varn::DescribeBoundedReadFailure(read);
    }
    return LayoutLoadResult::CannotOpen;
  }
  Bytes f(bytes.data(), static_cast<size_t>(read.size));

  const int first = f.Next();
  const bool older = first == kLayoutHeader[0];
  if (first != EOF && !older && first != kLayoutVersion) return LayoutLoadResult::NewerVersion;
  for (size_t i = older ? 1 : 0; i < kHeaderLength; ++i)
    if (f.Next() != static_cast<unsigned char>(kLayoutHeader[i]))
      return LayoutLoadResult::NotALayout;

  // Read into a copy: the layout changes only once the file is accepted.
  PrintLayout loaded = layout;
  for (CardSlot& card : loaded.cards) {
    card.topFile[0] = card.bottomFile[0] = card.cardText[0] = '\0';
  }
  for (;;) {
    const int slot = f.Next();
    if (slot == EOF || slot >= kCardCount) break;
    CardSlot& card = loaded.cards[slot];
    card.topFile[0] = card.bottomFile[0] = card.cardText[0] = '\0';
    const bool whole =
        ReadField(f, card.topFile) && ReadField(f, card.bottomFile) && ReadField(f, card.cardText);
    if (older) {
      card.printFlag = 1;
    } else {
      card.printFlag = whole && f.Next() == 0x01 ? 1 : 0;
    }
    if (!whole) break;
  }
  loaded.layoutFolder = LayoutFolderOf(path);
  layout = std::move(loaded);
  return LayoutLoadResult::Loaded;
}

std::string RebaseStripName(std::string_view name, const std::string& oldFolder,
                            const std::string& layoutPath) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (name.empty() || slashed.front() == '/') return ShortenStripName(name, layoutPath);
  const std::filesystem::path from =
      std::filesystem::absolute(oldFolder.empty() ? "." : oldFolder).lexically_normal();
  const std::filesystem::path to = std::filesystem::path(LayoutFolderOf(layoutPath));
  // The same folder: the name stands as it was written, separators and all.
  if ((from / "").lexically_normal() == to.lexically_normal()) return std::string(name);
  return ShortenStripName((from / slashed).lexically_normal().string(), layoutPath);
}

bool SaveLayoutFile(PrintLayout& layout, const std::string& path, std::string& error,
                    bool mayReplace) {
  // The names as this file holds them, checked before anything is written: a name that grows
  // past its field in the new folder would be read back as another name.
  PrintLayout saved = layout;
  for (int slot = 0; slot < kCardCount; ++slot) {
    CardSlot& card = saved.cards[slot];
    for (auto [field, which] : {std::pair{&card.topFile, "top"}, {&card.bottomFile, "bottom"}}) {
      const std::string name = RebaseStripName(*field, layout.layoutFolder, path);
      if (!SetCardField(*field, name)) {
        error = "could not save " + path + ": the " + which + " strip name of card " +
                std::to_string(slot + 1) + " would be " + std::to_string(name.size()) +
                " bytes in that folder; a layout holds names of at most 255 bytes";
        return false;
      }
    }
  }
  platform::AtomicFile file;
  std::string why;
  if (!file.Open(path, why,
                 mayReplace ? platform::AtomicFile::Existing::Replace
                            : platform::AtomicFile::Existing::Refuse)) {
    error = "could not save " + path + ": " + why;
    return false;
  }
  file.Write(&kLayoutVersion, 1);
  file.Write(kLayoutHeader, kHeaderLength);
  auto writeString = [&file](std::string_view s) {
    file.Write(s.data(), s.size());
    file.Write("", 1);
  };
  for (int slot = 0; slot < kCardCount; ++slot) {
    const CardSlot& card = saved.cards[slot];
    if (card.topFile[0] == '\0' && card.bottomFile[0] == '\0') continue;
    const auto slotByte = static_cast<unsigned char>(slot);
    file.Write(&slotByte, 1);
    writeString(card.topFile);
    writeString(card.bottomFile);
    writeString(card.cardText);
    const unsigned char flag = card.printFlag ? 0x01 : 0x00;
    file.Write(&flag, 1);
  }
  if (!file.Commit(why)) {
    error = "could not save " + path + ": " + why;
    return false;
  }
  // Relative names now count from the new folder; names with a whole path keep it.
  for (int slot = 0; slot < kCardCount; ++slot) {
    CardSlot& card = layout.cards[slot];
    for (auto [field, rebased] : {std::pair{&card.topFile, &saved.cards[slot].topFile},
                                  {&card.bottomFile, &saved.cards[slot].bottomFile}}) {
      const bool relative = (*field)[0] != '\0' && (*field)[0] != '/' && (*field)[0] != '\\';
      if (relative) std::memcpy(*field, *rebased, kFieldSize);
    }
  }
  layout.layoutFolder = LayoutFolderOf(path);
  return true;
}

}  // namespace kelvane
