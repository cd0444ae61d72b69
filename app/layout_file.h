// The ".dcl" layout file: the twelve cards' strip names, texts and print flags.
//
// Format: a version byte 0x00, the 35 characters "[NINTENDO EREADER CARD LAYOUT FILE]", then
// one record per card that has a strip name, in slot order: slot byte (0..11), top name,
// bottom name and text, each zero-terminated and at most 255 bytes, and a print flag byte
// (0x01 = print). The older form has no version byte and no print flag bytes.
#pragma once

#include <string>
#include <string_view>

#include "app/print_layout.h"

namespace kelvane {

inline constexpr char kLayoutHeader[] = "[NINTENDO EREADER CARD LAYOUT FILE]";
inline constexpr unsigned char kLayoutVersion = 0x00;

extern const char kNewerVersionMessage[];   // a first byte that no version of ours wrote
extern const char kInvalidLayoutMessage[];  // "This is not a valid Dotcode layout file"

enum class LayoutLoadResult {
  Loaded,
  CannotOpen,    // missing, unreadable, not a regular file, or too long: why says which
  NewerVersion,  // show kNewerVersionMessage
  NotALayout,    // show kInvalidLayoutMessage
};

// Reads the file into layout. Cards without a record end empty and keep their print flag; a
// string longer than 255 bytes, or cut short by the end of the file, is stored cut to 255
// bytes. Anything but Loaded leaves layout exactly as it was. On success layoutFolder becomes
// the file's folder, against which the stored (possibly relative) names are opened.
// The file is read bounded and never blocks: a FIFO or device is CannotOpen at once.
LayoutLoadResult LoadLayoutFile(PrintLayout& layout, const std::string& path,
                                std::string* why = nullptr);

// Writes the layout to path: a temporary file beside it is renamed over it only when every
// write and the close succeeded, so a failure keeps the old file. Strip names are written as
// RebaseStripName gives them, from layoutFolder to the file's folder; a name that would be
// longer than 255 bytes there refuses the save. On failure returns false with "could not save
// PATH: REASON" in error and layout unchanged. On success relative names in layout are the
// rebased ones and layoutFolder is the file's folder, so the strips are found as before.
// With mayReplace false the file is only made where none exists, even one made meanwhile by
// another program ("could not save PATH: already exists").
bool SaveLayoutFile(PrintLayout& layout, const std::string& path, std::string& error,
                    bool mayReplace = true);

// The folder part of the absolute form of path with its links followed, ending in '/'; empty
// when a relative path has no current folder to be taken in.
std::string LayoutFolderOf(const std::string& path);

// name without the layout file's folder when it begins with it (byte for byte), else name
// whole. layoutPath is taken absolute, as a file dialog returns it.
std::string ShortenStripName(std::string_view name, const std::string& layoutPath);

// A strip name of a layout whose relative names count from oldFolder (empty: the current
// folder), as a layout file at layoutPath must hold it: a relative name is resolved against
// oldFolder and shortened against the new file's folder (kept byte for byte when the folder
// is the same); a whole path is shortened.
std::string RebaseStripName(std::string_view name, const std::string& oldFolder,
                            const std::string& layoutPath);

}  // namespace kelvane
