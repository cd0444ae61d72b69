/*
 * Opens a page file once by descriptor, chooses a decoder from its first bytes, and gives that
 * decoder the /proc/self/fd name rather than the user's path. Thread-local pointers, each set by a
 * scoped object that restores the one before it, let the decoders reach state without passing it
 * through every call: the current file's pixel budget and names, the first library message, and a
 * hook told each page's size. Open sets the file's ReadingScope while the decoder opens, and
 * HeldPageImageFile sets it again around each ReadPage, so one ReadingFile counts the pixels of
 * every page. Failures pass through UserWords so that messages name the user's path. ForEachPage
 * calls Open and then ReadPage for pages 1 to PageCount in order.
 */
#include "platform/page_images/page_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/page_images/page_image_format.h"
#include "varnlib/strip/bounded_read.h"

namespace platform {
namespace page_images {
namespace {

// The innermost capture on this thread. Each LibraryMessages keeps the one it replaced, so
// captures nest as a stack and must end in the reverse order of their creation.
thread_local LibraryMessages* currentMessages = nullptr;
// The file that TakePage charges and whose held name UserWords replaces. It is null outside any
// ReadingScope, and there both do nothing for the file.
thread_local ReadingFile* currentFile = nullptr;

// Control characters and line ends become spaces: the text is one line of a message.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    line += u < 0x20 || u == 0x7F ? ' ' : c;
  }
  // Spaces are trimmed from both ends after mapping, so "\tbad data\n" becomes "bad data", and
  // text made only of control characters becomes "".
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

}  // namespace

// Puts a comma before each digit that has a multiple of three digits after it: "1234567" has 7
// digits, so commas go before i = 1 and i = 4, which gives "1,234,567".
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

LibraryMessages::LibraryMessages() : outer_(currentMessages) {
  currentMessages = this;
}
LibraryMessages::~LibraryMessages() {
  currentMessages = outer_;
}

// Only the first message is kept while a capture lives, and later ones are dropped. The held name
// is replaced before flattening, so the stored line names the user's path.
void LibraryMessages::Add(const std::string& text) {
  if (currentMessages != nullptr && currentMessages->first_.empty())
    currentMessages->first_ = OneLine(UserWords(text));
}

ReadingScope::ReadingScope(ReadingFile& file) : outer_(currentFile) {
  currentFile = &file;
}
ReadingScope::~ReadingScope() {
  currentFile = outer_;
}

// Puts the user's path in place of each whole occurrence of the held descriptor name. It returns
// the text unchanged when no file is being read.
std::string UserWords(const std::string& text) {
  if (currentFile == nullptr || currentFile->heldName.empty()) return text;
  const std::string& held = currentFile->heldName;
  std::string out;
  size_t from = 0;
  // Each search resumes after the previous match, so a match is never read twice and the loop ends
  // at the last one.
  for (size_t at = text.find(held); at != std::string::npos; at = text.find(held, from)) {
    // "/proc/self/fd/4" inside "/proc/self/fd/42" is another name.
    const size_t end = at + held.size();
    // With held "/proc/self/fd/4", the text "/proc/self/fd/42: bad" has the digit '2' right after
    // the match, so that match is kept as written.
    const bool whole = end == text.size() || text[end] < '0' || text[end] > '9';
    out += text.substr(from, at - from) + (whole ? currentFile->userPath : held);
    from = end;
  }
  return out + text.substr(from);
}

std::string LibraryMessages::Reason(const std::string& what) const {
  return first_.empty() ? what : what + ": " + first_;
}

// Checks run in this order: no pixels, then a side too long, then too many pixels. Because each
// side is at most 32767 here, width * height is below 2^30 and cannot overflow int64.
std::string CheckPageSize(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return "the image has no pixels";
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width > kMaxPageSide || height > kMaxPageSide)
    return "the page is " + size + ", and a side of more than " + std::to_string(kMaxPageSide) +
           " pixels is not read: scan at a lower resolution";
  if (width * height > kMaxPagePixels)
    return "the page is " + size + ", more than the " + Grouped(kMaxPagePixels) +
           " pixels (an A4 sheet at 2400 DPI) that are read: scan at a lower resolution";
  return "";
}

// The count shown is only the earlier pages: the refused page was never added to pixels.
std::string PixelBudgetLeft() {
  if (currentFile == nullptr || !currentFile->spent) return "";
  return "the pages of the file would hold more than the " + Grouped(currentFile->maxPixels) +
         " pixels that are read from one file (" + Grouped(currentFile->pixels) +
         " in the pages before this one): split the file, or allow more pixels";
}

// Outside any ReadingScope only the size check applies. Example: maxPixels 100,000,000, pixels
// 90,000,000 and a 20,000,000-pixel page give 110,000,000, so the page is refused with "90,000,000
// in the pages before".
std::string TakePage(int64_t width, int64_t height) {
  std::string why = CheckPageSize(width, height);
  if (!why.empty() || currentFile == nullptr) return why;
  ReadingFile& file = *currentFile;
  // Once spent is set it is never cleared, so every later page of this file is refused too, even
  // one small enough to fit.
  if (file.pixels + width * height > file.maxPixels) file.spent = true;
  if (file.spent) return PixelBudgetLeft();
  file.pixels += width * height;
  return "";
}

// The hook is told the pixel count before anything is allocated. Clearing and shrinking first
// frees the previous page's buffer, so two pages are never held at once. The new bytes are left
// unset, so the caller must write every row.
void StartPage(GreyPage& page, int number, int width, int height, int dpi) {
  PagePixelsHook::Call(int64_t{width} * height);
  page.number = number;
  page.width = width;
  page.height = height;
  page.dpi = dpi;
  page.stride = width;
  page.pixels.clear();
  page.pixels.shrink_to_fit();
  page.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

// Returns -1 when stat fails.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace page_images

namespace {

// The file opened once, without waiting on a FIFO or a device, and held open while it is
// read. The decoders open it again through /proc/self/fd, which names this very file, so a
// path swapped for a FIFO or another file after the check is never what they read.
class HeldFile {
 public:
  ~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A regular file we may read; anything else (a directory, a FIFO, a device) is refused before
  // a decoder opens it and waits on it.
  bool Open(const std::string& path, std::string& error) {
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer. O_CLOEXEC
    // keeps the descriptor out of child processes.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    // fstat checks the object actually opened, not whatever the path names now.
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
      error = std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = S_ISDIR(st.st_mode) ? "is a folder"
                                  : std::string("is ") + varn::NotRegularFileType(st.st_mode) +
                                        ", not a regular file";
      return false;
    }
    // This name reaches the file only while fd_ is open, which is why the wrapper keeps the
    // HeldFile alive longer than the decoder.
    name_ = "/proc/self/fd/" + std::to_string(fd_);
    return true;
  }
  const std::string& Name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

// A page image file together with the descriptor its decoder reads through.
class HeldPageImageFile final : public PageImageFile {
 public:
  HeldPageImageFile(std::unique_ptr<HeldFile> held, std::unique_ptr<PageImageFile> file,
                    page_images::ReadingFile reading)
      : held_(std::move(held)), file_(std::move(file)), reading_(std::move(reading)) {}
  int PageCount() const override { return file_->PageCount(); }
  // The scope is installed only for the length of this call, so the budget and names belong to
  // this file only while it decodes. The error is rewritten only on failure.
  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    page_images::ReadingScope scope(reading_);
    const bool read = file_->ReadPage(number, page, error);
    if (!read) error = page_images::UserWords(error);
    return read;
  }
  bool PixelBudgetSpent() const override { return reading_.spent; }

 private:
  std::unique_ptr<HeldFile> held_;  // outlives file_, which may read through it
  std::unique_ptr<PageImageFile> file_;
  page_images::ReadingFile reading_;
};

enum class Format { Png, Jpeg, Tiff, Pdf, PnmOrBmp, Unknown };

// The format by the file's first bytes, not its name.
Format Sniff(const std::string& path) {
  // The buffer starts zeroed and n counts the bytes read, so a file shorter than a signature never
  // matches it. Lengths are given explicitly because several signatures hold zero bytes.
  unsigned char head[8] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Format::Unknown;
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const auto starts = [&](const char* magic, size_t length) {
    return n >= length && std::memcmp(head, magic, length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return Format::Png;
  if (starts("\xff\xd8\xff", 3)) return Format::Jpeg;
  // TIFF in either byte order, classic or BigTIFF.
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
    return Format::Tiff;
  if (starts("%PDF-", 5)) return Format::Pdf;
  // PNM is 'P' followed by a digit from '1' to '6'.
  if (starts("BM", 2) || (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6'))
    return Format::PnmOrBmp;
  return Format::Unknown;
}

}  // namespace

// The steps are: hold the file, fill its ReadingFile, sniff it, then open it with the matching
// decoder. A decoder that reads pages while opening is charged against the same budget that its
// later pages use.
std::unique_ptr<PageImageFile> PageImageFile::Open(const std::string& path,
                                                   const PageImageOptions& options,
                                                   std::string& error) {
  auto held = std::make_unique<HeldFile>();
  if (!held->Open(path, error)) return nullptr;
  const std::string& name = held->Name();
  page_images::ReadingFile reading;
  reading.heldName = name;
  reading.userPath = path;
  reading.maxPixels = options.maxFilePixels;
  std::unique_ptr<PageImageFile> file;
  // This scope ends when Open returns. From then on, the wrapper's moved copy of reading carries
  // the budget.
  page_images::ReadingScope scope(reading);
  // The format is sniffed through the held name, so the bytes checked come from the same file that
  // the decoder reads.
  switch (Sniff(name)) {
    case Format::Png:
      file = page_images::OpenPng(name, error);
      break;
    case Format::Jpeg:
      file = page_images::OpenJpeg(name, error);
      break;
    case Format::Tiff:
      file = page_images::OpenTiff(name, error);
      break;
    case Format::Pdf:
      file = page_images::OpenPdf(name, options.pdfDpi, error);
      break;
    case Format::PnmOrBmp:
      file = page_images::OpenPnmOrBmp(name, error);
      break;
    case Format::Unknown:
      error = "not an image that can be read (PNG, JPEG, TIFF, PNM/PBM, BMP or PDF)";
      break;
  }
  // An unknown format also leaves file null, so that error passes through UserWords as well.
  if (!file) {
    error = page_images::UserWords(error);
    return nullptr;
  }
  return std::make_unique<HeldPageImageFile>(std::move(held), std::move(file), std::move(reading));
}

namespace {
thread_local PagePixelsHook* pagePixelsHook = nullptr;
}  // namespace

PagePixelsHook::PagePixelsHook(std::function<void(int64_t)> hook)
    : hook_(std::move(hook)), outer_(pagePixelsHook) {
  pagePixelsHook = this;
}

PagePixelsHook::~PagePixelsHook() {
  pagePixelsHook = outer_;
}

// Does nothing when no hook is installed on this thread, or when the installed hook holds an empty
// function.
void PagePixelsHook::Call(int64_t pixels) {
  if (pagePixelsHook && pagePixelsHook->hook_) pagePixelsHook->hook_(pixels);
}

// Opens the file and hands every page to use in order, stopping at the first page that cannot be
// read.
bool ForEachPage(const std::string& path, const PageImageOptions& options,
                 const std::function<void(const GreyPage&)>& use, std::string& error) {
  std::unique_ptr<PageImageFile> file = PageImageFile::Open(path, options, error);
  if (!file) return false;
  for (int number = 1; number <= file->PageCount(); ++number) {
    // A new GreyPage for each page frees the previous page's pixels once use returns, before the
    // next page is decoded.
    GreyPage page;
    if (!file->ReadPage(number, page, error)) return false;
    use(page);
  }
  return true;
}

}  // namespace platform
